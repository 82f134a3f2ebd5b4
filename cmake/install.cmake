# Installation: the driver, the virtual host library with its C interface,
# the platform services for Linux hosts, the headers, a CMake package
# (find_package(pcigrab): pcigrab::pcigrab, pcigrab::sim, pcigrab::headers,
# pcigrab::platform), pkg-config files (pcigrab, pcigrab-sim) that find
# their prefix from their own place, and the toolchain file a consumer
# configures with. Programs that other directories add to
# PCIGRAB_INSTALL_TARGETS (pcigrab-sim) go in too.
#
# Components, for packages built on top:
#   runtime  the shared libraries (and on Windows the DLLs)
#   dev      headers, the CMake package, pkg-config files, the toolchain
#            file, the libraries' link names and import libraries
#   tools    the command-line host
include(CMakePackageConfigHelpers)

set(PCIGRAB_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/pcigrab)

# The bridge's client header goes with the 64-bit client library
# (cmake/install_client.cmake), which is built and packaged apart.
install(DIRECTORY include/pcigrab DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev PATTERN client.h EXCLUDE
  PATTERN bit_field.h EXCLUDE)

# Names in the package: pcigrab::headers, pcigrab::platform, pcigrab::sim.
set_target_properties(pcigrab_headers PROPERTIES EXPORT_NAME headers)
add_library(pcigrab::pcigrab ALIAS pcigrab)
add_library(pcigrab::headers ALIAS pcigrab_headers)

