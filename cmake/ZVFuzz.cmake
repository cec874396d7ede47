# libFuzzer targets and the CTest runs that fuzz them.
#
# Each <dir>/fuzz/<Name>.cpp becomes the fuzz target <Name>: the link <Name>
# to its folder's fuzz executable <library>_fuzz, and the CTest test
# fuzz.<Name>. The test first runs every
# input in <dir>/fuzz/corpus/<Name>/ (the regression seeds; a crash there
# fails the test whatever the time limit), then fuzzes for its share of the
# time, counted from the end of the seeds:
#   ZV_FUZZ_BUDGET_SECONDS  total fuzzing time of all targets together,
#                           divided evenly among them (default 120);
#                           0 runs the seeds only
#   ZV_FUZZ_SECONDS         when set, the time of each target instead of a
#                           share of the budget (for long runs:
#                           ZV_FUZZ_SECONDS=600 ./build.sh test)
# Inputs found while fuzzing are kept in <build>/<dir>/fuzz-corpus/<Name>/ and
# crash inputs are written to <build>/fuzz-artifacts/; a crash found by a long
# run goes into <dir>/fuzz/corpus/<Name>/ so that every later run repeats it.
set(ZV_FUZZ_BUDGET_SECONDS 100 CACHE STRING
  "Fuzzing time of all libFuzzer targets together, in seconds")
set(ZV_FUZZ_SECONDS "" CACHE STRING
  "Fuzzing time of each libFuzzer target, in seconds (empty: a share of ZV_FUZZ_BUDGET_SECONDS)")
# The coverage instrumentation of the libraries and fuzz executables:
# libFuzzer's own (-fsanitize=fuzzer-no-link: edge counters, indirect calls,
# comparison tracing, PC table) unless the tree asks for less. build.sh
# leaves comparison tracing out of CI's short fuzzing (docs/ci.md).
set(ZV_FUZZ_COVERAGE -fsanitize=fuzzer-no-link CACHE STRING
  "Compile options that give libFuzzer its coverage feedback")

