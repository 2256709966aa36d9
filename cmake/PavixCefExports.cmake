# cmake -DNM=<nm> -DOUT=<file.def> -DOBJECTS=<objects> -P PavixCefExports.cmake
# Writes the .def of libcef.dll: every C function named cef_* that the objects define.
# grep first: the objects define tens of thousands of C++ symbols, too many for CMake's regexes.
execute_process(COMMAND ${NM} -g --defined-only ${OBJECTS}
                COMMAND grep -E "[ \t]T[ \t]cef_"
                OUTPUT_VARIABLE symbols RESULTS_VARIABLE rcs)
list(GET rcs 0 rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed (${rc})")
endif()
string(REGEX MATCHALL "[ \t][T][ \t]cef_[A-Za-z0-9_]+" found "${symbols}")
set(names)
foreach(f ${found})
  string(REGEX REPLACE "^[ \t]T[ \t]" "" name "${f}")
  list(APPEND names ${name})
endforeach()
list(REMOVE_DUPLICATES names)
list(SORT names)
if(NOT names)
  message(FATAL_ERROR "no cef_* functions in the objects of libcef.dll")
endif()
list(JOIN names "\n  " lines)
file(WRITE ${OUT}.tmp "LIBRARY libcef.dll\nEXPORTS\n  ${lines}\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
