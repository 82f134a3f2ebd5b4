# Writes the module-definition file of razade.dll's import library in the
# Windows zip: the five host operations under their decorated __stdcall
# names (from src/platform/razade.def) and every function of the virtual
# host's C interface (pcigrab_sim_*) found in the DLL's export table.
#   cmake -DOBJDUMP=... -DDLL=razade.dll -DHOST_DEF=razade.def -DOUTPUT=out.def -P package_razade_def.cmake
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE _dump RESULT_VARIABLE _status)
if(NOT _status EQUAL 0)
  message(FATAL_ERROR "cannot read the export table of ${DLL}")
endif()
string(REGEX MATCHALL "[ \t]pcigrab_sim_[A-Za-z0-9_]+" _c_api "${_dump}")
list(TRANSFORM _c_api STRIP)
list(REMOVE_DUPLICATES _c_api)
list(SORT _c_api)
if(NOT _c_api)
  message(FATAL_ERROR "${DLL} exports no function of the virtual host's C interface")
endif()
file(STRINGS ${HOST_DEF} _host_ops REGEX "^[ \t]+[A-Za-z0-9_]+@[0-9]+")
set(_text "; razade.dll: the five host operations, __stdcall, under the decorated\n; names a caller's compiler asks for (the DLL exports them undecorated),\n; and the virtual host's C interface.\nLIBRARY razade.dll\nEXPORTS\n")
foreach(name IN LISTS _host_ops _c_api)
  string(STRIP "${name}" name)
  string(APPEND _text "    ${name}\n")
endforeach()
file(WRITE ${OUTPUT} "${_text}")
