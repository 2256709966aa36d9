# Our own libcef.dll (target `libcef`), built as CEF builds its library side: the distribution's
# glue guarded for it (BUILDING_CEF_SHARED), CEF's base runtime and the exported global functions
# (libcef_dll.cc), with the C API written by us and the C++ functions the glue calls
# (desktop/engine/dll). What is not implemented yet is a generated stub that fails safely
# (scripts/libcef-stubs.py). A client built like any CEF application (the distribution's headers,
# libcef_dll_wrapper, this DLL's import library) tests it under Wine. Included by PavixCef.cmake.

set(dll_dir ${CMAKE_SOURCE_DIR}/desktop/engine/dll)
set(dll_build_dir ${CMAKE_BINARY_DIR}/cef/dll)
# The DLL and its test client in a folder of their own: beside pavix.exe a distribution's own
# libcef.dll may lie.
set(dll_output_dir ${CMAKE_BINARY_DIR}/dll/bin)
# As CEF's own library side: every API version's declarations at once, so that it serves clients of
# any version the headers define.
set(dll_defines BUILDING_CEF_SHARED ${cef_defines})

# libcef_dll2.cc, the library's hand-written C API, needs Chromium: desktop/engine/dll replaces it.
file(GLOB library_support_sources RELATIVE ${PAVIX_CEF_ROOT} ${PAVIX_CEF_ROOT}/libcef_dll/base/*.cc)
list(APPEND library_support_sources libcef_dll/libcef_dll.cc libcef_dll/shutdown_checker.cc
     libcef_dll/transfer_util.cc)
list(SORT library_support_sources)
set(dll_unity_sources)
pavix_cef_glue_unity(dll_unity_sources ${dll_build_dir} "${library_glue_sources}")
pavix_cef_unity(dll_unity_sources ${dll_build_dir} support "${library_support_sources}")
add_library(libcef_glue OBJECT ${dll_unity_sources})
target_include_directories(libcef_glue SYSTEM PRIVATE ${PAVIX_CEF_ROOT})
target_compile_definitions(libcef_glue PRIVATE ${dll_defines})
# Without debug information for CEF's generated code: with it the DLL was 22 MB instead of 14 and
# took half as long again to link.
target_compile_options(libcef_glue PRIVATE -g0)

pavix_cef_version_table(${PAVIX_CEF_ROOT} ${dll_build_dir}/api_versions.inc)

file(GLOB dll_sources CONFIGURE_DEPENDS ${dll_dir}/*.cc)
list(FILTER dll_sources EXCLUDE REGEX "_test\\.cc$")

# --- The engine, on the distribution's declarations ------------------------------------------------
# Its library sources as the Windows build picks them (cmake/PavixFolder.cmake).
set(engine_dir ${CMAKE_SOURCE_DIR}/desktop/engine)
file(GLOB engine_sources CONFIGURE_DEPENDS ${engine_dir}/src/*.cc)
list(FILTER engine_sources EXCLUDE REGEX "_(test|bench|fuzz|posix|testhelper|testhelper_win)\\.cc$")
file(GLOB engine_headers CONFIGURE_DEPENDS ${engine_dir}/src/*.h)
# The engine includes "include/..." and "src/...": here "include/" is the distribution's, with only
# the engine's testing headers (desktop/engine/testing/include) added (a directory of links).
set(engine_view ${dll_build_dir}/engine)
file(MAKE_DIRECTORY ${engine_view}/include)
file(CREATE_LINK ${engine_dir}/src ${engine_view}/src SYMBOLIC)
foreach(h engine_testing.h engine_page_testing.h engine_network_testing.h
       engine_implements_testing.h)
  file(CREATE_LINK ${engine_dir}/testing/include/${h} ${engine_view}/include/${h} SYMBOLIC)
endforeach()

# The failing defaults of the interfaces the engine implements (desktop/engine/src/implements.h).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
file(GLOB_RECURSE api_headers CONFIGURE_DEPENDS ${PAVIX_CEF_ROOT}/include/*.h)
set(dll_stub_defines ${dll_defines})
list(TRANSFORM dll_stub_defines PREPEND -D)
add_custom_command(
    OUTPUT ${dll_build_dir}/engine_defaults.inc
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/libcef-defaults.py
            --cef-root ${PAVIX_CEF_ROOT} --out ${dll_build_dir}/engine_defaults.inc
            ${engine_sources} ${engine_headers} -- ${dll_stub_defines}
    DEPENDS ${CMAKE_SOURCE_DIR}/scripts/libcef-defaults.py ${CMAKE_SOURCE_DIR}/scripts/mingw_clang.py
            ${engine_sources} ${engine_headers} ${api_headers}
    COMMENT "Generating the failing defaults of the engine's interfaces"
    VERBATIM)
add_custom_target(libcef_engine_defaults DEPENDS ${dll_build_dir}/engine_defaults.inc)

add_library(libcef_engine OBJECT ${engine_sources})
add_dependencies(libcef_engine libcef_engine_defaults)
target_include_directories(libcef_engine SYSTEM PRIVATE ${PAVIX_CEF_ROOT})
target_include_directories(libcef_engine PRIVATE ${engine_view} ${dll_build_dir} ${CMAKE_SOURCE_DIR}/desktop)
target_compile_definitions(libcef_engine PRIVATE ${dll_defines} PAVIX_ENGINE_DEFAULTS)
target_compile_options(libcef_engine PRIVATE ${PAVIX_WARNINGS})

# Stubs for the C++ functions the glue calls that neither the engine nor the sources above define.
add_custom_command(
    OUTPUT ${dll_build_dir}/stubs.cc
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/libcef-stubs.py
            --cef-root ${PAVIX_CEF_ROOT} --out ${dll_build_dir}/stubs.cc
            --nm ${CMAKE_NM} --defined-in-objects "$<TARGET_OBJECTS:libcef_engine>"
            --defined-in ${dll_sources} -- ${dll_stub_defines} -I${engine_view} -I${CMAKE_SOURCE_DIR}/desktop
            -I${dll_build_dir}
    DEPENDS ${CMAKE_SOURCE_DIR}/scripts/libcef-stubs.py ${CMAKE_SOURCE_DIR}/scripts/mingw_clang.py
            ${dll_sources} ${dll_dir}/not_implemented.h ${api_headers} libcef_engine
            $<TARGET_OBJECTS:libcef_engine>
    COMMENT "Generating the stubs of libcef.dll's unimplemented functions"
    COMMAND_EXPAND_LISTS
    VERBATIM)

add_library(libcef_own OBJECT ${dll_sources} ${dll_build_dir}/stubs.cc)
target_include_directories(libcef_own SYSTEM PRIVATE ${PAVIX_CEF_ROOT})
target_include_directories(libcef_own PRIVATE ${engine_view} ${CMAKE_SOURCE_DIR}/desktop ${dll_build_dir})
target_compile_definitions(libcef_own PRIVATE ${dll_defines})
target_compile_options(libcef_own PRIVATE ${PAVIX_WARNINGS})

# Exports: every cef_* function the objects define, as CEF's own libcef.lst does (global: cef_*).
# PE ignores CEF_EXPORT's visibility attribute, and without a .def GNU ld exports everything.
add_custom_command(
    OUTPUT ${dll_build_dir}/libcef.def
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DOUT=${dll_build_dir}/libcef.def
            "-DOBJECTS=$<TARGET_OBJECTS:libcef_glue>;$<TARGET_OBJECTS:libcef_own>;$<TARGET_OBJECTS:libcef_engine>"
            -P ${CMAKE_SOURCE_DIR}/cmake/PavixCefExports.cmake
    DEPENDS libcef_glue libcef_own libcef_engine $<TARGET_OBJECTS:libcef_glue> $<TARGET_OBJECTS:libcef_own>
            $<TARGET_OBJECTS:libcef_engine>
            ${CMAKE_SOURCE_DIR}/cmake/PavixCefExports.cmake
    COMMENT "Listing libcef.dll's exports"
    VERBATIM)

add_library(libcef SHARED $<TARGET_OBJECTS:libcef_glue> $<TARGET_OBJECTS:libcef_own>
            $<TARGET_OBJECTS:libcef_engine> ${dll_build_dir}/libcef.def)
target_link_libraries(libcef PRIVATE z ${PAVIX_WINDOWS_LIBS})
# The engine's use of the network and certificate libraries waits for the first window, as in the
# statically linked program.
pavix_delay_imports(libcef)
set_target_properties(libcef PROPERTIES PREFIX "" IMPORT_PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${dll_output_dir})

# The client: a CEF application's build, against our DLL.
add_executable(libcef_client_test ${dll_dir}/libcef_client_test.cc)
set_target_properties(libcef_client_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${dll_output_dir})
target_include_directories(libcef_client_test SYSTEM PRIVATE ${PAVIX_CEF_ROOT})
# UNIT_TEST: the API's translator test objects are for tests only.
target_compile_definitions(libcef_client_test PRIVATE ${cef_defines} UNIT_TEST)
target_compile_options(libcef_client_test PRIVATE ${PAVIX_WARNINGS})
target_link_libraries(libcef_client_test PRIVATE libcef_dll_wrapper libcef GTest::gtest_main)
add_test(NAME libcef.client COMMAND libcef_client_test)

# The engine inside the DLL, through the same kind of client: start-up, a browser, shutdown.
add_executable(libcef_smoke_test ${dll_dir}/libcef_smoke_test.cc)
set_target_properties(libcef_smoke_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${dll_output_dir})
target_include_directories(libcef_smoke_test SYSTEM PRIVATE ${PAVIX_CEF_ROOT})
target_compile_definitions(libcef_smoke_test PRIVATE ${cef_defines})
target_compile_options(libcef_smoke_test PRIVATE ${PAVIX_WARNINGS})
target_link_libraries(libcef_smoke_test PRIVATE libcef_dll_wrapper libcef GTest::gtest_main)
add_test(NAME libcef.smoke COMMAND libcef_smoke_test)
set_tests_properties(libcef.smoke PROPERTIES TIMEOUT 120)

# The README lists what the DLL does not implement: the generated stubs and the interface methods
# the engine's classes leave at their failing defaults (read from the engine's vtables).
string(REPLACE "objdump" "c++filt" cxxfilt ${CMAKE_OBJDUMP})
add_test(NAME libcef.unimplemented
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/libcef-unimplemented.py
                 --stubs ${dll_build_dir}/stubs.cc --objdump ${CMAKE_OBJDUMP} --cxxfilt ${cxxfilt}
                 --check ${CMAKE_SOURCE_DIR}/README.md "$<TARGET_OBJECTS:libcef_engine>"
         COMMAND_EXPAND_LISTS)

# pavix.exe takes the framework from libcef.dll alone: the C API, and no engine code linked in.
add_test(NAME libcef.imports
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/libcef-imports.py --objdump ${CMAKE_OBJDUMP}
                 --nm ${CMAKE_NM} $<TARGET_FILE:pavix>)

# The product of this build on our DLL: a distribution without binaries brings no libcef.dll to put
# beside pavix.exe (pavix_cef_runtime), so ours goes there, and the real pavix.exe is tested on it.
# A distribution's own libcef.dll keeps its place.
if(NOT EXISTS ${PAVIX_CEF_ROOT}/Release/libcef.dll)
  add_custom_command(TARGET libcef POST_BUILD
                     COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:libcef> ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
                     VERBATIM)
  # The tests that start pavix.exe run it on this DLL (cmake/PavixFolder.cmake).
  set(PAVIX_OWN_LIBCEF ON)
  # Beside pavix.exe, which it starts.
  add_executable(pavix_on_dll_test ${dll_dir}/pavix_on_dll_test.cc)
  target_include_directories(pavix_on_dll_test PRIVATE ${CMAKE_SOURCE_DIR}/desktop/src)
  target_compile_options(pavix_on_dll_test PRIVATE ${PAVIX_WARNINGS})
  target_link_libraries(pavix_on_dll_test PRIVATE app platform pavix_testing)
  add_dependencies(pavix_on_dll_test pavix libcef)
  add_test(NAME libcef.pavix COMMAND pavix_on_dll_test)
  # A display of its own, as every window test (scripts/lib.sh start_wine_env).
  set_tests_properties(libcef.pavix PROPERTIES TIMEOUT 300 LABELS gui RESOURCE_GROUPS displays:1)
endif()
