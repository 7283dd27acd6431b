#!/usr/bin/env bash
# A paced DSP run under Wine against the same run natively: kestrune-cli's DSP job, 600
# lines at 19200 baud on the simulator's paced wire. The ratio is native time / Wine time
# (1.0: Wine loses nothing; the goal is 0.98 or more). Needs the Windows build
# (scripts/build-windows.sh into build-win/, or WIN_BUILD_DIR); without it no row.
set -uo pipefail
cd "$(dirname "$0")/../.."
here=$(pwd)
linux=$here/${BUILD_DIR:-build}/bin
winbuild=$here/${WIN_BUILD_DIR:-build-win}
win=$winbuild/bin
[ -x "$win/kestrune-cli.exe" ] && [ -x "$linux/inverter-sim" ] && command -v wine >/dev/null || exit 0

work=$(mktemp -d /tmp/bench-windows.XXXXXX)
export WINEPREFIX=$winbuild/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
sim=""
trap '[ -n "$sim" ] && kill "$sim" 2>/dev/null; wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
. "$here/scripts/wine-com-ports.sh"
"$linux/kestrune-demo-images" "$work" 600
wine_map_ports || exit 1

# run SIDE: seconds of one paced run, from the program's start to its end.
run() {
    "$linux/inverter-sim" --ignore-stdin --bootloader dsp --wire >"$work/sim.out" 2>/dev/null &
    sim=$!
    for _ in $(seq 1 100); do [ -s "$work/sim.out" ] && break; sleep 0.05; done
    local pty
    pty=$(head -1 "$work/sim.out")
    ln -sfn "$pty" "$work/com5"
    local start end
    start=$(date +%s.%N)
    if [ "$1" = wine ]; then
        wine "$win/kestrune-cli.exe" dsp --port COM5 --image "$(winepath -w "$work/dsp.hex")" --quiet \
            </dev/null >"$work/out" 2>&1
    else
        SERIAL_COM_MAP="COM5=$pty" "$linux/kestrune-cli" dsp --port COM5 --image "$work/dsp.hex" --quiet \
            </dev/null >"$work/out" 2>&1
    fi
    local status=$?
    end=$(date +%s.%N)
    kill "$sim" 2>/dev/null
    wait "$sim" 2>/dev/null
    sim=""
    [ "$status" = 0 ] || return 1
    echo "$end - $start" | bc -l
}
native=$(run native) || exit 1
wined=$(run wine) || exit 1
ratio=$(echo "$native / $wined" | bc -l)
printf 'BENCH wine-paced-dsp %.3f native %.2f s, under Wine %.2f s (600 lines, 19200 baud, program start included)\n' \
    "$ratio" "$native" "$wined"
