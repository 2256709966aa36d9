# One library and its tests per folder, chosen by file name:
#   foo.cc                 portable library source (both builds)
#   foo_win.cc             Windows-only library source
#   foo_posix.cc           library source of the host configurations only
#   foo_test.cc            portable test (both builds)
#   foo_win_test.cc        Windows-only test
#   foo_gui_test.cc        Windows test that opens windows: own executable, CTest label "gui"
#   foo_process_gui_test.cc  a window test that only starts pavix.exe and watches it from outside: built
#                          in the windows-cef configuration, beside that build's pavix.exe on its
#                          libcef.dll, so that the shipped program is the tested one
#   foo_fuzz.cc            libFuzzer target (host build with clang), run by CTest for a bounded time
#   foo_bench.cc           Google Benchmark source (bench build), one executable per folder
#   foo_win_bench.cc       Windows benchmark: its own executable, built only when asked for (scripts/bench.sh)
#   foo_testhelper.cc      a small executable that tests start (both builds)
#   foo_testhelper_win.cc  the same, Windows only
#   foo_page_check.mjs     checks of generated pages and scripts in headless Chromium (host build;
#                          scripts/headless-check.mjs), which can run this folder's test helpers
#
# pavix_folder(NAME <lib> [SOURCE_DIRS <dir>...] [DEPS <target>...] [LIBS <lib>...] [FUZZ_SECONDS <n>]
#              [TEST_DEPS <target>...]        libraries of higher layers the test executables also link
#              [TEST_PROPERTIES <ctest property> <value>...])   extra properties of every gtest case
#              [EXCLUDE <file>...]            sources of the folder left out of this configuration
#              [EXTRA_SOURCES <file>...]      library sources from elsewhere
#
# DEPS name only libraries of lower layers (scripts/check-sources.sh states the order and checks it).

set(PAVIX_FUZZ_SECONDS 30 CACHE STRING "seconds each fuzz target runs under CTest")

