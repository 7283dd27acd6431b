#!/usr/bin/env bash
# Converts a small sample Intel hex file with build/bin/hexbin (all four arguments given,
# so nothing is asked) and shows what came out.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
hexbin="$BUILD_DIR/bin/hexbin"
if [ ! -x "$hexbin" ]; then
  [ -f "$BUILD_DIR/CMakeCache.txt" ] || cmake -S . -B "$BUILD_DIR" >/dev/null
  cmake --build "$BUILD_DIR" --target hexbin -j "$(nproc)" >/dev/null
fi
hexbin=$(cd "$(dirname "$hexbin")" && pwd)/hexbin

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Two records at the start, a gap of zeros, one record at 1000:0020 (segment 1000, physical
# 0x10020 with CODE segment 0000), a record of type 04 that the converter passes over, and
# the end record.
cat >sample.hex <<'HEX'
:100000000102030405060708090A0B0C0D0E0F1068
:0800100048455842494E2121E8
:020000021000EC
:04002000DEADBEEFA4
:020000040001F9
:00000001FF
HEX

echo "Sample input ($work/sample.hex):"
sed 's/^/    /' sample.hex
echo
echo "Running: hexbin sample.hex sample.bin I 0000"
status=0
"$hexbin" sample.hex sample.bin I 0000 || status=$?
echo "Exit status: $status"
[ "$status" -eq 0 ] || exit "$status"
echo
size=$(stat -c %s sample.bin)
printf 'sample.bin: %d bytes (0x%X)\n' "$size" "$size"
echo "First 32 bytes:"
od -A x -t x1z -N 32 sample.bin | sed 's/^/    /'
echo "Last 16 bytes:"
od -A x -t x1z -j $((size - 16)) sample.bin | sed 's/^/    /'
