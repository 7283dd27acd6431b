#!/usr/bin/env bash
# The main job without hardware and without a display: a simulated inverter with its DSP
# bootloader on a pseudo-terminal stands behind COM1, a made-up dsp.hex is programmed into
# it by kestrune-cli with its live progress, then the same inverter, running again, answers
# the service commands (status poll, set-clock, standby over Modbus), and the simulator
# says at the end whether the device holds exactly that image (the exit status is not 0
# when it does not, nor when a service command fails).
#
#   scripts/run-demo.sh            the headless run (called by scripts/demo.sh)
#   scripts/run-demo.sh --dialog   the same simulator behind the kestrune dialog instead
#
# DEMO_DATA_LINES sets the image's size (default 300 lines: about ten seconds at the pace
# of a 19200-baud line).
set -euo pipefail
cd "$(dirname "$0")/.."
BIN="${BUILD_DIR:-build}/bin"
DATA_LINES="${DEMO_DATA_LINES:-300}"
mode="headless"
case "${1:-}" in
    "") ;;
    --dialog) mode="dialog" ;;
    *) echo "usage: $0 [--dialog]" >&2; exit 2 ;;
esac

tools=(inverter-sim kestrune-demo-images kestrune-cli)
[ "$mode" = dialog ] && tools+=(kestrune)
for tool in "${tools[@]}"; do
    if [ ! -x "$BIN/$tool" ]; then
        echo "demo: $BIN/$tool is missing; build first (scripts/build.sh)" >&2
        exit 1
    fi
done
if [ "$mode" = dialog ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "demo: no display here (neither DISPLAY nor WAYLAND_DISPLAY is set) for the dialog;" >&2
    echo "demo: scripts/run-demo.sh without --dialog runs the same job in the terminal." >&2
    exit 1
fi

demo="$(mktemp -d "${TMPDIR:-/tmp}/kestrune-demo.XXXXXX")"
sim_pid=""
cleanup() {
    exec 3>&- 2>/dev/null || true
    if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
        kill -TERM "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
    rm -rf "$demo"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

"$BIN/kestrune-demo-images" "$demo" "$DATA_LINES"

# The simulator runs until its standard input ends: a pipe that this script holds, so the
# simulator goes when the demo goes, however the script ends. At the end of its input it
# gives its verdict on what the device holds.
mkfifo "$demo/sim-in"
"$BIN/inverter-sim" --bootloader dsp --wire --image "$demo/dsp.hex" \
    <"$demo/sim-in" >"$demo/sim-out" 2>"$demo/sim-err" &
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
    echo "demo: the simulator did not start:" >&2
    cat "$demo/sim-err" >&2 || true
    exit 1
fi

echo "demo: simulated inverter on $pty, shown to the flasher as COM1."
echo "demo: a made-up dsp.hex of $DATA_LINES data lines in $demo."
status=0
if [ "$mode" = dialog ]; then
    # The dialog finds its images beside itself, so a copy runs from the demo folder.
    cp "$BIN/kestrune" "$demo/kestrune"
    echo "demo: click \"Update DSP\" and watch the run; \"Exit\" ends the demo."
    SERIAL_COM_MAP="COM1=$pty" "$demo/kestrune" || status=$?
else
    echo "demo: kestrune-cli dsp --port COM1 --image $demo/dsp.hex"
    echo
    SERIAL_COM_MAP="COM1=$pty" "$BIN/kestrune-cli" dsp --port COM1 --image "$demo/dsp.hex" ||
        status=$?
    echo
fi

# The flash closed with "SV": the inverter runs its firmware again, at 2400 baud, and its
# service side answers on the same line.
service_failed=""
for command in "status --port COM1 --passes 3" "set-clock --port COM1" "standby --port COM1 --yes"; do
    echo "demo: kestrune-cli $command"
    if [ "${command%% *}" = standby ]; then
        echo "demo: (about 15 s: the inverter's settling time and the wait for the command word's echo)"
    fi
    # shellcheck disable=SC2086 # the command's words are meant to split
    SERIAL_COM_MAP="COM1=$pty" "$BIN/kestrune-cli" $command ||
        service_failed="$service_failed ${command%% *}"
    echo
done

# Ending its input asks the simulator for its verdict.
exec 3>&-
sim_status=0
wait "$sim_pid" || sim_status=$?
sim_pid=""
grep -h "^inverter-sim: " "$demo/sim-err" || true
if [ "$sim_status" -ne 0 ]; then
    echo "demo: the device does not hold the image." >&2
    exit 1
fi
if [ -n "$service_failed" ]; then
    echo "demo: failed:$service_failed." >&2
    exit 1
fi
if [ "$mode" = headless ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
    echo "demo: to watch the same run in the dialog: scripts/run-demo.sh --dialog"
fi
exit "$status"
