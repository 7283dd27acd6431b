#!/usr/bin/env bash
# Installs the dependencies, builds and runs every test.
#   TEST_EXCLUDE_LABELS=REGEX  leaves out the tests of those ctest labels (CI's sanitizer runs)
#   TEST_JOBS=N                tests side by side (default: the cores there are)
#   SKIP_BUILD=1               runs the tests of a build that is already there
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${SKIP_BUILD:-}" ]; then
  ./scripts/install-deps.sh
  ./scripts/build.sh "$@"
fi
export QT_QPA_PLATFORM=offscreen
exclude=()
[ -n "${TEST_EXCLUDE_LABELS:-}" ] && exclude=(-LE "$TEST_EXCLUDE_LABELS")
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure -j "${TEST_JOBS:-$(nproc)}" --timeout 600 \
  "${exclude[@]}"
