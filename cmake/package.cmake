# What the release packages carry beyond the installation of a library.
# scripts/package builds them: the Debian packages from a staged
# installation (packaging/debian), the Windows zip from the installation of
# the Windows build laid out here.
if(NOT WIN32)
  return()
endif()

# The import libraries of pcigrab.dll and razade.dll for programs that call
# them directly, and a module-definition file of each with the decorated
# names a caller's compiler asks for: the thirteen exports and the five host
# operations are __stdcall (_InitImageBoard@4), imported by their
# undecorated names; the virtual host's C interface (pcigrab_sim_*) is
# plain C. From each .def, dlltool --kill-at makes the MinGW import library
# (libNAME.dll.a) and llvm-dlltool -k the one for MSVC and compatible
# linkers (NAME.lib, short import members, which /safeseh accepts). The
# linkers' own import libraries name the __stdcall functions undecorated,
# which no caller's compiler asks for. dlltool runs in the output folder
# with bare file names: it writes the output's name into its symbols.
set(_pcigrab_package_dir ${PROJECT_BINARY_DIR}/package)
file(MAKE_DIRECTORY ${_pcigrab_package_dir})
find_program(PCIGRAB_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14
  DOC "llvm-dlltool, for the import libraries of MSVC-style linkers (Debian llvm-14)")
if(NOT PCIGRAB_LLVM_DLLTOOL)
  message(STATUS "llvm-dlltool not found: no .lib import libraries for MSVC-style linkers")
endif()

# Makes libNAME.dll.a and NAME.lib in the package folder from NAME.def there.
function(pcigrab_import_libraries target dll)
  get_filename_component(_name ${dll} NAME_WE)
  set(_outputs ${_pcigrab_package_dir}/lib${_name}.dll.a)
  set(_commands COMMAND ${CMAKE_DLLTOOL} --kill-at --input-def ${_name}.def --dllname ${dll}
                        --output-lib lib${_name}.dll.a)
  if(PCIGRAB_LLVM_DLLTOOL)
    list(APPEND _outputs ${_pcigrab_package_dir}/${_name}.lib)
    list(APPEND _commands COMMAND ${PCIGRAB_LLVM_DLLTOOL} -m i386 -k -d ${_name}.def -D ${dll} -l ${_name}.lib)
  endif()
  add_custom_command(OUTPUT ${_outputs} ${_commands}
    DEPENDS ${_pcigrab_package_dir}/${_name}.def ${ARGN}
    WORKING_DIRECTORY ${_pcigrab_package_dir}
    COMMENT "Import libraries of ${dll} for callers of its exports"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${_outputs})
  set_property(GLOBAL APPEND PROPERTY PCIGRAB_PACKAGE_IMPORT_LIBS ${_outputs} ${_pcigrab_package_dir}/${_name}.def)
endfunction()

# pcigrab.def: the decorated names that src/platform/pcigrab.def maps the
# exports to.
set(_pcigrab_def ${PROJECT_SOURCE_DIR}/src/platform/pcigrab.def)
file(STRINGS ${_pcigrab_def} _pcigrab_exports REGEX "=")
set(_pcigrab_import_text "; pcigrab.dll: the thirteen exports, __stdcall, under the decorated names a\n")
string(APPEND _pcigrab_import_text "; caller's compiler asks for; the DLL exports them undecorated.\n")
string(APPEND _pcigrab_import_text "LIBRARY pcigrab.dll\nEXPORTS\n")
foreach(line IN LISTS _pcigrab_exports)
  string(REGEX REPLACE "^.*=[ \t]*([A-Za-z0-9_]+@[0-9]+).*$" "\\1" decorated "${line}")
  string(APPEND _pcigrab_import_text "    ${decorated}\n")
endforeach()
file(GENERATE OUTPUT ${_pcigrab_package_dir}/pcigrab.def CONTENT "${_pcigrab_import_text}")
pcigrab_import_libraries(pcigrab_import_library pcigrab.dll ${_pcigrab_def})

# razade.def: the five host operations (decorated, from
# src/platform/razade.def) and every function of the virtual host's C
# interface found in the DLL's export table.
if(TARGET pcigrab_sim)
  add_custom_command(
    OUTPUT ${_pcigrab_package_dir}/razade.def
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DDLL=$<TARGET_FILE:pcigrab_sim>
            -DHOST_DEF=${PROJECT_SOURCE_DIR}/src/platform/razade.def -DOUTPUT=${_pcigrab_package_dir}/razade.def
            -P ${CMAKE_CURRENT_LIST_DIR}/razade_def.cmake
    DEPENDS pcigrab_sim ${PROJECT_SOURCE_DIR}/src/platform/razade.def ${CMAKE_CURRENT_LIST_DIR}/razade_def.cmake
    COMMENT "Module-definition file of razade.dll"
    VERBATIM)
  pcigrab_import_libraries(pcigrab_razade_import_library razade.dll)
endif()

# Installed after the targets of cmake/install.cmake and of the
# subdirectories, over the linkers' import libraries of the same names, so
# these are the ones under lib/ and the ones the CMake package names. A
# plain copy: file(INSTALL) would keep the other file when both were made
# in the same second.
get_property(_pcigrab_import_libs GLOBAL PROPERTY PCIGRAB_PACKAGE_IMPORT_LIBS)
foreach(lib IN LISTS _pcigrab_import_libs)
  get_filename_component(_name ${lib} NAME)
  install(CODE "
    set(_to \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/${_name}\")
    message(STATUS \"Installing: \${_to}\")
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}\")
    file(COPY_FILE \"${lib}\" \"\${_to}\")" COMPONENT dev)
endforeach()

# The zip's top folder: what a Windows user reads first.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/windows/README.txt DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
# The notices of the third-party code linked into the DLLs and programs.
install(CODE "execute_process(COMMAND ${PROJECT_SOURCE_DIR}/packaging/windows/third-party-notices
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/THIRD-PARTY-NOTICES.txt\" COMMAND_ERROR_IS_FATAL ANY)")
install(FILES ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION .)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION docs)
if(EXISTS ${PROJECT_SOURCE_DIR}/examples)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION examples)
endif()