function(pavix_folder)
  cmake_parse_arguments(PF "" "NAME;FUZZ_SECONDS" "SOURCE_DIRS;DEPS;LIBS;TEST_DEPS;TEST_PROPERTIES;EXCLUDE;EXTRA_SOURCES" ${ARGN})
  if(NOT PF_SOURCE_DIRS)
    set(PF_SOURCE_DIRS .)
  endif()
  if(NOT PF_FUZZ_SECONDS)
    set(PF_FUZZ_SECONDS ${PAVIX_FUZZ_SECONDS})
  endif()
  set(all)
  foreach(d ${PF_SOURCE_DIRS})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cc)
    list(APPEND all ${found})
  endforeach()
  list(SORT all)
  foreach(e ${PF_EXCLUDE})
    list(REMOVE_ITEM all ${CMAKE_CURRENT_SOURCE_DIR}/${e})
  endforeach()

  foreach(v lib_portable lib_win lib_posix bench_win t_portable t_win t_gui t_process fuzz bench helpers helpers_win
          helper_targets)
    set(${v})
  endforeach()
  foreach(f ${all})
    get_filename_component(n ${f} NAME)
    if(n MATCHES "_process_gui_test\\.cc$")
      list(APPEND t_process ${f})
    elseif(n MATCHES "_gui_test\\.cc$")
      list(APPEND t_gui ${f})
    elseif(n MATCHES "_win_test\\.cc$")
      list(APPEND t_win ${f})
    elseif(n MATCHES "_test\\.cc$")
      list(APPEND t_portable ${f})
    elseif(n MATCHES "_win_bench\\.cc$")
      list(APPEND bench_win ${f})
    elseif(n MATCHES "_fuzz\\.cc$")
      list(APPEND fuzz ${f})
    elseif(n MATCHES "_bench\\.cc$")
      list(APPEND bench ${f})
    elseif(n MATCHES "_testhelper_win\\.cc$")
      list(APPEND helpers_win ${f})
    elseif(n MATCHES "_testhelper\\.cc$")
      list(APPEND helpers ${f})
    elseif(n MATCHES "_win\\.cc$")
      list(APPEND lib_win ${f})
    elseif(n MATCHES "_posix\\.cc$")
      list(APPEND lib_posix ${f})
    else()
      list(APPEND lib_portable ${f})
    endif()
  endforeach()

  set(lib_sources ${lib_portable})
  set(tests ${t_portable})
  set(helper_sources ${helpers})
  if(PAVIX_WINDOWS)
    list(APPEND lib_sources ${lib_win})
    list(APPEND tests ${t_win})
    list(APPEND helper_sources ${helpers_win})
  else()
    list(APPEND lib_sources ${lib_posix})
  endif()
  if(NOT lib_sources)
    set(empty ${CMAKE_CURRENT_BINARY_DIR}/${PF_NAME}_empty.cc)
    if(NOT EXISTS ${empty})
      file(WRITE ${empty} "// this folder has no sources in this configuration\n")
    endif()
    set(lib_sources ${empty})
  endif()

  add_library(${PF_NAME} STATIC ${lib_sources} ${PF_EXTRA_SOURCES})
  target_compile_options(${PF_NAME} PRIVATE ${PAVIX_WARNINGS})
  if(PAVIX_CONFIG STREQUAL "windows-cef")
    # The real framework's headers come with `engine` (cmake/PavixCef.cmake).
    target_include_directories(${PF_NAME} PUBLIC ${CMAKE_SOURCE_DIR}/desktop/src)
  else()
    target_include_directories(${PF_NAME} PUBLIC ${PAVIX_ENGINE_INCLUDE_DIR} ${CMAKE_SOURCE_DIR}/desktop/src)
  endif()
  if(PAVIX_REAL_HEADERS)
    target_link_libraries(${PF_NAME} PUBLIC pavix_cef_headers)
  endif()
  target_link_libraries(${PF_NAME} PUBLIC ${PF_DEPS} ${PF_LIBS})
  if(PAVIX_WINDOWS)
    target_link_libraries(${PF_NAME} PUBLIC ${PAVIX_WINDOWS_LIBS})
  endif()
  # Against the real framework only the product builds, and the tests that start it (on our own
  # libcef.dll only: they know the windows of our engine); no other tests, helpers, benchmarks, fuzz
  # targets or page checks.
  if(PAVIX_CONFIG STREQUAL "windows-cef")
    if(t_process AND PAVIX_OWN_LIBCEF)
      pavix_add_test_executable(${PF_NAME}_process_tests gui "${t_process}" "")
      add_dependencies(${PF_NAME}_process_tests libcef)
    endif()
    return()
  endif()
  if(PAVIX_FUZZ)
    target_compile_options(${PF_NAME} PRIVATE -fsanitize=fuzzer-no-link)
  endif()

  if(PAVIX_CONFIG STREQUAL "bench")
    if(bench)
      add_executable(${PF_NAME}_bench ${bench})
      target_compile_options(${PF_NAME}_bench PRIVATE ${PAVIX_WARNINGS})
      target_link_libraries(${PF_NAME}_bench PRIVATE ${PF_NAME} benchmark::benchmark)
    endif()
    return()
  endif()

  if(PAVIX_CONFIG STREQUAL "windows")
    foreach(b ${bench_win})
      get_filename_component(stem ${b} NAME_WE)
      add_executable(${stem} EXCLUDE_FROM_ALL ${b})
      target_compile_options(${stem} PRIVATE ${PAVIX_WARNINGS})
      target_link_libraries(${stem} PRIVATE ${PF_NAME})
    endforeach()
  endif()

  foreach(h ${helper_sources})
    get_filename_component(stem ${h} NAME_WE)
    add_executable(${stem} ${h})
    target_compile_options(${stem} PRIVATE ${PAVIX_WARNINGS})
    target_link_libraries(${stem} PRIVATE ${PF_NAME})
    list(APPEND helper_targets ${stem})
  endforeach()

  if(tests)
    pavix_add_test_executable(${PF_NAME}_tests "" "${tests}" "${helper_targets}")
  endif()
  if(t_gui AND PAVIX_CONFIG STREQUAL "windows")
    pavix_add_test_executable(${PF_NAME}_gui_tests gui "${t_gui}" "${helper_targets}")
  endif()

  pavix_add_page_checks(${PF_SOURCE_DIRS})

  if(PAVIX_FUZZ)
    foreach(f ${fuzz})
      get_filename_component(stem ${f} NAME_WE)
      add_executable(${stem} ${f})
      target_compile_options(${stem} PRIVATE ${PAVIX_WARNINGS} -fsanitize=fuzzer)
      target_link_options(${stem} PRIVATE -fsanitize=fuzzer)
      target_link_libraries(${stem} PRIVATE ${PF_NAME})
      set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_seeds/${stem})
      if(NOT EXISTS ${seeds})
        set(seeds "")
      endif()
      # Each run starts from the seeds alone; crashing inputs land in <build>/fuzz-crashes/<target>.
      add_test(NAME fuzz.${stem}
               COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/run-fuzzer.sh $<TARGET_FILE:${stem}>
                       ${CMAKE_BINARY_DIR}/fuzz-crashes/${stem} ${CMAKE_BINARY_DIR}/fuzz-corpus/${stem}
                       "${seeds}" -max_total_time=${PF_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048
                       -print_final_stats=0)
      set_tests_properties(fuzz.${stem} PROPERTIES LABELS fuzz TIMEOUT 600)
    endforeach()
  endif()
endfunction()

function(pavix_add_test_executable target label sources helper_targets)
  add_executable(${target} ${sources})
  target_compile_options(${target} PRIVATE ${PAVIX_WARNINGS})
  target_compile_definitions(${target} PRIVATE
      PAVIX_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  target_link_libraries(${target} PRIVATE ${PF_NAME} ${PF_TEST_DEPS} pavix_testing GTest::gmock)
  if(helper_targets)
    add_dependencies(${target} ${helper_targets})
  endif()
  set(props TIMEOUT 300)
  if(label)
    list(APPEND props LABELS ${label})
  endif()
  if(label STREQUAL "gui")
    # One display slot each (scripts/lib.sh start_wine_env): window tests never share a display,
    # focus or wineserver.
    list(APPEND props RESOURCE_GROUPS displays:1)
  endif()
  list(APPEND props ${PF_TEST_PROPERTIES})
  # A DISABLED_ case is the second half of another test, run by it in a process of its own; it is
  # no test of its own.
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                       TEST_FILTER "-*.DISABLED_*"
                       PROPERTIES ${props})
endfunction()

# headless.<stem> for every <dir>/*_page_check.mjs of the calling folder (host build only).
function(pavix_add_page_checks)
  if(NOT PAVIX_CONFIG STREQUAL "host")
    return()
  endif()
  set(page_checks)
  foreach(d ${ARGN})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*_page_check.mjs)
    list(APPEND page_checks ${found})
  endforeach()
  foreach(c ${page_checks})
    get_filename_component(stem ${c} NAME_WE)
    add_test(NAME headless.${stem}
             COMMAND node ${CMAKE_SOURCE_DIR}/scripts/headless-check.mjs ${c}
                     ${CMAKE_RUNTIME_OUTPUT_DIRECTORY} ${CMAKE_CURRENT_BINARY_DIR}/${stem})
    set_tests_properties(headless.${stem} PROPERTIES LABELS headless TIMEOUT 600)
  endforeach()
endfunction()
