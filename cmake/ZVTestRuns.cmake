# How CTest runs a GoogleTest executable.
#
#   ZV_TEST_SHARD_SIZE  0 (the default): one CTest test per GoogleTest case,
#                       found when CTest starts (gtest_discover_tests), so
#                       that `ctest -R <Suite.Case>` runs one case;
#                       N > 0: the executable is run in ceil(sources / N)
#                       shards, one CTest test `<exe>.shard<i>of<n>` each,
#                       by GoogleTest's own sharding (GTEST_TOTAL_SHARDS,
#                       GTEST_SHARD_INDEX): every case runs in exactly one
#                       shard. ./build.sh test uses 8.
#
# Why shards in CI: a sanitized test process costs 0.3 to 0.6 s of CPU before
# and after its first case (the dynamic loader relocating the instrumented
# shared libraries, the sanitizers' set-up, LeakSanitizer's scan at exit),
# while most cases take milliseconds. One process per case paid that about
# 1 800 times per run, most of the test phase's CPU time; a few dozen shards
# pay it a few dozen times. Shards of a few test sources each keep any one
# shard short, so that `ctest -j` keeps every core busy to the end.
#
# Each shard writes a GoogleTest XML report to <build>/test-reports/;
# tools/check-test-cases.py compares the cases these reports show as run
# with the cases the executables list, so a shard cannot lose a case
# unnoticed. A failing shard's output (--output-on-failure) names the
# failed cases in GoogleTest's summary, or, when a sanitizer ends the
# process, shows the case it was in on the last "[ RUN      ]" line.
#
# A few executables hold cases that each take minutes on a loaded machine
# (the host tests start the host program a dozen times). Such an executable
# says how many shards it runs in and how long each may take:
#
#   zv_add_test_runs(<exe> [SHARDS <n>] [TIMEOUT <seconds>] [COST <n>] <sources>...)
#
# COST (default: ZV_TEST_COST where the calling folder sets it, else 1000)
# orders the start: a parallel CTest on a new tree (no timings of an earlier
# run) starts the tests of the highest cost first. The executables whose
# shards start host processes and last minutes (host_tests,
# server_engine_tests) start first, so that their waits overlap the other
# shards' work instead of running alone at the end of the run.
#
# GoogleTest deals the cases out in their order, case i to shard i mod n, so
# n is chosen to keep its longest cases apart. TIMEOUT (default 300) is the
# limit of each CTest test, a shard or a case; it must be at least twice the
# longest shard's time on two quiet cores (docs/ci.md gives the figures).
set(ZV_TEST_SHARD_SIZE 0 CACHE STRING
  "Test sources per CTest shard of a test executable (0: one CTest test per GoogleTest case)")

# Called from zv_add_deliverable for <exe> built from <sources>.
function(zv_add_test_runs exe)
  cmake_parse_arguments(PARSE_ARGV 1 run "" "SHARDS;TIMEOUT;COST" "")
  set(sources ${run_UNPARSED_ARGUMENTS})
  set(timeout 300)
  if(run_TIMEOUT)
    set(timeout ${run_TIMEOUT})
  endif()
  set(cost 1000)
  if(run_COST)
    set(cost ${run_COST})
  elseif(ZV_TEST_COST)
    set(cost ${ZV_TEST_COST})
  endif()
  if(NOT ZV_TEST_SHARD_SIZE GREATER 0)
    gtest_discover_tests(${exe}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 120
      PROPERTIES TIMEOUT ${timeout})
    return()
  endif()
  list(LENGTH sources count)
  math(EXPR shards "(${count} + ${ZV_TEST_SHARD_SIZE} - 1) / ${ZV_TEST_SHARD_SIZE}")
  if(run_SHARDS)
    set(shards ${run_SHARDS})
  endif()
  set(reports ${CMAKE_BINARY_DIR}/test-reports)
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    math(EXPR number "${index} + 1")
    set(name ${exe}.shard${number}of${shards})
    add_test(NAME ${name}
      COMMAND ${exe} --gtest_output=xml:${reports}/${name}.xml)
    # The cost makes a parallel CTest start the shards before the fuzz
    # targets (see ZVFuzz.cmake): those take a few seconds each, all alike,
    # and so fill the last minutes evenly.
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}"
      TIMEOUT ${timeout}
      COST ${cost})
  endforeach()
endfunction()
