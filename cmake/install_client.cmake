# Installation of the 64-bit build beyond what client/ installs (the
# library and pcigrab/client.h): on Linux libpcigrab_client under a
# versioned SONAME (libpcigrab_client.so.0; the programs that link it,
# Python's and GStreamer's among them, follow the shared-library
# conventions), and a pkg-config file, pcigrab-client, whose prefix is found
# from its own place unless PCIGRAB_PKGCONFIG_PREFIX gives it.
if(NOT TARGET pcigrab_client)
  return()
endif()
if(NOT WIN32)
  set_target_properties(pcigrab_client PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
endif()

set(PCIGRAB_PKGCONFIG_PREFIX "" CACHE STRING "prefix written into the pkg-config files; empty: found from their own place")
if(PCIGRAB_PKGCONFIG_PREFIX)
  set(PCIGRAB_PC_PREFIX "${PCIGRAB_PKGCONFIG_PREFIX}")
else()
  set(PCIGRAB_PC_PREFIX "\${pcfiledir}/..")
  string(REGEX MATCHALL "[^/]+" _pcigrab_libdir_parts "${CMAKE_INSTALL_LIBDIR}")
  foreach(_part IN LISTS _pcigrab_libdir_parts)
    string(APPEND PCIGRAB_PC_PREFIX "/..")
  endforeach()
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/pcigrab-client.pc.in ${CMAKE_CURRENT_BINARY_DIR}/pcigrab-client.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/pcigrab-client.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
