# Writes a module-definition file of razade.dll: the five host operations
# (from src/platform/razade.def) and every function of the virtual host's C
# interface, nothing else. The functions are those pcigrab/sim.h declares,
# for the DLL's link, or those the built DLL exports, for the import library
# of the Windows zip:
#   cmake -DCOMPILER=... -DINCLUDE=include -DHOST_DEF=razade.def -DOUTPUT=out.def -P razade_def.cmake
#   cmake -DOBJDUMP=... -DDLL=razade.dll -DHOST_DEF=razade.def -DOUTPUT=out.def -P razade_def.cmake
if(DEFINED DLL)
  execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE _text RESULT_VARIABLE _status)
  if(NOT _status EQUAL 0)
    message(FATAL_ERROR "cannot read the export table of ${DLL}")
  endif()
  string(REGEX MATCHALL "[ \t]pcigrab_sim_[A-Za-z0-9_]+" _c_api "${_text}")
  set(_from "${DLL}")
  set(_about "; razade.dll: the five host operations, __stdcall, under the decorated\n; names a caller's compiler asks for (the DLL exports them undecorated),\n; and the virtual host's C interface.\n")
else()
  execute_process(COMMAND ${COMPILER} -E -P -x c -I ${INCLUDE} ${INCLUDE}/pcigrab/sim.h
    OUTPUT_VARIABLE _text RESULT_VARIABLE _status)
  if(NOT _status EQUAL 0)
    message(FATAL_ERROR "cannot preprocess ${INCLUDE}/pcigrab/sim.h")
  endif()
  string(REGEX MATCHALL "pcigrab_sim_[a-z0-9_]+ *\\(" _c_api "${_text}")
  list(TRANSFORM _c_api REPLACE " *\\($" "")
  set(_from "${INCLUDE}/pcigrab/sim.h")
  set(_about "; razade.dll, the virtual host: the five host operations and the C\n; interface of pcigrab/sim.h.\n")
endif()
list(TRANSFORM _c_api STRIP)
list(REMOVE_DUPLICATES _c_api)
list(SORT _c_api)
if(NOT _c_api)
  message(FATAL_ERROR "no function of the virtual host's C interface in ${_from}")
endif()
file(STRINGS ${HOST_DEF} _host_ops REGEX "^[ \t]+[A-Za-z0-9_]+@[0-9]+")
set(_text "${_about}LIBRARY razade.dll\nEXPORTS\n")
foreach(name IN LISTS _host_ops _c_api)
  string(STRIP "${name}" name)
  string(APPEND _text "    ${name}\n")
endforeach()
file(WRITE ${OUTPUT}.new "${_text}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUTPUT}.new ${OUTPUT})
file(REMOVE ${OUTPUT}.new)
