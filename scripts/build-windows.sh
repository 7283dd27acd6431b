#!/bin/sh
# Builds the Windows console programs with Debian's MinGW-w64 into build-win/ (or $1):
# hexbin.exe, kestrune-cli.exe, vexa-upgrader-cli.exe, kestrune-station-cli.exe, the dialogs
# kestrune.exe and vexa-upgrader.exe, the tests
# that run under Wine, and with "package" as $2 the zip and the installer.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-win}
jobs=${JOBS:-6}
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$jobs"
if [ "${2:-}" = package ]; then
    cmake --build "$build" --target windows-package -j "$jobs"
fi
