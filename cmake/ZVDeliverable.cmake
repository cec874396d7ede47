# One pattern for every deliverable of the system.
#
#   zv_add_deliverable(<target> FOLDER <dir> EXPORT <MACRO_PREFIX>
#                      [LINKS <deliverables and libraries>...])
#
# Builds <dir>/*.cpp into the shared library lib<target>.so, defines
# <MACRO_PREFIX>_BUILD while compiling it (see the folder's *Export.h), links
# OpenSSL, libcurl and zlib plus LINKS, and adds:
#   - <dir>/tests/*.cpp as one GoogleTest executable <target>_tests, whose
#     cases CTest runs in parallel;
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
    endif()
  endif()

  if(ZV_BUILD_BENCH)
    file(GLOB bench_sources CONFIGURE_DEPENDS ${dir}/bench/*.cpp)
    if(bench_sources)
      add_executable(${target}_bench ${bench_sources})
      target_link_libraries(${target}_bench PRIVATE ${target} benchmark::benchmark benchmark::benchmark_main)
    endif()
  endif()
endfunction()
