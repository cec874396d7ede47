# Build and start-up speed settings. zv_add_deliverable applies them to every
# library and every <lib>_tests, so a new folder needs nothing here.
#
# Measured on the sanitizer tree of ./build.sh test (clang 14, ASan+UBSan,
# -O0), CPU seconds to compile the same six sources, best of three on a busy
# machine:
#   - a precompiled <gtest/gtest.h> (with <string> and <vector>) per test
#     executable: 15.1 s instead of 23.9 s (-37 %). Kept.
#   - a precompiled header of the standard headers the libraries' own headers
#     use (<string>, <vector>, <list>, <map>, ...) per library: 7.9 s instead
#     of 10.5 s (-25 %). Kept.
#   - -gline-tables-only instead of -g (set by build.sh for its tree): test
#     sources 11.1 s instead of 15.1 s, library sources 9.1 s instead of
#     10.2 s. The sanitizers' reports still name file and line of every frame.
#   - -O1 instead of -O0: test sources 52 s instead of 27 s; the tests' run
#     time is dominated by process start-up, not by their code. Not used.
#   - linking the test executables without PIE: a sanitized test process
#     spends much of its start in the dynamic loader, applying about 250 000
#     relative relocations (the address sanitizer's descriptors of string
#     literals and globals); without PIE they are resolved at link time.
#     9 % fewer page faults per start. Kept. (CI now runs the tests in
#     shards, ZVTestRuns.cmake, so a run pays the start a few dozen times
#     instead of once per case.)
#   - unity builds of the test sources (CMake's UNITY_BUILD): the test files
#     of an executable compiled in batches, so the precompiled header, the
#     GoogleTest templates and the libraries' headers are parsed once per
#     batch instead of once per file. Each test file's body sits in its own
#     namespace ZV_TEST_FILE_ID, which CMake names uniquely per file in a
#     unity batch (UNITY_BUILD_UNIQUE_ID) and which is empty, an anonymous
#     namespace, otherwise: helpers of the same name in two files of a batch
#     (Link, Hex, Frame, ...) stay apart, and overload resolution can never
#     pick another file's helper. The 315 test sources as 43 batches of 8:
#     201 s of CPU instead of about 480 s (batches of 16: 186 s). Kept for
#     ./build.sh test (ZV_UNITY_TESTS); off by default so that editing one
#     test file rebuilds only that file.
#   - unity builds of the library sources (ZV_UNITY_LIBRARIES, batches of 8,
#     ./build.sh test only): the libraries up to the tag database, every
#     compile on a busy machine, 335 s of CPU instead of 902 s. Names with
#     internal linkage meet the other sources of their batch, so they say
#     what they are for (docs/contributing.md).
#   - batches of 32 instead of 8 (at 410 000 lines, with other builds on
#     the machine): the server engine's sources 77 s of CPU instead of
#     143 s, the protocol stack's tests 80 s instead of 110 s, for at most
#     1.1 GB of memory per compile. On CI's two cores the fewer, longer
#     compiles still keep both busy until the last few. Kept.
#   - lld instead of the default linker (set by build.sh for its tree): the
#     largest test executable links in 2.5 s of CPU instead of 7.5 s, a
#     library in 2.1 s instead of 4.1 s. Kept.
option(ZV_PCH "Precompile common headers once per library and test executable" ON)
option(ZV_UNITY_TESTS "Compile each test executable's sources in unity batches" OFF)
set(ZV_UNITY_TESTS_BATCH_SIZE 32 CACHE STRING "Test sources per unity batch")

# Standard headers that most library sources include through the libraries'
# own headers. The second line (threads, locks, callbacks, hash maps) was
# added at 490 000 lines: a unity batch of the libraries spent up to a fifth
# of its compile parsing them again (clang's -ftime-trace).
set(ZV_LIBRARY_PCH_HEADERS <cstdint> <string> <vector> <list> <map> <memory> <atomic>
  <functional> <unordered_map> <mutex> <condition_variable> <thread> <algorithm> <chrono> <set> <optional> <sstream>)

option(ZV_UNITY_LIBRARIES "Compile each library's sources in unity batches" OFF)
set(ZV_UNITY_LIBRARIES_BATCH_SIZE 32 CACHE STRING "Library sources per unity batch")

# With clang, every library shares one precompiled header and every test
# executable another (REUSE_FROM a donor target compiled with the same
# flags), instead of each compiling its own: 46 precompiled headers took
# 152 of 1 789 s of build CPU at 410 000 lines. A target's own -D options
# may differ from the donor's: clang accepts macros defined on the command
# line that the header was not compiled with. g++ keeps one per target, as
# it rejects a header compiled with other options.
# The test header holds GoogleTest and the standard headers that many test
# sources include (a unity batch parsed them once more each).
set(ZV_TEST_PCH_HEADERS <gtest/gtest.h> <string> <vector> <memory> <cstring> <thread> <algorithm> <map>
  <functional> <chrono> <filesystem> <fstream> <atomic> <mutex> <set> <sstream>)

