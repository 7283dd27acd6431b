# Sourced by the scripts that run the Windows programs under Wine (scripts/windows-test.sh,
# bench/windows/run.sh). Needs WINEPREFIX and work (a folder of the caller's) set.
#
# wine_start: the wineserver, started here with its streams on /dev/null: one started by a
# program would inherit that program's descriptors and hold a pipe of the caller open.
# wine_map_ports: every COM port that Wine could show the programs mapped explicitly, COM5
# to COM8 to the links $work/com5 ... $work/com8 (point them at ptys with ln -sfn), the
# others to /dev/null: Wine would otherwise map the host's own /dev/ttyS0, and a test would
# write to a real line.
wine_start() {
    wineserver -p </dev/null >/dev/null 2>&1
    wine cmd /c exit </dev/null >/dev/null 2>&1
}
wine_map_ports() {
    local n target
    {
        printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\r\n'
        for n in $(seq 1 29); do
            if [ "$n" -ge 5 ] && [ "$n" -le 8 ]; then target=$work/com$n; else target=/dev/null; fi
            printf '"COM%d"="%s"\r\n' "$n" "$target"
        done
    } >"$work/ports.reg"
    wine_start
    wine regedit /S "$(winepath -w "$work/ports.reg")" </dev/null >/dev/null 2>&1
    wineserver -k
    wine_start
    for _ in $(seq 1 100); do
        [ "$(readlink "$WINEPREFIX/dosdevices/com5")" = "$work/com5" ] && return 0
        sleep 0.1
    done
    echo "Wine did not take the COM map" >&2
    return 1
}
