#!/usr/bin/env bash
# Shows the flasher at work without hardware: a simulated inverter on a pseudo-terminal
# stands behind COM1, and a copy of the program sits in a folder of its own with made-up
# dsp.hex and mcu.hex beside it. Click "Update DSP" and watch a whole run; "Exit" (or the
# close box) ends the demo. Called by scripts/demo.sh after the installation and the build.
set -euo pipefail
cd "$(dirname "$0")/.."
BIN="${BUILD_DIR:-build}/bin"
DATA_LINES="${DEMO_DATA_LINES:-1200}"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run-demo: no display here (neither DISPLAY nor WAYLAND_DISPLAY is set), so the"
    echo "run-demo: kestrune dialog cannot be shown."
    if [ -x scripts/hexbin-example.sh ]; then
        echo "run-demo: showing the console converter instead (scripts/hexbin-example.sh)."
        exec scripts/hexbin-example.sh
    fi
    echo "run-demo: run scripts/run-demo.sh on a desktop to see the flasher."
    exit 0
fi

for tool in kestrune inverter-sim kestrune-demo-images; do
    if [ ! -x "$BIN/$tool" ]; then
        echo "run-demo: $BIN/$tool is missing; build first (scripts/build.sh)" >&2
        exit 1
    fi
done

demo="$(mktemp -d "${TMPDIR:-/tmp}/kestrune-demo.XXXXXX")"
sim_pid=""
cleanup() {
    exec 3>&-
    if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
        kill -TERM "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
    rm -rf "$demo"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The program finds its images beside itself, so it runs from the demo folder.
cp "$BIN/kestrune" "$demo/kestrune"
"$BIN/kestrune-demo-images" "$demo" "$DATA_LINES"

sim_args=()
sim_help="$("$BIN/inverter-sim" --help 2>&1 || true)"
if grep -q -- '--bootloader' <<<"$sim_help"; then
    sim_args+=(--bootloader dsp)
else
    echo "run-demo: this inverter-sim plays no bootloader; the run will end in \"connect fail\"." >&2
fi
# At the pace of a real line, so that the figures look like those of a real run.
if grep -q -- '--wire' <<<"$sim_help"; then
    sim_args+=(--wire)
fi

# The simulator runs until its standard input ends: it is a pipe that this script holds,
# so the simulator goes when the demo goes, however the script ends.
mkfifo "$demo/sim-in"
"$BIN/inverter-sim" "${sim_args[@]}" <"$demo/sim-in" >"$demo/sim-out" 2>"$demo/sim-err" &
sim_pid=$!
exec 3>"$demo/sim-in"

pty=""
for _ in $(seq 1 100); do
    if [ -s "$demo/sim-out" ] && IFS= read -r pty <"$demo/sim-out" && [ -n "$pty" ]; then
        break
    fi
    if ! kill -0 "$sim_pid" 2>/dev/null; then
        break
    fi
    sleep 0.1
done
if [ -z "$pty" ]; then
    echo "run-demo: the simulator did not start:" >&2
    cat "$demo/sim-err" >&2 || true
    exit 1
fi

echo "run-demo: simulated inverter on $pty, shown to the flasher as COM1."
echo "run-demo: images of $DATA_LINES data lines in $demo."
echo "run-demo: click \"Update DSP\" and watch the run; \"Exit\" ends the demo."
SERIAL_COM_MAP="COM1=$pty" "$demo/kestrune" || status=$?
echo "run-demo: the dialog has ended; stopping the simulator."
exit "${status:-0}"
