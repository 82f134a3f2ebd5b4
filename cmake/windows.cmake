# pcigrab.dll for 32-bit Windows.
#
# The exports are __stdcall; src/platform/pcigrab.def keeps their names
# undecorated and is the only source of the export table. The five host
# operations are imported from razade.dll through an import library that
# dlltool makes from src/platform/razade.def, so the driver links against the
# host library's interface and not against any one build of it. The Windows
# services come from kernel32.dll and user32.dll. libgcc, libstdc++ and
# pthreads are linked in: the DLL needs no run-time DLL of the compiler.

set(PCIGRAB_RAZADE_DEF ${PROJECT_SOURCE_DIR}/src/platform/razade.def)
set(PCIGRAB_RAZADE_IMPLIB ${PROJECT_BINARY_DIR}/platform/librazade.a)

if(NOT CMAKE_DLLTOOL)
  find_program(CMAKE_DLLTOOL NAMES i686-w64-mingw32-dlltool dlltool REQUIRED)
endif()

# --kill-at: the import library keeps the decorated symbols the compiler
# asks for (_PCI_Input32@8) and imports them by their undecorated names.
add_custom_command(
  OUTPUT ${PCIGRAB_RAZADE_IMPLIB}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/platform
  COMMAND ${CMAKE_DLLTOOL} --kill-at --input-def ${PCIGRAB_RAZADE_DEF} --dllname razade.dll
          --output-lib ${PCIGRAB_RAZADE_IMPLIB}
  DEPENDS ${PCIGRAB_RAZADE_DEF}
  COMMENT "Import library of razade.dll"
  VERBATIM)
add_custom_target(pcigrab_razade_implib DEPENDS ${PCIGRAB_RAZADE_IMPLIB})

# Link against the host library's interface: the import library made above.
add_library(pcigrab_razade INTERFACE)
target_link_libraries(pcigrab_razade INTERFACE ${PCIGRAB_RAZADE_IMPLIB})
add_dependencies(pcigrab_razade pcigrab_razade_implib)

# <windows.h> without its min and max macros, everywhere in this build.
add_compile_definitions(NOMINMAX)
target_compile_definitions(pcigrab PRIVATE NOMINMAX)

target_sources(pcigrab PRIVATE ${PROJECT_SOURCE_DIR}/src/platform/pcigrab.def)
target_link_libraries(pcigrab PRIVATE pcigrab_razade kernel32 user32)
target_link_options(pcigrab PRIVATE -static -static-libgcc -static-libstdc++)
add_dependencies(pcigrab pcigrab_razade_implib)
set_property(TARGET pcigrab APPEND PROPERTY LINK_DEPENDS ${PCIGRAB_RAZADE_IMPLIB})
# Destructors of thread_local objects. A module built with this compiler
# keeps its thread_local variables in emulated TLS, whose storage winpthreads
# frees at thread exit through a pthread key. libstdc++'s __cxa_thread_atexit
# runs the destructors through a key of its own, made later than emulated
# TLS's, so they ran on storage already freed: with 16 threads each ending
# with a std::weak_ptr and a std::vector in the virtual host's thread_local
# caches, that corrupted the heap or left a lock taken (a crash or a hang
# after the tests had passed). The mingw-w64 run-time's __cxa_thread_atexit
# runs them from a TLS callback before winpthreads' own, on live storage;
# -lmingw32 ahead of the default libraries makes every module take that one.
set(CMAKE_CXX_STANDARD_LIBRARIES "-lmingw32 ${CMAKE_CXX_STANDARD_LIBRARIES}")
set(CMAKE_C_STANDARD_LIBRARIES "-lmingw32 ${CMAKE_C_STANDARD_LIBRARIES}")

# pcigrab.dll, not libpcigrab.dll: the host library loads it by that name.
set_target_properties(pcigrab PROPERTIES PREFIX "" OUTPUT_NAME pcigrab)

