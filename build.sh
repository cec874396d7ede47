#!/usr/bin/env bash
# Velmarck SCADA build driver.
#   ./build.sh deps    install the missing Debian packages (as root)
#   ./build.sh build   Release build into build/release
#   ./build.sh test    deps, fuzz targets (clang) for a short run each, then a
#                      Debug build with ASan+UBSan and every test
#   ./build.sh bench   deps, Release build with benchmarks, run them
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$PWD
JOBS=$(nproc)

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config python3
  libssl-dev libcurl4-openssl-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  tzdata unicode-data socat openssl
  clang libclang-rt-14-dev
  nodejs python3-icu
  unzip python3-cryptography sqlite3 python3-crcmod tshark python3-serial
  python3-pymodbus python3-serial-asyncio mosquitto python3-aiosmtpd
)

deps() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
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
  export CCACHE_SLOPPINESS=include_file_mtime,include_file_ctime,time_macros
  export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
}

configure() { # dir, build type, extra args...
  local dir=$1 type=$2
  shift 2
  ccache_env
  cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@"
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
    deps
    if compgen -G "*/fuzz/*.cpp" >/dev/null || compgen -G "*/*/fuzz/*.cpp" >/dev/null; then
      CC=clang CXX=clang++ configure build/fuzz Debug -DZV_BUILD_TESTS=OFF -DZV_BUILD_FUZZ=ON \
        -DZV_FUZZ_SECONDS="${ZV_FUZZ_SECONDS:-20}"
      cmake --build build/fuzz -j"$JOBS"
      (cd build/fuzz && ctest --output-on-failure -j"$JOBS")
    fi
    configure build/debug Debug -DZV_SANITIZE=ON
    cmake --build build/debug -j"$JOBS"
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
    cd build/debug
    ctest --output-on-failure -j"$JOBS"
    ;;
  bench)
    deps
    configure build/bench Release -DZV_BUILD_TESTS=OFF -DZV_BUILD_BENCH=ON
    cmake --build build/bench -j"$JOBS"
    for b in build/bench/*/*_bench build/bench/*/*/*_bench; do
      [ -x "$b" ] && "$b"
    done
    ;;
  *)
    sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
