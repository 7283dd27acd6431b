#!/bin/bash
# The Windows programs under Wine against the Linux simulator, each case beside the same
# case run by the Linux build: same exit status, same output (device and image paths and
# times aside), same verdict of the simulator on what the device holds.
#
#   scripts/windows-test.sh [LINUX_BUILD [WINDOWS_BUILD]]   (defaults build/ and build-win/;
#                                                            KEEP_WORK=1 keeps the runs' files)
#
# The Linux build must be there (inverter-sim, kestrune-demo-images and the programs); the
# Windows build is made here (scripts/build-windows.sh). Wine runs in a prefix of its own
# inside the Windows build, with every COM port it could show to the programs mapped
# explicitly (scripts/wine-com-ports.sh): never the host's own /dev/ttyS0.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
linux=$(cd "${1:-$here/build}" && pwd)/bin
winbuild=${2:-$here/build-win}

for tool in inverter-sim kestrune-demo-images hexbin kestrune-cli vexa-upgrader-cli kestrune-station-cli; do
    if [ ! -x "$linux/$tool" ]; then
        echo "windows-test: $linux/$tool is missing: build the Linux tree first" >&2
        exit 2
    fi
done
JOBS=${JOBS:-2} "$here/scripts/build-windows.sh" "$winbuild" package >/dev/null || exit 2
win=$(cd "$winbuild" && pwd)/bin

