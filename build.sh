#!/usr/bin/env bash
# Velmarck SCADA build driver.
#   ./build.sh deps    install the missing Debian packages (as root)
#   ./build.sh build   Release build into build/release
#   ./build.sh test    deps, then one clang tree with ASan+UBSan (build/ci)
#                      holding the tests and the fuzz targets; CTest runs every
#                      test and fuzzes for ZV_FUZZ_BUDGET_SECONDS in all
#   ./build.sh bench   deps, Release build with benchmarks, run them
#   ./build.sh run [options]  builds the host when needed (build/release) and
#                      runs it in the foreground on build/release/server-root,
#                      starting from the generated default configuration the
#                      first time (-newinstall), with OPC UA (-opcua); Ctrl-C or SIGTERM stops it (exit 0)
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$PWD
# JOBS=N limits the parallel compile jobs (default: every core); TEST_JOBS=N
# the tests run at once (default: twice JOBS).
JOBS=${JOBS:-$(nproc)}

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config python3
  libssl-dev libcurl4-openssl-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  tzdata unicode-data socat openssl
  clang libclang-rt-14-dev lld
  nodejs python3-icu
  unzip python3-cryptography sqlite3 python3-crcmod tshark python3-serial
  snmpd snmp
  python3-pymodbus python3-serial-asyncio mosquitto python3-aiosmtpd
  libmodbus-dev
)

deps() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  # Tests install npm packages (peers, reference implementations) with npm.
  # Debian 12's nodejs comes without it: Debian's npm package adds it. A
  # nodejs that bundles its own npm (NodeSource's) conflicts with that
  # package, so it is only installed when no npm command exists.
  command -v npm >/dev/null 2>&1 || missing+=(npm)
  if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    if [ "$(id -u)" -ne 0 ]; then
      echo "error: run as root to install packages" >&2
      exit 1
    fi
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

# ccache shared between clones: paths are made relative to the clone's root.
ccache_env() {
  export CCACHE_BASEDIR="$ROOT"
  export CCACHE_NOHASHDIR=true
  # ccache's check of include files changed after a compile began stays on:
  # without it, a header edited (or a branch merged) while a build ran was
  # cached under its new content with an object compiled from the old one,
  # and later builds, a clean clone's included, linked that stale object.
  export CCACHE_SLOPPINESS=time_macros,pch_defines
  export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
  # Depend mode: ccache learns a source's headers from the dependency file
  # the compiler writes anyway, instead of running the preprocessor before
  # every compile. With an empty cache (a new CI machine) the default mode
  # took 60 % more CPU than no ccache at all; depend mode 3 %, and a second
  # build still hits for every object.
  export CCACHE_DEPEND=${CCACHE_DEPEND:-true}
}

configure() { # dir, build type, extra args...
  local dir=$1 type=$2
  shift 2
  ccache_env
  cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@"
}

# Phase markers: tools/ci-time.sh reads them to time each phase (wall clock,
# then the CPU seconds of every command this script has run so far).
phase() {
  local cpu
  cpu=$(awk -v tick="$(getconf CLK_TCK)" '{printf "%.2f", ($16 + $17) / tick}' /proc/$$/stat)
  echo "== phase $1 $(date +%s.%N) $cpu"
}

case "${1:-}" in
  deps)
    deps
    ;;
  build)
    deps
    configure build/release Release -DZV_BUILD_TESTS=OFF
    cmake --build build/release -j"$JOBS"
    ;;
  test)
    phase deps
    deps
    phase configure
    # Line tables are all the sanitizers' reports need (file:line in every
    # frame) and compile faster than full debug information. lld links the
    # sanitized executables in a third of the CPU time of the default
    # linker. Each library and each test executable compiles its sources in
    # unity batches (cmake/ZVBuildSpeed.cmake); the tests run in shards of 8
    # test sources' cases (cmake/ZVTestRuns.cmake). The libraries carry
    # libFuzzer's edge counters; its PC table (a relocated pointer per edge
    # that every process start, the host's included, pays to load) and its
    # comparison tracing, which every test pays for and only long fuzzing
    # gains from, only when ZV_FUZZ_SECONDS asks for long fuzzing
    # (docs/ci.md). The test executables' own code compiles without the
    # undefined-behaviour sanitizer, use-after-scope checks and line tables
    # (ZV_TEST_CODE_OPTIONS, cmake/ZVBuildSpeed.cmake).
    coverage=-fsanitize-coverage=inline-8bit-counters,indirect-calls
    if [ -n "${ZV_FUZZ_SECONDS:-}" ]; then coverage=-fsanitize=fuzzer-no-link; fi
    CC=clang CXX=clang++ configure build/ci Debug -DZV_BUILD_TESTS=ON -DZV_BUILD_FUZZ=ON \
      -DZV_FUZZ_COVERAGE="$coverage" \
      -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only \
      -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld \
      -DZV_TEST_SHARD_SIZE=8 -DZV_UNITY_TESTS=ON -DZV_UNITY_LIBRARIES=ON \
      -DZV_TEST_CODE_OPTIONS="-fno-sanitize=undefined;-fno-sanitize-address-use-after-scope;-g0" \
      -DZV_FUZZ_BUDGET_SECONDS="${ZV_FUZZ_BUDGET_SECONDS:-100}" \
      -DZV_FUZZ_SECONDS="${ZV_FUZZ_SECONDS:-}"
    phase build
    cmake --build build/ci -j"$JOBS"
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
    phase test
    cd build/ci
    rm -rf test-reports
    # Twice as many tests as cores: many cases wait on a peer, a child
    # process or a socket for part of their time, and the other test runs
    # meanwhile (docs/ci.md). TEST_JOBS=N sets the number.
    ctest --output-on-failure -j"${TEST_JOBS:-$((JOBS * 2))}"
    # Every case listed by a test executable ran in exactly one shard.
    python3 "$ROOT/tools/check-test-cases.py" .
    # Every include is of a library its target links; no two folders include
    # each other.
    python3 "$ROOT/tools/check-includes.py" .
    phase end
    ;;
  bench)
    deps
    configure build/bench Release -DZV_BUILD_TESTS=OFF -DZV_BUILD_BENCH=ON
    cmake --build build/bench -j"$JOBS"
    shopt -s nullglob
    benches=(build/bench/*/*_bench build/bench/*/*/*_bench)
    if ((${#benches[@]} == 0)); then
      echo "error: no benchmark executables were built" >&2
      exit 1
    fi
    for b in "${benches[@]}"; do
      echo "== $b"
      "$b"
    done
    ;;
  run)
    shift
    [ -f build/release/build.ninja ] || configure build/release Release -DZV_BUILD_TESTS=OFF
    ccache_env
    cmake --build build/release -j"$JOBS" --target scada-host
    # exec: the host itself takes Ctrl-C and SIGTERM and exits 0 after a
    # clean stop. Its configuration, logs and certificates stay in the folder.
    # Without a saved configuration it loads the default for new
    # installations, which the build generates into build/release/Defaults.
    exec build/release/Host/scada-host -folder "$ROOT/build/release/server-root" -newinstall \
      -defaults "$ROOT/build/release/Defaults" -opcua "$@"
    ;;
  *)
    sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
