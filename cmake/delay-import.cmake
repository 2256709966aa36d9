# Makes a delay-loading import library lib<DLL>.a in OUT from the toolchain's own import library of
# that DLL: its functions are bound on their first call instead of when the program starts. Data
# imports cannot be delayed and are left out, so a use of one fails the link instead of the run.
#   cmake -DCXX=<compiler> -DNM=<nm> -DDLLTOOL=<dlltool> -DDLL=<name> -DOUT=<dir> -P delay-import.cmake
execute_process(COMMAND ${CXX} -print-file-name=lib${DLL}.a OUTPUT_VARIABLE import_lib
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${DLLTOOL} --identify ${import_lib} OUTPUT_VARIABLE dll_name
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${NM} -g ${import_lib} OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[^\n]* T [A-Za-z_][A-Za-z0-9_@]*" functions "${symbols}")
set(def "LIBRARY ${dll_name}\nEXPORTS\n")
foreach(line IN LISTS functions)
  string(REGEX REPLACE ".* T " "" name "${line}")
  string(APPEND def "${name}\n")
endforeach()
file(MAKE_DIRECTORY ${OUT})
file(WRITE ${OUT}/${DLL}.def "${def}")
execute_process(COMMAND ${DLLTOOL} --input-def ${OUT}/${DLL}.def --dllname ${dll_name}
                        --output-delaylib ${OUT}/lib${DLL}.a
                COMMAND_ERROR_IS_FATAL ANY)
