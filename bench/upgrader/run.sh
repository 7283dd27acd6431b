#!/usr/bin/env bash
# vexa-upgrader's DSP data phase and ReadLine's waiting (see UpgraderBench.cpp). Arguments
# go to the program:
#
#   bench/upgrader/run.sh [lines] [pacedLines] [rounds]   (BUILD_DIR=build by default)
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${BUILD_DIR:-build}

if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$BUILD_DIR" --target upgrader_bench -j "$(nproc)" >/dev/null
echo "build type: $(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$BUILD_DIR/CMakeCache.txt")"
"$BUILD_DIR/bin/upgrader_bench" "$@"