work=$(mktemp -d /tmp/windows-test.XXXXXX)
export WINEPREFIX=$(cd "$winbuild" && pwd)/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
sims=()
cleanup() {
    for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null; done
    wineserver -k 2>/dev/null
    if [ -n "${KEEP_WORK:-}" ]; then echo "windows-test: the runs are in $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

failures=0
passes=0
fail() {
    echo "FAIL $1" >&2
    [ -n "${2:-}" ] && sed 's/^/    /' "$2" >&2
    failures=$((failures + 1))
}
pass() {
    echo "ok   $1"
    passes=$((passes + 1))
}

# --- Wine, with the COM ports mapped -------------------------------------------------------
. "$here/scripts/wine-com-ports.sh"
wine_path() { winepath -w "$1" 2>/dev/null; }

# --- Simulators ------------------------------------------------------------------------------
# start_sim NAME ARGS...: a simulator whose pty $work/NAME.pty names; its verdict goes to
# $work/NAME.err when it is stopped.
start_sim() {
    local name=$1
    shift
    "$linux/inverter-sim" --ignore-stdin "$@" >"$work/$name.out" 2>"$work/$name.err" &
    sims+=($!)
    echo $! >"$work/$name.pid"
    for _ in $(seq 1 100); do
        if [ -s "$work/$name.out" ]; then
            head -1 "$work/$name.out" >"$work/$name.pty"
            return 0
        fi
        sleep 0.05
    done
    echo "windows-test: inverter-sim $* did not start" >&2
    cat "$work/$name.err" >&2
    exit 2
}
stop_sim() {
    local pid
    pid=$(cat "$work/$1.pid")
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    grep -h '^inverter-sim: ' "$work/$1.err" | sort
}

# What differs between the two builds for the same run, and nothing else (the progress
# records are samples of the clock: how many there are depends on the moment).
normalize() {
    sed -E -e "s#$(printf '%s' "$2" | sed 's/[.[\*^$\\]/\\&/g')#<dev>#g" \
        -e 's#(\\)+\.(\\)+COM[0-9]+#<dev>#g' -e '/"type":"progress"/d' \
        -e "s#$(printf '%s' "$work" | sed 's/[.[\*^$\\]/\\&/g')#<work>#g" \
        -e 's#Z:(\\[^ ,"]*)+#<winpath>#g' -e 's#<work>(/[^ ,"]*)+#<winpath>#g' \
        -e 's/[0-9]+ ?ms/#ms/g' -e 's/[0-9.]+ s\)/# s)/g' -e 's/"(started|ended)":"[^"]*"/"\1":"<time>"/g' \
        -e 's/"seconds":[0-9.]+/"seconds":#/g' -e 's/"([a-z_]*_ms)":[0-9]+/"\1":#/g' -e 's/[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]+Z/<time>/g' \
        -e 's/^(Date|Time|Clock).*$/\1 <now>/' "$1"
}

# run_case NAME "SIM ARGS" PROGRAM ARGS...: the program against a simulator on COM5, once
# from Linux and once under Wine. {image} in ARGS stands for the image ($work/images/...).
run_case() {
    local name=$1 simargs=$2 program=$3
    shift 3
    local linux_args=() wine_args=() arg
    for arg in "$@"; do
        if [[ $arg == @* ]]; then
            linux_args+=("$work/images/${arg#@}")
            wine_args+=("$(wine_path "$work/images/${arg#@}")")
        else
            linux_args+=("$arg")
            wine_args+=("$arg")
        fi
    done
    # shellcheck disable=SC2086
    start_sim "$name-linux" $simargs
    # shellcheck disable=SC2086
    start_sim "$name-wine" $simargs
    ln -sfn "$(cat "$work/$name-wine.pty")" "$work/com5"
    SERIAL_COM_MAP="COM5=$(cat "$work/$name-linux.pty")" \
        "$linux/$program" "${linux_args[@]}" </dev/null >"$work/$name.linux.out" 2>"$work/$name.linux.errout" &
    local linux_pid=$!
    wine "$win/$program.exe" "${wine_args[@]}" </dev/null >"$work/$name.wine.out" 2>"$work/$name.wine.errout"
    local wine_status=$?
    wait "$linux_pid"
    local linux_status=$?
    stop_sim "$name-linux" >"$work/$name.linux.verdict"
    stop_sim "$name-wine" >"$work/$name.wine.verdict"
    compare "$name" "$linux_status" "$wine_status"
}

compare() {
    local name=$1 linux_status=$2 wine_status=$3
    for side in linux wine; do
        local dev
        dev=$(cat "$work/$name-$side.pty" 2>/dev/null || echo none)
        { normalize "$work/$name.$side.out" "$dev" | ${SORT_LINES:-cat}; echo "--- stderr"; normalize "$work/$name.$side.errout" "$dev";
          echo "--- verdict"; cat "$work/$name.$side.verdict" 2>/dev/null; } >"$work/$name.$side.seen"
    done
    if [ "$linux_status" != "$wine_status" ]; then
        echo "exit status: Linux $linux_status, Wine $wine_status" >"$work/$name.diff"
        cat "$work/$name.wine.seen" >>"$work/$name.diff"
        fail "$name" "$work/$name.diff"
    elif ! diff -u "$work/$name.linux.seen" "$work/$name.wine.seen" >"$work/$name.diff"; then
        fail "$name (exit $wine_status on both)" "$work/$name.diff"
    else
        pass "$name (exit $wine_status on both)"
    fi
}

# --- Images ------------------------------------------------------------------------------
mkdir -p "$work/images" "$work/hexbin"
"$linux/kestrune-demo-images" "$work/images" 120
python3 - "$work/images" <<'PY'
import sys
def rec(kind, addr, data, width):
    body = bytes([len(data) + width + 1]) + addr.to_bytes(width, "big") + data
    return "S%d%s%02X" % (kind, body.hex().upper(), 0xFF - (sum(body) & 0xFF))
lines = [rec(0, 0, b"windows-test", 2)]
lines += [rec(2, 0x14000 + 16 * i, bytes((i * 7 + k) & 0xFF for k in range(16)), 3) for i in range(40)]
lines.append(rec(8, 0x14000, b"", 3))
for name in ("fw.s28", "mcu_new.mot", "mcu_old.mot"):
    open(sys.argv[1] + "/" + name, "w", newline="\r\n").write("\n".join(lines) + "\n")
PY

# The dialogs' virtual screen, named before Wine starts: Wine's desktop process takes the
# display of the program that starts the wineserver.
xvfb_display=""
if command -v Xvfb >/dev/null; then
    Xvfb -displayfd 3 -screen 0 1024x768x24 3>"$work/xvfb.display" >/dev/null 2>&1 &
    sims+=($!)
    for _ in $(seq 1 100); do
        [ -s "$work/xvfb.display" ] && break
        sleep 0.05
    done
    xvfb_display=:$(cat "$work/xvfb.display")
    export DISPLAY=$xvfb_display
fi
wine_map_ports || exit 2

# --- hexbin: the same bytes from both builds -------------------------------------------------
# (its console texts end their lines in CR LF on Windows, as a console program there does)
cp "$work/images/dsp.hex" "$work/images/mcu.hex" "$work/images/fw.s28" "$work/hexbin/"
printf ':020000040001F9\r\n:10000000000102030405060708090A0B0C0D0E0F78\r\n:00000001FF\r\n\x1a' >"$work/hexbin/crlf.hex"
hexbin_case() {
    local name=$1 input=$2 format=$3 address=$4
    (cd "$work/hexbin" && "$linux/hexbin" "$input" "$name.linux.bin" "$format" "$address" >"$name.linux.out" 2>&1)
    local linux_status=$?
    (cd "$work/hexbin" && wine "$win/hexbin.exe" "$input" "$name.wine.bin" "$format" "$address" </dev/null >"$name.wine.out" 2>&1)
    local wine_status=$?
    if [ "$linux_status" != "$wine_status" ]; then
        fail "hexbin $name: exit status Linux $linux_status, Wine $wine_status" "$work/hexbin/$name.wine.out"
    elif ! cmp -s "$work/hexbin/$name.linux.bin" "$work/hexbin/$name.wine.bin" 2>/dev/null &&
        [ -e "$work/hexbin/$name.linux.bin" ]; then
        fail "hexbin $name: the outputs differ"
    elif ! diff <(sed "s/$name.linux.bin/OUT/g" "$work/hexbin/$name.linux.out") \
        <(tr -d '\r' <"$work/hexbin/$name.wine.out" | sed "s/$name.wine.bin/OUT/g") >"$work/hexbin/$name.diff"; then
        fail "hexbin $name: the texts differ" "$work/hexbin/$name.diff"
    else
        pass "hexbin $name (exit $wine_status on both)"
    fi
}
hexbin_case dsp dsp.hex I 0000
hexbin_case mcu mcu.hex I 0000
hexbin_case fw fw.s28 M 00014000
hexbin_case crlf crlf.hex I 0000
hexbin_case wrong-format dsp.hex M 00000000
hexbin_case missing none.hex I 0000
# The input named again in other letters is the same file on Windows: refused, and kept.
cp "$work/hexbin/dsp.hex" "$work/hexbin/prog.hex"
(cd "$work/hexbin" && wine "$win/hexbin.exe" prog.hex PROG.HEX I 0000 </dev/null >same.out 2>&1)
same_status=$?
if [ "$same_status" = 1 ] && cmp -s "$work/hexbin/prog.hex" "$work/hexbin/dsp.hex"; then
    pass "hexbin prog.hex PROG.HEX: refused (exit 1), the input kept"
else
    fail "hexbin prog.hex PROG.HEX: exit $same_status, input $(wc -c <"$work/hexbin/prog.hex") bytes" "$work/hexbin/same.out"
fi

# --- kestrune-cli: every job, and the faults -------------------------------------------------
run_case kestrune-dsp "--bootloader dsp --image $work/images/dsp.hex" kestrune-cli dsp --port COM5 --image @dsp.hex
run_case kestrune-dsp-paced "--bootloader dsp --wire --image $work/images/dsp.hex" kestrune-cli dsp --port COM5 --image @dsp.hex --baud 38400 --json
run_case kestrune-mcu "--bootloader mcu --image $work/images/mcu.hex" kestrune-cli mcu --port COM5 --image @mcu.hex
run_case kestrune-module "--bootloader module --image $work/images/fw.s28" kestrune-cli module --port COM5 --image @fw.s28 --baud 9600
run_case kestrune-version "" kestrune-cli version --port COM5
run_case kestrune-status "" kestrune-cli status --port COM5 --passes 3
run_case kestrune-set-clock "" kestrune-cli set-clock --port COM5
run_case kestrune-standby "" kestrune-cli standby --port COM5 --yes
run_case kestrune-silent "--silent" kestrune-cli dsp --port COM5 --image @dsp.hex
run_case kestrune-unplugged "--bootloader dsp --hangup-after 40" kestrune-cli dsp --port COM5 --image @dsp.hex
run_case kestrune-resumed "--bootloader dsp --resume-at 60 --image $work/images/dsp.hex" kestrune-cli dsp --port COM5 --image @dsp.hex
run_case kestrune-refused-line "--bootloader dsp --drop-ack 30" kestrune-cli dsp --port COM5 --image @dsp.hex
run_case kestrune-noise "--bootloader dsp --noise --image $work/images/dsp.hex" kestrune-cli dsp --port COM5 --image @dsp.hex
run_case kestrune-check "" kestrune-cli check dsp --image @dsp.hex

# list-ports sees the simulator on COM5 and nothing else: the other COM ports lead to
# /dev/null or nowhere, and the host's own /dev/ttyS0 is beyond COM29, where no program looks.
start_sim list-ports
ln -sfn "$(cat "$work/list-ports.pty")" "$work/com5"
wine "$win/kestrune-cli.exe" list-ports </dev/null >"$work/list-ports.out" 2>&1
list_status=$?
stop_sim list-ports >/dev/null
if [ "$list_status" = 0 ] && [ "$(tr -d '\r' <"$work/list-ports.out")" = 'COM5   \\.\COM5: available' ]; then
    pass "kestrune-cli list-ports: COM5 alone, available"
else
    fail "kestrune-cli list-ports: exit $list_status" "$work/list-ports.out"
fi

# --- vexa-upgrader-cli: the main unit announces to a host without an exclusive hold --------
run_case unit-dsp "--device main-unit --unheld --image $work/images/dsp.hex" vexa-upgrader-cli dsp --port COM5 --image @dsp.hex --yes
run_case unit-mcu-numbered "--device main-unit --unheld --mcu numbered --image $work/images/mcu_new.mot" vexa-upgrader-cli mcu --port COM5 --image-new @mcu_new.mot --image-old @mcu_old.mot --yes
run_case unit-mcu-legacy "--device main-unit --unheld --mcu legacy --image $work/images/mcu_old.mot" vexa-upgrader-cli mcu --port COM5 --protocol legacy --image-old @mcu_old.mot --yes
run_case unit-legacy-refused-block "--device main-unit --unheld --mcu legacy --reject 5" vexa-upgrader-cli mcu --port COM5 --protocol legacy --image-old @mcu_old.mot --yes
run_case unit-unplugged "--device main-unit --unheld --hangup-after 40" vexa-upgrader-cli dsp --port COM5 --image @dsp.hex --yes
run_case unit-noise "--device main-unit --unheld --noise --image $work/images/dsp.hex" vexa-upgrader-cli dsp --port COM5 --image @dsp.hex --yes

# --- kestrune-station-cli: three lanes at once --------------------------------------------
station_case() {
    local name=$1 job=$2 simargs=$3
    shift 3
    local map="" ports=() n
    for n in 5 6 7; do
        # shellcheck disable=SC2086
        start_sim "$name-linux-$n" $simargs
        # shellcheck disable=SC2086
        start_sim "$name-wine-$n" $simargs
        ln -sfn "$(cat "$work/$name-wine-$n.pty")" "$work/com$n"
        map="$map${map:+,}COM$n=$(cat "$work/$name-linux-$n.pty")"
        ports+=(--port "COM$n")
    done
    SERIAL_COM_MAP=$map "$linux/kestrune-station-cli" "$job" "${ports[@]}" --image "$work/images/dsp.hex" "$@" \
        </dev/null >"$work/$name.linux.raw" 2>"$work/$name.linux.errout" &
    local linux_pid=$!
    wine "$win/kestrune-station-cli.exe" "$job" "${ports[@]}" --image "$(wine_path "$work/images/dsp.hex")" "$@" \
        </dev/null >"$work/$name.wine.raw" 2>"$work/$name.wine.errout"
    local wine_status=$?
    wait "$linux_pid"
    local linux_status=$?
    for side in linux wine; do
        # Not in a pipeline: a subshell could not wait for the simulators to give their verdicts.
        for n in 5 6 7; do stop_sim "$name-$side-$n"; done >"$work/$name.$side.verdicts"
        sort "$work/$name.$side.verdicts" >"$work/$name.$side.verdict"
        sed -E -e 's#/dev/pts/[0-9]+#<dev>#g' -e 's/[0-9]{2}:[0-9]{2}/##:##/g' "$work/$name.$side.raw" \
            >"$work/$name.$side.out"
    done
    # The lanes run at once: their lines interleave differently from run to run.
    SORT_LINES=sort compare "$name" "$linux_status" "$wine_status"
}
station_case station-inverter-dsp inverter-dsp "--bootloader dsp --image $work/images/dsp.hex" --yes
station_case station-unit-dsp unit-dsp "--device main-unit --unheld --image $work/images/dsp.hex" --yes

# --- Ctrl-C: the run stops, the port is closed, exit status 130 ------------------------------
interrupt_case() {
    local name=$1
    start_sim "$name-linux" --bootloader dsp --wire
    start_sim "$name-wine" --bootloader dsp --wire
    ln -sfn "$(cat "$work/$name-wine.pty")" "$work/com5"
    SERIAL_COM_MAP="COM5=$(cat "$work/$name-linux.pty")" "$linux/kestrune-cli" dsp --port COM5 \
        --image "$work/images/dsp.hex" </dev/null >"$work/$name.linux.out" 2>"$work/$name.linux.errout" &
    local linux_pid=$!
    wine "$win/kestrune-cli.exe" dsp --port COM5 --image "$(wine_path "$work/images/dsp.hex")" \
        </dev/null >"$work/$name.wine.out" 2>"$work/$name.wine.errout" &
    local wine_pid=$!
    for side in linux wine; do
        for _ in $(seq 1 200); do
            grep -q '^Program flash' "$work/$name.$side.out" 2>/dev/null && break
            sleep 0.05
        done
    done
    # Wine hands a SIGINT to the program as the console's Ctrl-C.
    kill -INT "$linux_pid" "$wine_pid"
    wait "$linux_pid"
    local linux_status=$?
    wait "$wine_pid"
    local wine_status=$?
    stop_sim "$name-linux" >/dev/null
    stop_sim "$name-wine" >/dev/null
    for side in linux wine; do
        grep '^Result: ' "$work/$name.$side.out" | sed -E 's/ \(.*//' >"$work/$name.$side.result"
    done
    if [ "$linux_status" = 130 ] && [ "$wine_status" = 130 ] &&
        cmp -s "$work/$name.linux.result" "$work/$name.wine.result"; then
        pass "$name (exit 130 on both, $(cat "$work/$name.wine.result"))"
    else
        fail "$name: exit Linux $linux_status, Wine $wine_status" "$work/$name.wine.out"
    fi
}
interrupt_case ctrl-c

# --- The dialogs, on a virtual screen ---------------------------------------------------------
# Each dialog opens with its template's controls at their places (dialog-probe reads the
# window's own controls and maps the template by the font it names), opens its about box on
# F1, and closes on Exit.
dialog_case() {
    local program=$1 ids=$2
    shift 2
    local probe="$win/dialog-probe.exe"
    start_sim "dialog-$program" "$@"
    ln -sfn "$(cat "$work/dialog-$program.pty")" "$work/com5"
    wine "$win/$program.exe" </dev/null >"$work/dialog-$program.out" 2>&1 &
    local pid=$!
    {
        wine "$probe" "$program" check &&
            wine "$probe" "$program" shot "$(wine_path "$work/$program.bmp")" &&
            wine "$probe" "$program" about &&
            wine "$probe" "$program" click 2 &&
            wine "$probe" "$program" gone
    } </dev/null >"$work/dialog-$program.probe" 2>&1
    local probe_status=$?
    wait "$pid"
    local status=$?
    stop_sim "dialog-$program" >/dev/null
    # The screenshots for the README (docs/*-windows-screenshot.png) are made here.
    mkdir -p "$winbuild/screenshots"
    python3 "$here/scripts/bmp-to-png.py" "$work/$program.bmp" "$winbuild/screenshots/$program-windows-screenshot.png" 2>/dev/null
    if [ "$probe_status" = 0 ] && [ "$status" = 0 ] &&
        grep -qx "$ids controls checked" <(tr -d '\r' <"$work/dialog-$program.probe"); then
        pass "$program dialog: $ids controls at the template's places, about box, Exit ($(tr -d '\r' <"$work/dialog-$program.probe" | grep '^font'))"
    else
        fail "$program dialog: probe $probe_status, exit $status" "$work/dialog-$program.probe"
    fi
}
if [ -n "$xvfb_display" ]; then
    dialog_case kestrune 26
    dialog_case vexa-upgrader 20 --device main-unit
else
    fail "dialogs: no Xvfb to show them on"
fi

# --- The unit tests that need no pseudo-terminal, under Wine --------------------------------
if (cd "$winbuild" && ctest -j "${JOBS:-2}" --timeout 120 >"$work/ctest.out" 2>&1); then
    pass "unit tests under Wine ($(grep -o 'tests passed.*' "$work/ctest.out" | head -1 || true))"
else
    fail "unit tests under Wine" "$work/ctest.out"
fi

# --- The installer: the programs on the PATH, and off it again ------------------------------
installer=$(ls "$winbuild"/kestrune-tools-*-setup.exe)
environment='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'
wine "$installer" /S </dev/null >/dev/null 2>&1
wineserver -k
wine_start
wine cmd /c "kestrune-cli --version" </dev/null >"$work/installed.out" 2>&1
installed_bin="$WINEPREFIX/drive_c/Program Files/Kestrune tools/bin"
ls "$installed_bin" >"$work/installed-bin.out" 2>&1
wine "C:\\Program Files\\Kestrune tools\\uninstall.exe" /S </dev/null >/dev/null 2>&1
for _ in $(seq 1 50); do
    [ -e "$WINEPREFIX/drive_c/Program Files/Kestrune tools" ] || break
    sleep 0.1
done
wine reg query "$environment" /v Path </dev/null >"$work/path.out" 2>/dev/null
# The dialogs stay out of the package until they run jobs on Windows.
if tr -d '\r' <"$work/installed.out" | grep -qx 'kestrune-cli [0-9.]*' &&
    grep -qx 'kestrune-cli.exe' "$work/installed-bin.out" &&
    ! grep -qx 'kestrune.exe' "$work/installed-bin.out" &&
    ! grep -qx 'vexa-upgrader.exe' "$work/installed-bin.out" &&
    ! grep -qi 'Kestrune tools' "$work/path.out" && [ ! -e "$WINEPREFIX/drive_c/Program Files/Kestrune tools" ]; then
    pass "installer: the console programs on the PATH, no dialog yet, and gone with the uninstaller"
else
    cat "$work/installed-bin.out" >>"$work/installed.out"
    fail "installer" "$work/installed.out"
fi

echo "windows-test: $passes passed, $failures failed"
[ "$failures" = 0 ]
