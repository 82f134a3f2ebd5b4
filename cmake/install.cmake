# Installation as a C++ library: headers, the driver, the platform services
# for Linux hosts, a CMake package and a pkg-config file. Targets of the
# virtual board and the command-line host add themselves through
# PCIGRAB_INSTALL_TARGETS.
include(CMakePackageConfigHelpers)

install(DIRECTORY include/pcigrab DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(_pcigrab_install pcigrab pcigrab_headers)
if(TARGET pcigrab_platform)
  list(APPEND _pcigrab_install pcigrab_platform)
endif()
get_property(_extra GLOBAL PROPERTY PCIGRAB_INSTALL_TARGETS)
list(APPEND _pcigrab_install ${_extra})

install(TARGETS ${_pcigrab_install}
  EXPORT pcigrabTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT pcigrabTargets NAMESPACE pcigrab:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/pcigrab)

file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/pcigrabConfig.cmake.in
  "@PACKAGE_INIT@\ninclude(\"\${CMAKE_CURRENT_LIST_DIR}/pcigrabTargets.cmake\")\ncheck_required_components(pcigrab)\n")
configure_package_config_file(${CMAKE_CURRENT_BINARY_DIR}/pcigrabConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/pcigrabConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/pcigrab)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/pcigrabConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/pcigrabConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/pcigrabConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/pcigrab)

configure_file(${CMAKE_CURRENT_LIST_DIR}/pcigrab.pc.in ${CMAKE_CURRENT_BINARY_DIR}/pcigrab.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/pcigrab.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