# zv_pch_donor(<donor> <PIC> <options> <links> <headers>...): the target
# whose precompiled header the others reuse, made on first use; <options>
# and <links> are lists (empty: "").
function(zv_pch_donor donor pic options links)
  if(TARGET ${donor})
    return()
  endif()
  set(source ${CMAKE_BINARY_DIR}/${donor}.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "// Compiles the shared precompiled header ${donor}.\n")
  endif()
  add_library(${donor} OBJECT ${source})
  set_target_properties(${donor} PROPERTIES POSITION_INDEPENDENT_CODE ${pic})
  target_compile_options(${donor} PRIVATE ${options})
  target_link_libraries(${donor} PRIVATE ${links})
  target_precompile_headers(${donor} PRIVATE ${ARGN})
endfunction()

function(zv_speed_up_library target)
  if(ZV_PCH AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # The libraries' own flags (zv_add_deliverable).
    set(options "")
    if(ZV_BUILD_FUZZ)
      set(options ${ZV_FUZZ_COVERAGE})
    endif()
    zv_pch_donor(zv_library_pch ON "${options}" "" ${ZV_LIBRARY_PCH_HEADERS})
    target_precompile_headers(${target} REUSE_FROM zv_library_pch)
  elseif(ZV_PCH)
    target_precompile_headers(${target} PRIVATE ${ZV_LIBRARY_PCH_HEADERS})
  endif()
  if(ZV_UNITY_LIBRARIES)
    set_target_properties(${target} PROPERTIES
      UNITY_BUILD ON
      UNITY_BUILD_BATCH_SIZE ${ZV_UNITY_LIBRARIES_BATCH_SIZE})
  endif()
endfunction()

# A folder's fuzz executable (ZVFuzz.cmake) compiles with the libraries'
# code options (libFuzzer's coverage without its main, position-independent
# code), so that it reuses their precompiled header: its one unity batch
# parses the same standard headers as theirs.
function(zv_speed_up_fuzz target)
  if(ZV_PCH AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    zv_pch_donor(zv_library_pch ON "${ZV_FUZZ_COVERAGE}" "" ${ZV_LIBRARY_PCH_HEADERS})
    target_compile_options(${target} PRIVATE -fPIC)
    target_precompile_headers(${target} REUSE_FROM zv_library_pch)
  endif()
endfunction()

# Compile options for the test executables' own code only; the libraries,
# plug-ins, host and fuzz targets keep the tree's options. ./build.sh test
# compiles the tests' code without the undefined-behaviour sanitizer, the
# address sanitizer's use-after-scope checks and line tables: whatever the
# product does is checked as before (the address sanitizer stays in the
# tests, so a test's bad pointer still ends it), and a report names the
# product's frames by file and line, the test's by function. A test batch
# compiled in about a third less CPU (docs/ci.md has the figures). The
# cost: the product's inline code that only a test instantiates is not
# checked for undefined behaviour.
set(ZV_TEST_CODE_OPTIONS "" CACHE STRING "Compile options of the test executables' own code only (a list)")

function(zv_speed_up_tests target)
  target_compile_options(${target} PRIVATE ${ZV_TEST_CODE_OPTIONS})
  if(ZV_PCH AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    zv_pch_donor(zv_test_pch OFF "${ZV_TEST_CODE_OPTIONS}" "GTest::gtest;GTest::gmock" ${ZV_TEST_PCH_HEADERS})
    target_precompile_headers(${target} REUSE_FROM zv_test_pch)
  elseif(ZV_PCH)
    target_precompile_headers(${target} PRIVATE ${ZV_TEST_PCH_HEADERS})
  endif()
  if(ZV_SANITIZE)
    target_link_options(${target} PRIVATE -no-pie)
  endif()
  if(ZV_UNITY_TESTS)
    set_target_properties(${target} PROPERTIES
      UNITY_BUILD ON
      UNITY_BUILD_BATCH_SIZE ${ZV_UNITY_TESTS_BATCH_SIZE}
      UNITY_BUILD_UNIQUE_ID ZV_TEST_FILE_ID)
  else()
    target_compile_definitions(${target} PRIVATE ZV_TEST_FILE_ID=)
  endif()
endfunction()

# zv_test_runs_programs(<test executable> <target>...): the test executable
# runs these programs, or loads these plug-ins, at run time (the host as a
# child process), so building it builds them; but its sources compile
# without waiting for them. add_dependencies would hold every compile of the
# test executable until the host, and with it every library and plug-in,
# was built: the server engine's test batches, the largest of the tree,
# then started only after the whole library build, its last minute on two
# cores. A file dependency of the link step builds the same targets (the
# host's link step waits for its plug-in links and default configuration).
function(zv_test_runs_programs exe)
  foreach(program ${ARGN})
    set_property(TARGET ${exe} APPEND PROPERTY LINK_DEPENDS $<TARGET_FILE:${program}>)
  endforeach()
endfunction()
