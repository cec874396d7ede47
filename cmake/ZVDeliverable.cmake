# One pattern for every deliverable of the system.
#
#   zv_add_deliverable(<target> FOLDER <dir> EXPORT <MACRO_PREFIX>
#                      [LINKS <deliverables and libraries>...])
#
# Builds <dir>/*.cpp into the shared library lib<target>.so, defines
# <MACRO_PREFIX>_BUILD while compiling it (see the folder's *Export.h), links
# OpenSSL, libcurl and zlib plus LINKS, and adds:
#   - <dir>/tests/*.cpp as one GoogleTest executable <target>_tests, whose
#     cases CTest runs in parallel; <dir>/tests/TestTargets.cmake, when
#     present, adds targets that the tests need;
#   - <dir>/bench/*.cpp as one Google Benchmark executable <target>_bench
#     (only with ZV_BUILD_BENCH).
# Sources are globbed so that adding a file to a folder needs no edit here.
function(zv_add_deliverable target)
  cmake_parse_arguments(ARG "" "FOLDER;EXPORT" "LINKS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  add_library(${target} SHARED ${sources})
  target_include_directories(${target} PUBLIC ${dir})
  target_compile_definitions(${target} PRIVATE ${ARG_EXPORT}_BUILD)
  target_link_libraries(${target} PUBLIC ${ARG_LINKS}
    OpenSSL::SSL OpenSSL::Crypto CURL::libcurl ZLIB::ZLIB)

  if(ZV_BUILD_TESTS)
    file(GLOB test_sources CONFIGURE_DEPENDS ${dir}/tests/*.cpp)
    if(test_sources)
      add_executable(${target}_tests ${test_sources})
      target_include_directories(${target}_tests PRIVATE ${dir}/tests ${PROJECT_SOURCE_DIR}/TestSupport)
      target_compile_definitions(${target}_tests PRIVATE
        ZV_TEST_FIXTURES="${dir}/tests/fixtures"
        ZV_SOURCE_ROOT="${PROJECT_SOURCE_DIR}")
      target_link_libraries(${target}_tests PRIVATE ${target} GTest::gtest GTest::gmock GTest::gtest_main)
      gtest_discover_tests(${target}_tests
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 120
        PROPERTIES TIMEOUT 300)
      # Extra targets a test needs (a stand-in library, a helper program).
      if(EXISTS ${dir}/tests/TestTargets.cmake)
        include(${dir}/tests/TestTargets.cmake)
      endif()
    endif()
  endif()

  # Each <dir>/fuzz/<Name>.cpp is one libFuzzer target, run by CTest for
  # ZV_FUZZ_SECONDS on the seeds in <dir>/fuzz/corpus/<Name>/ when present.
  if(ZV_BUILD_FUZZ)
    file(GLOB fuzz_sources CONFIGURE_DEPENDS ${dir}/fuzz/*.cpp)
    foreach(fuzz_source ${fuzz_sources})
      get_filename_component(fuzz_name ${fuzz_source} NAME_WE)
      add_executable(${fuzz_name} ${fuzz_source})
      target_link_options(${fuzz_name} PRIVATE -fsanitize=fuzzer)
      target_link_libraries(${fuzz_name} PRIVATE ${target})
      set(fuzz_work ${CMAKE_CURRENT_BINARY_DIR}/fuzz-corpus/${fuzz_name})
      file(MAKE_DIRECTORY ${fuzz_work})
      set(fuzz_seeds "")
      if(EXISTS ${dir}/fuzz/corpus/${fuzz_name})
        set(fuzz_seeds ${dir}/fuzz/corpus/${fuzz_name})
      endif()
      add_test(NAME fuzz.${fuzz_name}
        COMMAND ${fuzz_name} -max_total_time=${ZV_FUZZ_SECONDS} -rss_limit_mb=2048
                -timeout=10 ${fuzz_work} ${fuzz_seeds})
      set_tests_properties(fuzz.${fuzz_name} PROPERTIES TIMEOUT 600)
    endforeach()
  endif()

  if(ZV_BUILD_BENCH)
    file(GLOB bench_sources CONFIGURE_DEPENDS ${dir}/bench/*.cpp)
    if(bench_sources)
      add_executable(${target}_bench ${bench_sources})
      target_link_libraries(${target}_bench PRIVATE ${target} benchmark::benchmark benchmark::benchmark_main)
    endif()
  endif()
endfunction()
