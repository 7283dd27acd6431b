#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang and runs each for a bounded time from its
# seed corpus. Any finding (a crash, a sanitizer report, a broken invariant, an input that
# hangs for FUZZ_TIMEOUT seconds) fails the run; its input is kept in
# $FUZZ_BUILD_DIR/findings/ and `$FUZZ_BUILD_DIR/bin/<target> <file>` replays it.
#
#   scripts/fuzz.sh [target ...]     (all targets by default)
#   scripts/fuzz.sh --build          builds the targets, runs none
#   FUZZ_SECONDS=60   seconds per target
#   FUZZ_JOBS=nproc   targets run side by side
#   FUZZ_BUILD_DIR=build-fuzz
set -euo pipefail
cd "$(dirname "$0")/.."
FUZZ_SECONDS=${FUZZ_SECONDS:-60}
FUZZ_TIMEOUT=${FUZZ_TIMEOUT:-10}
FUZZ_JOBS=${FUZZ_JOBS:-$(nproc)}
FUZZ_BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}

./scripts/install-deps.sh --fuzz
cmake -S . -B "$FUZZ_BUILD_DIR" -DCMAKE_CXX_COMPILER=clang++-14 -DFUZZ=ON \
  -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$FUZZ_BUILD_DIR" --target fuzz_all -j "$(nproc)"
[ "${1:-}" = "--build" ] && exit 0

bin=$FUZZ_BUILD_DIR/bin
if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for dir in fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi
findings=$FUZZ_BUILD_DIR/findings
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$findings"

# One target: the committed seeds stay as they are; what the run adds goes to a scratch copy.
run_target() {
  local target=$1 corpus=$work/$1
  mkdir -p "$corpus"
  cp fuzz/corpus/"$target"/* "$corpus"/ 2>/dev/null || true
  if "$bin/$target" -max_total_time="$FUZZ_SECONDS" -timeout="$FUZZ_TIMEOUT" -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings/$target-" "$corpus" >"$work/$target.log" 2>&1; then
    echo "fuzz $target: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$work/$target.log" | tail -1)"
  else
    echo "fuzz $target: FINDING (input kept in $findings/)"
    grep -v '^#\|^INFO\|^MS:\|^base unit' "$work/$target.log" | head -60
    return 1
  fi
}

passed=0
failed=0
running=0
for target in "${targets[@]}"; do
  [ -x "$bin/$target" ] || { echo "fuzz $target: no such target" >&2; exit 2; }
  run_target "$target" >"$work/$target.result" &
  running=$((running + 1))
  if [ "$running" -ge "$FUZZ_JOBS" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true
for target in "${targets[@]}"; do
  cat "$work/$target.result"
  if grep -q FINDING "$work/$target.result"; then failed=$((failed + 1)); else passed=$((passed + 1)); fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