# Programs and DLLs of the product go to bin/: pcigrab.dll, the virtual
# host's razade.dll and the programs that load them, so that each program
# finds both DLLs beside it. The unit tests keep their own folder, with the
# unit-test host as their razade.dll.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
set_target_properties(pcigrab PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

# Makes a SHARED library target a build of the host library, razade.dll: its
# sources are compiled with PCIGRAB_BUILDING_HOST, so the five operations of
# pcigrab/host.h are exported, __stdcall under their undecorated names; the
# six Windows services must not be defined there (the system has them).
# With CXX_INTERFACE the DLL also exports every other function of its own
# objects, for a C++ interface that programs linking the target use (through
# its import library); nothing of the compiler's run-times is exported.
# Programs that link the target reach the five operations through
# pcigrab_razade, as the driver does (the DLL's own import library has only
# their undecorated names). Every such target is checked by the
# abi-windows-dll test.
set(PCIGRAB_RUNTIME_ARCHIVES
  libgcc.a:libgcc_eh.a:libstdc++.a:libsupc++.a:libwinpthread.a:libpthread.a:libmingwex.a:libmingw32.a:libmoldname.a:libgtest.a:libgtest_main.a)
function(pcigrab_make_razade target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "CXX_INTERFACE" "" "")
  target_compile_definitions(${target} PRIVATE PCIGRAB_BUILDING_HOST)
  target_link_options(${target} PRIVATE -Wl,--kill-at -static -static-libgcc -static-libstdc++)
  if(arg_CXX_INTERFACE)
    target_link_options(${target} PRIVATE -Wl,--export-all-symbols -Wl,--exclude-libs,${PCIGRAB_RUNTIME_ARCHIVES})
  endif()
  # In the build only: the installed import library of razade.dll has the
  # five operations' decorated names itself (cmake/package.cmake).
  target_link_libraries(${target} INTERFACE $<BUILD_INTERFACE:pcigrab_razade>)
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME razade)
  set_property(GLOBAL APPEND PROPERTY PCIGRAB_RAZADE_TARGETS ${target})
endfunction()

# Test programs run under wine, each under the guard of tests/wine.
include(${PROJECT_SOURCE_DIR}/cmake/wine-runner.cmake)

# GoogleTest for the tests, built from Debian's sources (libgtest-dev) with
# the cross compiler. A small package file lets find_package(GTest) in every
# test directory find these targets.
if(PCIGRAB_TESTS AND NOT TARGET GTest::gtest)
  set(PCIGRAB_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for the Windows build")
  if(NOT EXISTS ${PCIGRAB_GTEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest sources not found in ${PCIGRAB_GTEST_SOURCE_DIR} (Debian libgtest-dev)")
  endif()
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  # GoogleTest is not ours to keep free of warnings.
  get_directory_property(_pcigrab_options COMPILE_OPTIONS)
  set(_pcigrab_gtest_options ${_pcigrab_options})
  list(REMOVE_ITEM _pcigrab_gtest_options -Werror)
  set_directory_properties(PROPERTIES COMPILE_OPTIONS "${_pcigrab_gtest_options}")
  add_subdirectory(${PCIGRAB_GTEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  set_directory_properties(PROPERTIES COMPILE_OPTIONS "${_pcigrab_options}")
  file(WRITE ${PROJECT_BINARY_DIR}/gtest-package/GTestConfig.cmake
    "# GoogleTest is part of this build: its targets GTest::gtest and GTest::gtest_main exist.\n")
  set(GTest_DIR ${PROJECT_BINARY_DIR}/gtest-package CACHE PATH "" FORCE)
endif()

# Hosts that link pcigrab.dll (the C interface of the virtual host, its
# example and tests) call the thirteen exports as __stdcall functions,
# under their decorated names (_InitImageBoard@4). The linker's own import
# library names them undecorated, so it is made again after each link,
# with dlltool --kill-at, from the decorated names of pcigrab.def: the
# decorated symbols, imported by the undecorated names.
file(STRINGS ${PROJECT_SOURCE_DIR}/src/platform/pcigrab.def _pcigrab_def_exports REGEX "=")
set(_pcigrab_import_def "LIBRARY pcigrab.dll\nEXPORTS\n")
foreach(_line IN LISTS _pcigrab_def_exports)
  string(REGEX REPLACE "^.*= *([A-Za-z_]+@[0-9]+).*$" "\\1" _decorated "${_line}")
  string(APPEND _pcigrab_import_def "    ${_decorated}\n")
endforeach()
file(WRITE ${PROJECT_BINARY_DIR}/platform/pcigrab-import.def "${_pcigrab_import_def}")
add_custom_command(TARGET pcigrab POST_BUILD
  COMMAND ${CMAKE_DLLTOOL} --kill-at --input-def ${PROJECT_BINARY_DIR}/platform/pcigrab-import.def
          --dllname pcigrab.dll --output-lib $<TARGET_LINKER_FILE:pcigrab>
  COMMENT "Import library of pcigrab.dll with the exports' __stdcall names"
  VERBATIM)
