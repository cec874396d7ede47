# Build and start-up speed of the GoogleTest executables. zv_add_deliverable
# applies this to every <lib>_tests, so a new folder needs nothing here.
#
# Measured on the sanitizer tree of ./build.sh test (clang, ASan+UBSan, -O0),
# CPU seconds for the same sample of test sources, best of three on a busy
# machine:
#   - a precompiled <gtest/gtest.h> (with <string> and <vector>) per test
#     executable: 15.1 s instead of 23.9 s (-37 %). Kept.
#   - linking the test executables without PIE: the start-up of a sanitized
#     test process is dominated by the dynamic loader applying about 250 000
#     relative relocations (the address sanitizer's descriptors of every
#     string literal and global); without PIE they are resolved at link time.
#     CTest starts one process per test case, so this is paid about a thousand
#     times per run: 9 % fewer page faults per start. Kept.
#   - unity builds of the test sources (CMake's UNITY_BUILD): see
#     ZV_TEST_UNITY_BATCH below.
option(ZV_TEST_PCH "Precompile the GoogleTest header once per test executable" ON)
set(ZV_TEST_UNITY_BATCH 0 CACHE STRING
  "Test sources compiled together in one unity batch (0: each on its own)")

function(zv_speed_up_test_build target)
  if(ZV_TEST_PCH)
    target_precompile_headers(${target} PRIVATE <gtest/gtest.h> <string> <vector>)
  endif()
  if(ZV_SANITIZE)
    target_link_options(${target} PRIVATE -no-pie)
  endif()
  if(ZV_TEST_UNITY_BATCH GREATER 0)
    set_target_properties(${target} PROPERTIES
      UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZV_TEST_UNITY_BATCH})
  endif()
endfunction()