# The driver keeps the plain name libpcigrab.so, without a versioned
# SONAME: hosts load it by that name at run time (as pcigrab.dll on
# Windows), and with a versioned SONAME only a development package would
# hold the plain name. The libraries that hosts link against follow the
# shared-library conventions: libpcigrab_sim.so.0 and
# libpcigrab_platform.so.0. The virtual host library finds the driver
# beside itself ($ORIGIN) when it is asked to load it by name.
set(_pcigrab_libraries pcigrab pcigrab_headers)
if(TARGET pcigrab_platform)
  set_target_properties(pcigrab_platform PROPERTIES EXPORT_NAME platform
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  add_library(pcigrab::platform ALIAS pcigrab_platform)
  list(APPEND _pcigrab_libraries pcigrab_platform)
endif()
if(TARGET pcigrab_sim)
  set_target_properties(pcigrab_sim PROPERTIES EXPORT_NAME sim)
  if(NOT WIN32)
    set_target_properties(pcigrab_sim PROPERTIES
      VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
      INSTALL_RPATH "$ORIGIN")
  endif()
  add_library(pcigrab::sim ALIAS pcigrab_sim)
  list(APPEND _pcigrab_libraries pcigrab_sim)
endif()

install(TARGETS ${_pcigrab_libraries}
  EXPORT pcigrabTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

get_property(_pcigrab_programs GLOBAL PROPERTY PCIGRAB_INSTALL_TARGETS)
if(_pcigrab_programs)
  install(TARGETS ${_pcigrab_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
endif()

install(EXPORT pcigrabTargets NAMESPACE pcigrab:: DESTINATION ${PCIGRAB_CMAKE_DIR} COMPONENT dev)

# The package needs Threads for the virtual host library, and refuses a
# consumer that does not build 32-bit code (the version file compares the
# pointer size).
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/pcigrabConfig.cmake.in [=[
@PACKAGE_INIT@
include(CMakeFindDependencyMacro)
if(NOT WIN32)
  find_dependency(Threads)
endif()
include("${CMAKE_CURRENT_LIST_DIR}/pcigrabTargets.cmake")
if(NOT WIN32)
  # The toolchain file to configure a 32-bit consumer with.
  set(PCIGRAB_TOOLCHAIN_FILE "${CMAKE_CURRENT_LIST_DIR}/i386-linux-gnu.cmake")
elseif(MSVC)
  # MSVC and compatible linkers take the .lib import libraries; the
  # .dll.a ones are MinGW's.
  foreach(_pcigrab_target IN ITEMS pcigrab::pcigrab pcigrab::sim)
    get_target_property(_pcigrab_configs ${_pcigrab_target} IMPORTED_CONFIGURATIONS)
    foreach(_pcigrab_config IN LISTS _pcigrab_configs)
      get_target_property(_pcigrab_implib ${_pcigrab_target} IMPORTED_IMPLIB_${_pcigrab_config})
      string(REGEX REPLACE "/lib([^/]+)\\.dll\\.a$" "/\\1.lib" _pcigrab_implib "${_pcigrab_implib}")
      set_target_properties(${_pcigrab_target} PROPERTIES IMPORTED_IMPLIB_${_pcigrab_config} "${_pcigrab_implib}")
    endforeach()
  endforeach()
endif()
# Components are the package's targets: pcigrab, headers, platform, sim.
# One that is asked for and missing says why.
foreach(_pcigrab_component IN LISTS pcigrab_FIND_COMPONENTS)
  if(TARGET pcigrab::${_pcigrab_component})
    set(pcigrab_${_pcigrab_component}_FOUND TRUE)
    continue()
  endif()
  set(pcigrab_${_pcigrab_component}_FOUND FALSE)
  if(_pcigrab_component STREQUAL "sim")
    set(_pcigrab_why "this pcigrab was built without the virtual board (libpcigrab_sim)")
  elseif(_pcigrab_component STREQUAL "platform")
    set(_pcigrab_why "on Windows the driver takes the Windows services from the system itself")
  else()
    set(_pcigrab_why "pcigrab has no such component; its components are pcigrab, headers, platform and sim")
  endif()
  string(APPEND pcigrab_NOT_FOUND_MESSAGE "component '${_pcigrab_component}' is not available: ${_pcigrab_why}. ")
endforeach()
check_required_components(pcigrab)
]=])
configure_package_config_file(${CMAKE_CURRENT_BINARY_DIR}/pcigrabConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/pcigrabConfig.cmake
  INSTALL_DESTINATION ${PCIGRAB_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/pcigrabConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
# A consumer that builds other than 32-bit code is refused by the check
# above; the version CMake lists as not accepted then says what to do: on
# Linux the toolchain file, on Windows an x86 build (no toolchain file).
if(WIN32)
  set(_pcigrab_32bit_hint "configure a 32-bit (x86) build: -A Win32 with Visual Studio, an x86 compiler otherwise")
else()
  set(_pcigrab_32bit_hint "configure with -DCMAKE_TOOLCHAIN_FILE=\${CMAKE_CURRENT_LIST_DIR}/i386-linux-gnu.cmake")
endif()
file(APPEND ${CMAKE_CURRENT_BINARY_DIR}/pcigrabConfigVersion.cmake "
if(PACKAGE_VERSION_UNSUITABLE AND NOT \"\${CMAKE_SIZEOF_VOID_P}\" STREQUAL \"4\")
  set(PACKAGE_VERSION \"\${PACKAGE_VERSION}: its libraries are 32-bit; ${_pcigrab_32bit_hint}\")
endif()
")
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/pcigrabConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/pcigrabConfigVersion.cmake
  DESTINATION ${PCIGRAB_CMAKE_DIR} COMPONENT dev)
# A toolchain file for 32-bit builds on a 64-bit Linux system. A Windows
# consumer needs none: its compiler makes 32-bit programs by itself.
if(NOT WIN32)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/i386-linux-gnu.cmake DESTINATION ${PCIGRAB_CMAKE_DIR} COMPONENT dev)
endif()

# pkg-config files: the prefix is found from the file's own place
# (${pcfiledir}), so the package can be installed anywhere with --prefix;
# a system package, which stays where it is installed, gives its prefix
# (PCIGRAB_PKGCONFIG_PREFIX=/usr) for flags without "..".
set(PCIGRAB_PKGCONFIG_PREFIX "" CACHE STRING "prefix written into the pkg-config files; empty: found from their own place")
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  message(FATAL_ERROR "pkg-config files need CMAKE_INSTALL_LIBDIR relative to the prefix, not ${CMAKE_INSTALL_LIBDIR}")
endif()
set(PCIGRAB_PC_TO_PREFIX "..")
string(REGEX MATCHALL "[^/]+" _pcigrab_libdir_parts "${CMAKE_INSTALL_LIBDIR}")
foreach(_part IN LISTS _pcigrab_libdir_parts)
  string(APPEND PCIGRAB_PC_TO_PREFIX "/..")
endforeach()
if(PCIGRAB_PKGCONFIG_PREFIX)
  set(PCIGRAB_PC_PREFIX "${PCIGRAB_PKGCONFIG_PREFIX}")
else()
  set(PCIGRAB_PC_PREFIX "\${pcfiledir}/${PCIGRAB_PC_TO_PREFIX}")
endif()
# The link name of the virtual host library: razade.dll's import library
# on Windows.
set(PCIGRAB_PC_SIM_LIBRARY pcigrab_sim)
if(WIN32)
  set(PCIGRAB_PC_SIM_LIBRARY razade)
  set(PCIGRAB_PC_ARCH_FLAGS "")
  set(PCIGRAB_PC_SIM_PRIVATE "")
else()
  set(PCIGRAB_PC_ARCH_FLAGS "-m32 ")
  set(PCIGRAB_PC_SIM_PRIVATE "-lpthread")
  if(CMAKE_DL_LIBS)
    string(APPEND PCIGRAB_PC_SIM_PRIVATE " -l${CMAKE_DL_LIBS}")
  endif()
endif()
foreach(_pc pcigrab pcigrab-sim)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${_pc}.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${_pc}.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${_pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
endforeach()
