#!/usr/bin/env bash
# Times CI as a new machine would run it: a fresh clone of the repository, an
# empty compiler cache, N cores, then `./build.sh test` (what .ci/run does).
# Prints the wall and CPU time of each phase and the cost per thousand lines.
#
#   tools/ci-time.sh [-n CORES | -c CPU_LIST] [-r REF] [-k] [-v]
#     -n CORES     run on this many cores (default 2, the CI machine's size)
#     -c CPU_LIST  run on these CPUs (taskset syntax, e.g. 4,5)
#     -r REF       commit to clone (default HEAD; uncommitted changes are not
#                  part of the clone)
#     -k           keep the clone and its build tree (printed at the end)
#     -v           show the build's output instead of only its phases
# Environment such as ZV_FUZZ_BUDGET_SECONDS is passed on to build.sh.
# The exit status is build.sh's. Timings depend on what else the machine is
# doing: the load average is printed before and after.
set -euo pipefail

cores=2 cpus="" ref=HEAD keep=0 verbose=0
while getopts "n:c:r:kvh" opt; do
  case $opt in
    n) cores=$OPTARG ;;
    c) cpus=$OPTARG ;;
    r) ref=$OPTARG ;;
    k) keep=1 ;;
    v) verbose=1 ;;
    *) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
  esac
done

repo=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
commit=$(git -C "$repo" rev-parse --verify "$ref^{commit}")

# The first N CPUs this process may run on.
if [ -z "$cpus" ]; then
  allowed=$(awk '/^Cpus_allowed_list/ {print $2}' /proc/self/status)
  list=()
  IFS=, read -ra ranges <<<"$allowed"
  for r in "${ranges[@]}"; do
    if [[ $r == *-* ]]; then
      for ((c = ${r%-*}; c <= ${r#*-}; c++)); do list+=("$c"); done
    else
      list+=("$r")
    fi
  done
  if ((cores > ${#list[@]})); then
    echo "error: $cores cores asked for, only ${#list[@]} available" >&2
    exit 2
  fi
  cpus=$(IFS=,; echo "${list[*]:0:cores}")
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/zv-ci-time.XXXXXX")
cleanup() {
  if ((keep)); then
    echo "kept: $work (clone in src/, log in ci.log)"
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT

now() { date +%s.%N; }
t_clone=$(now)
git clone --quiet --no-hardlinks "$repo" "$work/src"
git -C "$work/src" checkout --quiet --detach "$commit"
t_cloned=$(now)
lines=$(git -C "$work/src" ls-files -z -- '*.cpp' '*.h' | (cd "$work/src" && xargs -0 cat) | wc -l)

echo "commit $(git -C "$work/src" log -1 --format='%h %s')"
echo "cpus $cpus, empty compiler cache in $work/ccache, $lines lines of C++"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

log=$work/ci.log
set +e
cd "$work/src"
export CCACHE_DIR=$work/ccache
if ((verbose)); then
  taskset -c "$cpus" ./build.sh test 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
else
  # Its own process group, so that an interrupt stops the whole build.
  setsid taskset -c "$cpus" ./build.sh test >"$log" 2>&1 &
  pid=$!
  trap 'kill -- -$pid 2>/dev/null; echo "interrupted: build stopped" >&2; exit 130' INT TERM
  # Show each phase as it starts, the build's progress in steps of 10 %
  # and the tests' in steps of 10.
  tail -n +1 -F --pid=$pid "$log" 2>/dev/null | awk '
    /^== phase / { print "  " $3 " ..."; fflush(); next }
    /^\[[0-9]+\/[0-9]+\]/ {
      split(substr($1, 2), p, "/"); step = int(p[1] * 10 / p[2])
      if (step > shown) { print "    built " p[1] "/" p[2] + 0; fflush(); shown = step }
      next
    }
    /^ *[0-9]+\/[0-9]+ Test +#/ {
      split($1, p, "/"); if (p[1] % 10 == 0) { print "    tested " $1; fflush() }
    }'
  wait $pid
  status=$?
  trap - INT TERM
fi
set -e
t_end=$(now)
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

# Phase markers from build.sh: "== phase NAME EPOCH CPU", where CPU is the
# CPU seconds of all it ran so far.
awk -v clone="$t_clone" -v cloned="$t_cloned" -v finished="$t_end" -v lines="$lines" \
    -v cpus="$(taskset -c "$cpus" nproc)" '
  BEGIN { n = 0 }
  /^== phase / { name[n] = $3; at[n] = $4; cpu[n] = $5; n++ }
  /Test +#[0-9]+: / {
    for (i = 1; i <= NF; i++) if ($i == "sec") secs = $(i - 1)
    if ($0 ~ /Test +#[0-9]+: fuzz\./) { fuzz += secs; nfuzz++ } else { tests += secs; ntests++ }
  }
  END {
    # A failed run has no end marker: its last phase ends with the script.
    if (n > 0 && name[n - 1] != "end") { name[n] = "end"; at[n] = finished; cpu[n] = cpu[n - 1]; n++ }
    printf "%-10s %9s %9s\n", "phase", "wall s", "CPU s"
    printf "%-10s %9.1f\n", "clone", cloned - clone
    for (i = 0; i + 1 < n; i++) {
      d[name[i]] = at[i + 1] - at[i]
      printf "%-10s %9.1f %9.1f\n", name[i], d[name[i]], cpu[i + 1] - cpu[i]
    }
    if (n > 1) {
      total = at[n - 1] - at[0]
      printf "%-10s %9.1f %9.1f  (%.1f min wall; CPU / %d cores = %.1f min)\n", "total", total,
        cpu[n - 1] - cpu[0], total / 60, cpus, (cpu[n - 1] - cpu[0]) / cpus / 60
    }
    if (nfuzz + ntests > 0)
      printf "test phase, one CTest run: %d fuzz targets took %.0f s, %d test runs %.0f s (summed)\n", nfuzz, fuzz, ntests, tests
    if (lines > 0 && ("build" in d) && ("test" in d))
      printf "per 1000 lines of C++ (%d lines): build %.2f s, test %.2f s wall\n", lines, d["build"] * 1000 / lines, d["test"] * 1000 / lines
  }' "$log"
if ((status != 0)); then
  echo "build.sh test failed (exit $status); the last lines of its output:"
  tail -n 30 "$log"
  # The clone goes, its output stays: a failed case may not happen again.
  saved=${TMPDIR:-/tmp}/zv-ci-time-$(git -C "$work/src" rev-parse --short HEAD)-$(date +%s).log
  cp "$log" "$saved"
  echo "the cases that failed (the whole output is in $saved):"
  grep -F '[  FAILED  ]' "$log" | sort -u || true
fi
exit $status
