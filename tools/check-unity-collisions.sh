#!/usr/bin/env bash
# Compiles each library's sources as ONE unity batch, in a temporary build
# folder, and reports the names with internal linkage (anonymous namespace,
# static, file-scope aliases and using-directives) that two sources of a
# library define alike. CI compiles the libraries in batches of 8, so such a
# collision breaks CI only once files are added and the batches shift; run
# this before landing new library sources.
#
#   tools/check-unity-collisions.sh [-j JOBS] [-k]
#     -j JOBS  parallel compile jobs (default 3)
#     -k       keep the build folder (printed at the end)
# Only the unity objects are compiled, nothing is linked. The exit status is
# 0 when every library compiles as one batch.
set -euo pipefail

jobs=3 keep=0
while getopts "j:kh" opt; do
  case $opt in
    j) jobs=$OPTARG ;;
    k) keep=1 ;;
    *) sed -n '2,13p' "$0"; exit 2 ;;
  esac
done

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(mktemp -d "${TMPDIR:-/tmp}/zv-unity-check.XXXXXX")
if [ "$keep" = 0 ]; then
  trap 'rm -rf "$build_dir"' EXIT
fi

CC=${CC:-clang} CXX=${CXX:-clang++} cmake -S "$source_dir" -B "$build_dir" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0 -DCMAKE_CXX_FLAGS=-ferror-limit=0 \
  -DZV_BUILD_TESTS=OFF -DZV_BUILD_FUZZ=OFF -DZV_PCH=OFF \
  -DZV_UNITY_LIBRARIES=ON -DZV_UNITY_LIBRARIES_BATCH_SIZE=0 >/dev/null

mapfile -t objects < <(ninja -C "$build_dir" -t targets all | grep -o '^[^:]*Unity/unity_[0-9]*_cxx.cxx.o' | sort -u)
status=0
CCACHE_DISABLE=1 ninja -C "$build_dir" -k 0 -j "$jobs" "${objects[@]}" >"$build_dir/build.log" 2>&1 || status=$?

if [ "$status" = 0 ]; then
  echo "Every library compiles as one unity batch (${#objects[@]} libraries)."
else
  grep -E 'error:' "$build_dir/build.log" | sort -u || true
  echo "Collisions found; the full log is $build_dir/build.log." >&2
  keep=1
  trap - EXIT
fi
if [ "$keep" = 1 ] && [ "$status" = 0 ]; then
  echo "Build folder: $build_dir"
fi
exit "$status"
