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

# The import library of razade.dll, the virtual host, for programs that
# use both its C interface (plain names) and the five host operations
# (decorated __stdcall names, as the driver imports them); the DLL's own
# import library has the operations undecorated only.
if(TARGET pcigrab_sim)
  set(_razade_import_def ${PROJECT_BINARY_DIR}/package/razade-import.def)
  set(_razade_import_lib ${PROJECT_BINARY_DIR}/package/librazade.dll.a)
  add_custom_command(
    OUTPUT ${_razade_import_lib}
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DDLL=$<TARGET_FILE:pcigrab_sim>
            -DHOST_DEF=${PROJECT_SOURCE_DIR}/src/platform/razade.def -DOUTPUT=${_razade_import_def}
            -P ${CMAKE_CURRENT_LIST_DIR}/package_razade_def.cmake
    COMMAND ${CMAKE_DLLTOOL} --kill-at --input-def ${_razade_import_def} --dllname razade.dll
            --output-lib ${_razade_import_lib}
    DEPENDS pcigrab_sim ${PROJECT_SOURCE_DIR}/src/platform/razade.def ${CMAKE_CURRENT_LIST_DIR}/package_razade_def.cmake
    COMMENT "Import library of razade.dll for C hosts of the virtual board"
    VERBATIM)
  add_custom_target(pcigrab_razade_import_library ALL DEPENDS ${_razade_import_lib})
endif()

# Installed after the targets of cmake/install.cmake and of the
# subdirectories, over the linkers' import libraries of the same names, so
# these are the ones under lib/ and the ones the CMake package names. A
# plain copy: file(INSTALL) would keep the other file when both were made
# in the same second.
set(_pcigrab_import_libs ${_pcigrab_import_lib})
if(TARGET pcigrab_sim)
  list(APPEND _pcigrab_import_libs ${_razade_import_lib})
endif()
foreach(lib IN LISTS _pcigrab_import_libs)
  get_filename_component(_name ${lib} NAME)
  install(CODE "
    set(_to \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/${_name}\")
    message(STATUS \"Installing: \${_to}\")
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}\")
    file(COPY_FILE \"${lib}\" \"\${_to}\")")
endforeach()
install(FILES ${_pcigrab_def} ${PROJECT_SOURCE_DIR}/src/platform/razade.def DESTINATION ${CMAKE_INSTALL_LIBDIR})

# The zip's top folder: what a Windows user reads first.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/windows/README.txt DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
install(FILES ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION .)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION docs)
if(EXISTS ${PROJECT_SOURCE_DIR}/examples)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION examples)
endif()
