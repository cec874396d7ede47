# One pattern for every deliverable of the system.
#
#   zv_add_deliverable(<target> EXPORT <MACRO_PREFIX>
#                      [LINKS <deliverables and libraries>...])
#
# Called from the folder's CMakeLists.txt (<dir> below is that folder).
# Builds <dir>/*.cpp into the shared library lib<target>.so, defines
# <MACRO_PREFIX>_BUILD while compiling it (see the folder's *Export.h), links
# OpenSSL, libcurl and zlib plus LINKS, and adds:
#   - <dir>/tests/*.cpp as one GoogleTest executable <target>_tests, which
#     CTest runs in parallel shards or case by case (see ZVTestRuns.cmake);
#     <dir>/tests/TestTargets.cmake, when present, adds targets that the
#     tests need;
#   - <dir>/fuzz/<Name>.cpp as one libFuzzer target <Name> each, all in one
#     executable <target>_fuzz (only with ZV_BUILD_FUZZ; see ZVFuzz.cmake
#     for how CTest runs them);
#   - <dir>/bench/*.cpp as one Google Benchmark executable <target>_bench
#     (only with ZV_BUILD_BENCH).
# Sources are globbed so that adding a file to a folder needs no edit here.
# A large folder keeps its sources in subfolders (see docs/contributing.md):
# they are globbed too, and every subfolder is an include folder, so that
# includes name a header by its bare file name wherever it lives. Not
# sources: tests/, bench/, fuzz/, testing/ (a test harness with its own
# target), detail/ (private headers, included as "detail/<name>.h") and any
# subfolder with a CMakeLists.txt of its own.
# ZVBuildSpeed.cmake adds the precompiled headers every library and test
# executable gets.
include(${CMAKE_CURRENT_LIST_DIR}/ZVBuildSpeed.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/ZVFuzz.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/ZVTestRuns.cmake)

function(zv_add_deliverable target)
  cmake_parse_arguments(ARG "" "EXPORT" "LINKS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE ${dir} ${dir}/*.cpp ${dir}/*.h)
  list(FILTER files EXCLUDE REGEX "^(tests|bench|fuzz|testing)/")
  set(sources "")
  set(include_dirs ${dir})
  foreach(file ${files})
    get_filename_component(folder ${file} DIRECTORY)
    string(REGEX MATCH "^[^/]+" top "${folder}")
    if(top AND EXISTS ${dir}/${top}/CMakeLists.txt)
      continue()
    endif()
    if(file MATCHES "\\.cpp$")
      list(APPEND sources ${dir}/${file})
    endif()
    if(folder AND NOT folder MATCHES "(^|/)detail$")
      list(APPEND include_dirs ${dir}/${folder})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES include_dirs)
  add_library(${target} SHARED ${sources})
  target_include_directories(${target} PUBLIC ${include_dirs})
  target_compile_definitions(${target} PRIVATE ${ARG_EXPORT}_BUILD)
  target_link_libraries(${target} PUBLIC ${ARG_LINKS}
    OpenSSL::SSL OpenSSL::Crypto CURL::libcurl ZLIB::ZLIB)
  if(ZV_BUILD_FUZZ)
    # Coverage feedback for libFuzzer, in the same library the tests use.
    target_compile_options(${target} PRIVATE ${ZV_FUZZ_COVERAGE})
  endif()
  zv_speed_up_library(${target})
  # Installed with the host (Host/CMakeLists.txt): every library in
  # lib/velmarck-scada, where the libraries find each other and the host
  # finds its plug-ins.
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS ${target} LIBRARY DESTINATION lib/velmarck-scada)
  if(target MATCHES "^drv_")
    set_property(GLOBAL APPEND PROPERTY ZV_DRIVER_PLUGINS ${target})
  endif()

  if(ZV_BUILD_TESTS)
    file(GLOB test_sources CONFIGURE_DEPENDS ${dir}/tests/*.cpp)
    if(test_sources)
      add_executable(${target}_tests ${test_sources})
      target_include_directories(${target}_tests PRIVATE ${dir}/tests ${PROJECT_SOURCE_DIR}/TestSupport)
      target_compile_definitions(${target}_tests PRIVATE
        ZV_TEST_FIXTURES="${dir}/tests/fixtures"
        ZV_SOURCE_ROOT="${PROJECT_SOURCE_DIR}")
      target_link_libraries(${target}_tests PRIVATE ${target} GTest::gtest GTest::gmock GTest::gtest_main)
      zv_speed_up_tests(${target}_tests)
      zv_add_test_runs(${target}_tests ${test_sources})
      # Extra targets a test needs (a stand-in library, a helper program).
      if(EXISTS ${dir}/tests/TestTargets.cmake)
        include(${dir}/tests/TestTargets.cmake)
      endif()
    endif()
  endif()

  if(ZV_BUILD_FUZZ)
    file(GLOB fuzz_sources CONFIGURE_DEPENDS ${dir}/fuzz/*.cpp)
    if(fuzz_sources)
      zv_add_fuzz_targets(${target} ${fuzz_sources})
    endif()
  endif()

  if(ZV_BUILD_BENCH)
    file(GLOB bench_sources CONFIGURE_DEPENDS ${dir}/bench/*.cpp)
    if(bench_sources)
      add_executable(${target}_bench ${bench_sources})
      target_include_directories(${target}_bench PRIVATE ${PROJECT_SOURCE_DIR}/TestSupport)
      target_link_libraries(${target}_bench PRIVATE ${target} benchmark::benchmark benchmark::benchmark_main)
      target_compile_definitions(${target}_bench PRIVATE ZV_SOURCE_ROOT="${PROJECT_SOURCE_DIR}")
    endif()
  endif()
endfunction()

# zv_link_test_harness(<target> <harness>...)
# Links the static test harnesses (protocol_stack_testing, driver_kit_testing)
# into the tests, the benchmark and the fuzz executable that zv_add_deliverable
# built for <target> in the calling folder: zv_add_deliverable links only the
# library itself, and a harness is built only for the targets that name it.
function(zv_link_test_harness target)
  foreach(user ${target}_tests ${target}_bench ${target}_fuzz)
    if(TARGET ${user})
      target_link_libraries(${user} PRIVATE ${ARGN})
    endif()
  endforeach()
endfunction()
