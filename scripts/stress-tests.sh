#!/usr/bin/env bash
# Runs chosen tests again and again on two cores that something else keeps busy, and says
# how many runs failed: a test that passes here every time is one a newcomer's machine and
# CI can rely on. Run it on every test a change adds or touches before landing.
#
#   scripts/stress-tests.sh [-n N] [-c CPUS] [-l burn|suite|none] [-j J] [-p P] REGEX [REGEX ...]
#     REGEX      a ctest -R expression; each is run N times (every test it matches, each time)
#     -n N       repetitions of each (default 100)
#     -c CPUS    the cores, as taskset takes them (default 0,1)
#     -l LOAD    burn: a CPU burner per core on the same cores (default);
#                suite: the rest of the suite, over and over, on the same cores;
#                none: no load beside the runs
#     -j J       runs of one expression side by side (default 1)
#     -p P       the tests of one run side by side, ctest -j (default 1; the whole suite:
#                scripts/stress-tests.sh -n 50 -p 2 .)
#   BUILD_DIR=build (built beforehand: scripts/build.sh)
#
# Exit status 0 when every run passed. The output of each failed run is kept in
# $BUILD_DIR/stress/ and named in the summary.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
runs=100
cpus=0,1
load=burn
jobs=1
parallel=1
usage() { sed -n '6,17p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
while getopts "n:c:l:j:p:h" opt; do
  case $opt in
    n) runs=$OPTARG ;;
    c) cpus=$OPTARG ;;
    l) load=$OPTARG ;;
    j) jobs=$OPTARG ;;
    p) parallel=$OPTARG ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[ $# -gt 0 ] || usage
[[ $runs =~ ^[1-9][0-9]*$ && $jobs =~ ^[1-9][0-9]*$ && $parallel =~ ^[1-9][0-9]*$ ]] || usage
case $load in burn | suite | none) ;; *) usage ;; esac
[ -f "$BUILD_DIR/CTestTestfile.cmake" ] || { echo "stress: no build in $BUILD_DIR (run scripts/build.sh)" >&2; exit 2; }
command -v taskset >/dev/null || { echo "stress: taskset is missing (util-linux)" >&2; exit 2; }

export QT_QPA_PLATFORM=offscreen
keep=$BUILD_DIR/stress
mkdir -p "$keep"
# Every background job in a process group of its own, so that the load and the runs under
# way end with the script, whichever way it ends.
set -m
loaders=()
pids=()
stop() {
  for pid in "${loaders[@]}" "${pids[@]}"; do kill -- "-$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap stop EXIT
trap 'exit 130' INT TERM HUP

ncpu=$(taskset -c "$cpus" nproc)
if [ "$load" = burn ]; then
  for _ in $(seq "$ncpu"); do
    taskset -c "$cpus" bash -c 'while :; do :; done' &
    loaders+=($!)
  done
elif [ "$load" = suite ]; then
  exclude=$(IFS='|'; echo "$*")
  taskset -c "$cpus" bash -c "while :; do ctest --test-dir '$BUILD_DIR' -j '$ncpu' -E '$exclude' \
    --timeout 600 >/dev/null 2>&1; done" &
  loaders+=($!)
fi

total_failed=0
summary=()
for regex in "$@"; do
  count=$(ctest --test-dir "$BUILD_DIR" -N -R "$regex" | sed -n 's/^Total Tests: //p')
  if [ "${count:-0}" -eq 0 ]; then
    echo "stress: no test matches '$regex'" >&2
    exit 2
  fi
  failed=0
  done_runs=0
  run_one() {
    local n=$1 log
    log=$(mktemp "$keep/run.XXXXXX")
    if taskset -c "$cpus" ctest --test-dir "$BUILD_DIR" -R "$regex" -j "$parallel" \
      --output-on-failure --timeout 600 >"$log" 2>&1; then
      rm -f "$log"
    else
      mv "$log" "$keep/$(echo "$regex" | tr -c 'A-Za-z0-9_.-' '_')-run$n.log"
      return 1
    fi
  }
  pids=()
  for n in $(seq "$runs"); do
    run_one "$n" &
    pids+=($!)
    if [ "${#pids[@]}" -ge "$jobs" ]; then
      wait "${pids[0]}" || failed=$((failed + 1))
      pids=("${pids[@]:1}")
      done_runs=$((done_runs + 1))
      echo "stress: $regex: $failed of $done_runs runs failed so far" >&2
    fi
  done
  for pid in "${pids[@]}"; do
    wait "$pid" || failed=$((failed + 1))
    done_runs=$((done_runs + 1))
    echo "stress: $regex: $failed of $done_runs runs failed so far" >&2
  done
  pids=()
  line="$regex ($count tests): $failed of $done_runs runs failed"
  echo "stress: $line"
  summary+=("$line")
  total_failed=$((total_failed + failed))
done
echo "stress: cores $cpus, load $load, $runs runs each"
for line in "${summary[@]}"; do echo "  $line"; done
[ "$total_failed" -eq 0 ] || { echo "stress: the failed runs' output is in $keep/"; exit 1; }
