#!/usr/bin/env bash
# Four boards at once against one on 19200-baud wires, and the cost of the console output
# (see CliBench.cpp). Arguments go to the program:
#
#   bench/cli/run.sh [pacedLines] [unpacedLines] [rounds]   (BUILD_DIR=build by default)
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${BUILD_DIR:-build}
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$BUILD_DIR" --target cli_bench -j 6 >/dev/null
echo "build type: $(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$BUILD_DIR/CMakeCache.txt")"
"$BUILD_DIR/bin/cli_bench" "$@"
