#!/usr/bin/env bash
# Benchmark of hexbin against srec_cat and objcopy on a file that fills the whole 256 K byte
# window (16-byte records), in Intel and in Motorola form. Prints the median wall time of
# each tool, its ratio to hexbin's, and the peak resident size of each.
#
#   bench/hexbin/run.sh            (BUILD_DIR=build by default, REPEATS=21)
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${BUILD_DIR:-build}
REPEATS=${REPEATS:-21}

if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$BUILD_DIR" --target hexbin hexbin-bench-input hexbin-bench-time -j "$(nproc)" >/dev/null
bin=$(cd "$BUILD_DIR/bin" && pwd)
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$BUILD_DIR/CMakeCache.txt")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$bin/hexbin-bench-input" intel window.hex
"$bin/hexbin-bench-input" motorola window.s28

have() { command -v "$1" >/dev/null 2>&1; }

# measure NAME COMMAND...: prints "NAME median_ms peak_kb"
measure() {
  local name=$1; shift
  local result
  result=$("$bin/hexbin-bench-time" "$REPEATS" "$@")
  local median rss
  median=$(sed -n 's/.*median_ms=\([0-9.]*\).*/\1/p' <<<"$result")
  rss=$(sed -n 's/.*max_rss_kb=\([0-9]*\).*/\1/p' <<<"$result")
  echo "$name $median $rss"
}

report() {
  local form=$1 file=$2 size=$3; shift 3
  echo
  echo "$form: $file ($size bytes) -> 262144 bytes, $REPEATS runs each (hexbin: $build_type build)"
  printf '  %-10s %12s %14s %14s\n' tool "median ms" "x hexbin time" "peak RSS kB"
  local base="" baseRss=""
  while read -r name median rss; do
    [ -z "$base" ] && base=$median baseRss=$rss
    printf '  %-10s %12s %14s %14s\n' "$name" "$median" \
      "$(awk -v a="$median" -v b="$base" 'BEGIN { printf "%.2f", a / b }')" "$rss"
    # Rows for bench/run: hexbin's figure over the peer's.
    if [ "$name" != hexbin ]; then
      local key
      key=hexbin-$(tr '[:upper:]' '[:lower:]' <<<"$form")-$name
      printf 'BENCH %s-time %s hexbin %s ms, %s %s ms\n' "$key" \
        "$(awk -v a="$base" -v b="$median" 'BEGIN { printf "%.2f", a / b }')" "$base" "$name" "$median"
      printf 'BENCH %s-memory %s hexbin %s kB, %s %s kB peak\n' "$key" \
        "$(awk -v a="$baseRss" -v b="$rss" 'BEGIN { printf "%.2f", a / b }')" "$baseRss" "$name" "$rss"
    fi
  done
}

for form in Intel Motorola; do
  if [ "$form" = Intel ]; then
    file=window.hex letter=I srec_in=-Intel objcopy_in=ihex
  else
    file=window.s28 letter=M srec_in=-Motorola objcopy_in=srec
  fi
  # The tools must agree on the bytes before their times mean anything.
  "$bin/hexbin" "$file" hexbin.bin "$letter" 0 >/dev/null
  [ "$(stat -c %s hexbin.bin)" -eq 262144 ] || { echo "hexbin output has the wrong size" >&2; exit 1; }
  {
    measure hexbin "$bin/hexbin" "$file" hexbin.bin "$letter" 0
    if have srec_cat; then
      srec_cat "$file" "$srec_in" -o srec.bin -Binary
      cmp -s hexbin.bin srec.bin || { echo "srec_cat disagrees on $file" >&2; exit 1; }
      measure srec_cat srec_cat "$file" "$srec_in" -o srec.bin -Binary
    fi
    if have objcopy; then
      objcopy -I "$objcopy_in" -O binary "$file" objcopy.bin
      cmp -s hexbin.bin objcopy.bin || { echo "objcopy disagrees on $file" >&2; exit 1; }
      measure objcopy objcopy -I "$objcopy_in" -O binary "$file" objcopy.bin
    fi
  } | report "$form" "$file" "$(stat -c %s "$file")"
done
have srec_cat || echo "(srec_cat not installed: package srecord)"
have objcopy || echo "(objcopy not installed: package binutils)"
