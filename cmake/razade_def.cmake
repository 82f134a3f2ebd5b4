# Writes the module-definition file razade.dll is linked with: the five host
# operations (from src/platform/razade.def) and every function that
# pcigrab/sim.h declares, nothing else.
#   cmake -DCOMPILER=... -DINCLUDE=include -DHOST_DEF=razade.def -DOUTPUT=out.def -P razade_def.cmake
execute_process(COMMAND ${COMPILER} -E -P -x c -I ${INCLUDE} ${INCLUDE}/pcigrab/sim.h
  OUTPUT_VARIABLE _header RESULT_VARIABLE _status)
if(NOT _status EQUAL 0)
  message(FATAL_ERROR "cannot preprocess ${INCLUDE}/pcigrab/sim.h")
endif()
string(REGEX MATCHALL "pcigrab_sim_[a-z0-9_]+ *\\(" _c_api "${_header}")
list(TRANSFORM _c_api REPLACE " *\\($" "")
list(REMOVE_DUPLICATES _c_api)
list(SORT _c_api)
if(NOT _c_api)
  message(FATAL_ERROR "no function found in ${INCLUDE}/pcigrab/sim.h")
endif()
file(STRINGS ${HOST_DEF} _host_ops REGEX "^[ \t]+[A-Za-z0-9_]+@[0-9]+")
set(_text "; razade.dll, the virtual host: the five host operations and the C\n; interface of pcigrab/sim.h.\nLIBRARY razade.dll\nEXPORTS\n")
foreach(name IN LISTS _host_ops _c_api)
  string(STRIP "${name}" name)
  string(APPEND _text "    ${name}\n")
endforeach()
file(WRITE ${OUTPUT}.new "${_text}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUTPUT}.new ${OUTPUT})
file(REMOVE ${OUTPUT}.new)
