# What the release packages carry beyond the installation of a library.
# scripts/package builds them: the Debian packages from a staged
# installation (packaging/debian), the Windows zip from the installation of
# the Windows build laid out here.
if(NOT WIN32)
  return()
endif()

# The import library of pcigrab.dll for programs that call the exports
# directly. A caller's compiler asks for the decorated __stdcall names
# (_InitImageBoard@4); the linker's own import library of the DLL has only
# the undecorated ones, so this one is made by dlltool --kill-at from the
# decorated names that src/platform/pcigrab.def maps the exports to.
set(_pcigrab_def ${PROJECT_SOURCE_DIR}/src/platform/pcigrab.def)
set(_pcigrab_import_def ${PROJECT_BINARY_DIR}/package/pcigrab-import.def)
set(_pcigrab_import_lib ${PROJECT_BINARY_DIR}/package/libpcigrab.dll.a)
file(STRINGS ${_pcigrab_def} _pcigrab_exports REGEX "=")
set(_pcigrab_import_text "LIBRARY pcigrab.dll\nEXPORTS\n")
foreach(line IN LISTS _pcigrab_exports)
  string(REGEX REPLACE "^.*=[ \t]*([A-Za-z0-9_]+@[0-9]+).*$" "\\1" decorated "${line}")
  string(APPEND _pcigrab_import_text "    ${decorated}\n")
endforeach()
file(GENERATE OUTPUT ${_pcigrab_import_def} CONTENT "${_pcigrab_import_text}")
add_custom_command(
  OUTPUT ${_pcigrab_import_lib}
  COMMAND ${CMAKE_DLLTOOL} --kill-at --input-def ${_pcigrab_import_def} --dllname pcigrab.dll
          --output-lib ${_pcigrab_import_lib}
  DEPENDS ${_pcigrab_def} ${_pcigrab_import_def}
  COMMENT "Import library of pcigrab.dll for callers of the exports"
  VERBATIM)
add_custom_target(pcigrab_import_library ALL DEPENDS ${_pcigrab_import_lib})

# Installed after the targets of cmake/install.cmake, so this import library
# is the one under lib/, and the one the CMake package names.
install(FILES ${_pcigrab_import_lib} DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${_pcigrab_def} ${PROJECT_SOURCE_DIR}/src/platform/razade.def DESTINATION ${CMAKE_INSTALL_LIBDIR})

# The zip's top folder: what a Windows user reads first.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/windows/README.txt DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
install(FILES ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION .)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION docs)
if(EXISTS ${PROJECT_SOURCE_DIR}/examples)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION examples)
endif()