# Called from zv_add_deliverable with the fuzz sources of <library>: builds
# them into one executable, <library>_fuzz (see TestSupport/ZVFuzzTarget.h),
# in one unity batch when ZV_UNITY_TESTS is on, and makes the link <Name> to
# it for each source, which runs that target.
function(zv_add_fuzz_targets library)
  set(sources ${ARGN})
  set(exe ${library}_fuzz)
  add_executable(${exe} ${sources} ${PROJECT_SOURCE_DIR}/TestSupport/ZVFuzzMain.cpp)
  # The code options are the libraries' (the same instrumentation as
  # -fsanitize=fuzzer); the link adds libFuzzer's main.
  target_compile_options(${exe} PRIVATE ${ZV_FUZZ_COVERAGE})
  target_link_options(${exe} PRIVATE -fsanitize=fuzzer)
  zv_speed_up_fuzz(${exe})
  target_link_libraries(${exe} PRIVATE ${library})
  target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/TestSupport)
  if(ZV_UNITY_TESTS)
    list(LENGTH sources count)
    set_target_properties(${exe} PROPERTIES
      UNITY_BUILD ON
      UNITY_BUILD_BATCH_SIZE ${count}
      UNITY_BUILD_UNIQUE_ID ZV_TEST_FILE_ID)
  else()
    target_compile_definitions(${exe} PRIVATE ZV_TEST_FILE_ID=)
  endif()
  foreach(source ${sources})
    get_filename_component(name ${source} NAME_WE)
    get_filename_component(dir ${source} DIRECTORY)
    add_custom_command(TARGET ${exe} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE_NAME:${exe}> ${name}
      WORKING_DIRECTORY $<TARGET_FILE_DIR:${exe}>
      VERBATIM)
    set(work ${CMAKE_CURRENT_BINARY_DIR}/fuzz-corpus/${name})
    file(MAKE_DIRECTORY ${work})
    set(corpus_dirs ${work})
    set(seeds 0)
    if(EXISTS ${dir}/corpus/${name})
      list(APPEND corpus_dirs ${dir}/corpus/${name})
      file(GLOB_RECURSE seed_files ${dir}/corpus/${name}/*)
      list(LENGTH seed_files seeds)
    endif()
    set_property(GLOBAL PROPERTY ZV_FUZZ_SEEDS_${name} ${seeds})
    set_property(GLOBAL APPEND PROPERTY ZV_FUZZ_TARGETS ${name})
    set_property(GLOBAL PROPERTY ZV_FUZZ_CORPUS_DIRS_${name} ${corpus_dirs})
    set_property(GLOBAL PROPERTY ZV_FUZZ_EXECUTABLE_${name} ${exe})
  endforeach()
endfunction()

# Adds the CTest runs once every folder is known, so the budget is divided
# among all targets of the tree.
function(zv_add_fuzz_tests)
  get_property(targets GLOBAL PROPERTY ZV_FUZZ_TARGETS)
  list(LENGTH targets count)
  if(count EQUAL 0)
    return()
  endif()
  # The time is counted in milliseconds from the end of the seeds
  # (ZV_FUZZ_MILLISECONDS, TestSupport/ZVFuzzMain.cpp): libFuzzer's own
  # -max_total_time counts whole seconds from the process's start.
  if(NOT ZV_FUZZ_SECONDS STREQUAL "")
    math(EXPR milliseconds "${ZV_FUZZ_SECONDS} * 1000")
    set(how "ZV_FUZZ_SECONDS")
  else()
    math(EXPR milliseconds "${ZV_FUZZ_BUDGET_SECONDS} * 1000 / ${count}")
    set(how "ZV_FUZZ_BUDGET_SECONDS=${ZV_FUZZ_BUDGET_SECONDS} shared by ${count} targets")
  endif()
  if(milliseconds GREATER 0)
    set(limit "")
    set(environment ZV_FUZZ_MILLISECONDS=${milliseconds})
    message(STATUS "Fuzzing: seeds, then ${milliseconds} ms for each of ${count} targets (${how})")
  else()
    # -runs=0 runs the seeds and stops.
    set(limit -runs=0)
    set(environment "")
    message(STATUS "Fuzzing: seeds only for each of ${count} targets (${how})")
  endif()
  math(EXPR timeout "${milliseconds} * 2 / 1000 + 300")
  set(artifacts ${CMAKE_BINARY_DIR}/fuzz-artifacts)
  file(MAKE_DIRECTORY ${artifacts})
  foreach(name ${targets})
    get_property(corpus_dirs GLOBAL PROPERTY ZV_FUZZ_CORPUS_DIRS_${name})
    get_property(exe GLOBAL PROPERTY ZV_FUZZ_EXECUTABLE_${name})
    get_property(seeds GLOBAL PROPERTY ZV_FUZZ_SEEDS_${name})
    math(EXPR cost "1 + ${seeds} / 20")
    add_test(NAME fuzz.${name}
      COMMAND $<TARGET_FILE_DIR:${exe}>/${name} ${limit} -rss_limit_mb=2048 -timeout=10
              -artifact_prefix=${artifacts}/${name}- -print_final_stats=1
              ${corpus_dirs})
    # Their cost is below the test shards' (ZVTestRuns.cmake): a parallel
    # CTest starts the shards first, and the fuzzers, a few seconds each,
    # fill the end of the run evenly on every core; those with the most
    # seeds first, so that a long seed pass (hundreds of inputs) does not
    # run alone at the end. Without shards (one CTest test per case, cost
    # 0) the fuzzers go first instead.
    set_tests_properties(fuzz.${name} PROPERTIES
      TIMEOUT ${timeout} COST ${cost} LABELS fuzz ENVIRONMENT "${environment}")
  endforeach()
endfunction()

if(ZV_BUILD_FUZZ)
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL zv_add_fuzz_tests)
endif()
