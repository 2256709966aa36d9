# System libraries the first window does not need (network, certificates, sockets, automation
# strings, random numbers, the common controls) load on their first call instead of before the
# window shows: for one target, their import libraries are replaced by delay-loading ones of the same
# name (cmake/delay-import.cmake).
set(PAVIX_DELAYED_DLLS winhttp crypt32 ws2_32 oleaut32 bcrypt comctl32)
set(pavix_delay_dir ${CMAKE_BINARY_DIR}/delay-imports)
set(pavix_delay_libs)
foreach(dll ${PAVIX_DELAYED_DLLS})
  add_custom_command(OUTPUT ${pavix_delay_dir}/lib${dll}.a
                     COMMAND ${CMAKE_COMMAND} -DCXX=${CMAKE_CXX_COMPILER} -DNM=${CMAKE_NM}
                             -DDLLTOOL=${CMAKE_DLLTOOL} -DDLL=${dll} -DOUT=${pavix_delay_dir}
                             -P ${CMAKE_SOURCE_DIR}/cmake/delay-import.cmake
                     DEPENDS ${CMAKE_SOURCE_DIR}/cmake/delay-import.cmake VERBATIM)
  list(APPEND pavix_delay_libs ${pavix_delay_dir}/lib${dll}.a)
endforeach()
add_custom_target(pavix_delay_imports DEPENDS ${pavix_delay_libs})

function(pavix_delay_imports target)
  add_dependencies(${target} pavix_delay_imports)
  target_link_directories(${target} BEFORE PRIVATE ${pavix_delay_dir})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${pavix_delay_libs})
endfunction()
