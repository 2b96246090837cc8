# Small helpers shared by the component folders. Sources are collected by glob
# so that independent work on one component does not fight over a file list.

# Sanitizer settings for every test process (and the game processes tests start).
# LeakSanitizer's tracking of dynamic TLS can record a garbage block for a
# library loaded at run time (Mesa's driver and its code generator, which SDL
# opens) and then fault while scanning it at exit, failing a passing test now
# and then. Libraries loaded at start-up keep their TLS in the static block,
# which is still scanned, so only run-time loaded libraries lose that root.
set(WUX_SANITIZER_ENV "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0")

# wux_library(NAME DIR [DEPS ...]): a static library of every .cpp below DIR/src,
# with DIR/src as its public include root.
function(wux_library name dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/src/*.cpp ${dir}/src/*.c)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${dir}/src)
  if(ARGN)
    target_link_libraries(${name} PUBLIC ${ARGN})
  endif()
endfunction()

# wux_tests(NAME DIR [DEPS ...]): one GoogleTest executable of every .cpp below DIR,
# each test registered with ctest. Fuzzers and the tests that must run one at a
# time (in a one_at_a_time/ folder, built by the component itself) are left out.
function(wux_tests name dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/(fuzz|one_at_a_time)/")
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "${WUX_SANITIZER_ENV}")
endfunction()

# wux_benchmarks(NAME DIR [DEPS ...]): one Google Benchmark executable of every .cpp
# below DIR. ctest runs it once with a tiny time budget as a smoke test; `make bench`
# runs it for real in a release build.
function(wux_benchmarks name dir)
  # Only the folder itself: tools/ below it holds programs of their own.
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARGN} benchmark::benchmark benchmark::benchmark_main Threads::Threads)
  if(WUX_TESTS)
    add_test(NAME ${name}.smoke COMMAND ${name} --benchmark_min_time=0.001)
    set_tests_properties(${name}.smoke PROPERTIES LABELS bench ENVIRONMENT "${WUX_SANITIZER_ENV}")
  endif()
endfunction()

# wux_fuzzers(COMPONENT DIR): one libFuzzer executable per DIR/*.cpp, linked to the
# component's library, placed in ${CMAKE_BINARY_DIR}/fuzzers.
function(wux_fuzzers component dir)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  foreach(src ${sources})
    get_filename_component(stem ${src} NAME_WE)
    set(target ${component}-${stem})
    add_executable(${target} ${src})
    # A component whose library is not the component's own target (the game: wux-game-lib).
    if(TARGET ${component}-lib)
      target_link_libraries(${target} PRIVATE ${component}-lib Threads::Threads)
    else()
      target_link_libraries(${target} PRIVATE ${component} Threads::Threads)
    endif()
    # A reader's fuzzer may start from files the testkit writes.
    if(TARGET wux-testkit AND NOT component STREQUAL "wux-testkit")
      target_link_libraries(${target} PRIVATE wux-testkit)
    endif()
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzers)
  endforeach()
endfunction()
