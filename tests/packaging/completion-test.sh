#!/usr/bin/env bash
# completion-test.sh COMPLETION_FILE BIN_DIR
#
# The console front ends' bash completion, run by bash itself as it runs it at a Tab: the
# file is sourced, COMP_WORDS and COMP_CWORD are set as bash sets them (an "=" is a word
# of its own) and the function that the file registers for each program is called. The
# ports come from the programs' own list-ports, over COM names mapped to the simulator's
# pseudo-terminal. The commands and options offered are also held against each program's
# --help, so that a new option fails here until the completion offers it.
set -uo pipefail
completion_file=$1
bin_dir=$2
PATH=$bin_dir:$PATH

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A real serial device to list: the simulator's pty (it ends when its input closes).
coproc SIM { exec "$bin_dir/inverter-sim"; }
read -r pty <&"${SIM[0]}"
if [[ $pty != /dev/* ]]; then
    echo "FAIL the simulator gave no pty: $pty"
    exit 1
fi
# Every COM name away but three, so that no device of this machine shows up; COM25 is
# beyond vexa-upgrader-cli's COM0 to COM19.
map=""
for n in $(seq 0 29); do map+="COM$n=,"; done
export SERIAL_COM_MAP="${map}COM3=$pty,COM12=$pty,COM25=$pty"

# shellcheck source=/dev/null
source "$completion_file"

touch "$work/image.hex" "$work/imago.mot" "$work/serial0"
mkdir "$work/images"

failures=0
checks=0
# check "EXPECTED" WORD0 WORD1 ...: completes the last word; EXPECTED is the replies,
# sorted, joined by blanks.
check() {
    local expected=$1
    shift
    local function
    function=$(complete -p "${1##*/}" 2>/dev/null | sed -n 's/.*-F \([^ ]*\).*/\1/p')
    checks=$((checks + 1))
    if [[ -z $function ]]; then
        echo "FAIL no completion registered for ${1##*/}"
        failures=$((failures + 1))
        return
    fi
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    "$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | LC_ALL=C sort | xargs)
    if [[ $got != "$expected" ]]; then
        echo "FAIL [$*]: got \"$got\", expected \"$expected\""
        failures=$((failures + 1))
    fi
}

# Commands
check "check dsp list-ports mcu module set-clock standby status version" kestrune-cli ""
check "set-clock standby status" kestrune-cli s
check "check dsp list-ports mcu" vexa-upgrader-cli ""
check "dsp" "$bin_dir/vexa-upgrader-cli" d
check "" kestrune-cli flash

# Options: the command's own, less those already given; alone, only help and version
check "--help --version" kestrune-cli --
check "--baud --image --json --log --port --quiet --verbose --yes" kestrune-cli dsp --
check "--image --json --log --port --quiet --verbose --yes" kestrune-cli mcu ""
check "--json --log --passes --port --quiet --raw --verbose --yes" kestrune-cli status --
check "--baud --image --json --log --quiet --verbose --yes" kestrune-cli dsp --port COM3 --
check "--baud --image --json --log --quiet --verbose --yes" kestrune-cli dsp --port = COM3 --
check "--baud" kestrune-cli --port COM3 dsp --b
check "--json --log --quiet --slave --verbose --yes" kestrune-cli standby --port COM3 --baud 9600 --
check "--json" kestrune-cli list-ports --
check "--image-new --image-old" vexa-upgrader-cli mcu --image-
check "--image --json --log --port --quiet --verbose --yes" vexa-upgrader-cli dsp --
check "dsp mcu module" kestrune-cli check ""
check "dsp mcu" vexa-upgrader-cli check ""
check "--image --json --log --quiet" kestrune-cli check dsp --
check "--json --log --quiet" kestrune-cli check --image x module --
check "--image --json --log --protocol --quiet" vexa-upgrader-cli check mcu --

# Values
check "19200 38400 4800 9600" kestrune-cli dsp --baud ""
check "19200" kestrune-cli module --baud 1
check "COM12 COM25 COM3" kestrune-cli dsp --port ""
check "COM12 COM25 COM3" "$bin_dir/kestrune-cli" version --port =
check "COM12" kestrune-cli dsp --port = COM1
check "COM12 COM3" vexa-upgrader-cli dsp --port ""
check "$work/serial0" kestrune-cli dsp --port "$work/ser"
check "$work/image.hex $work/images" kestrune-cli dsp --image "$work/image"
check "$work/imago.mot" vexa-upgrader-cli mcu --image-old = "$work/imago"
check "" kestrune-cli status --passes ""
check "legacy numbered" vexa-upgrader-cli mcu --protocol ""
check "$work/image.hex $work/images" kestrune-cli dsp --log "$work/image"

# In step with the programs: every command and every option that a program's --help lists
# is offered somewhere, and nothing else.
replies() {
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMPREPLY=()
    _kestrune_tools "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}"
}
for program in kestrune-cli vexa-upgrader-cli; do
    help=$("$program" --help)
    listed=$(awk '/^Commands:/ { listing = 1; next } /^$/ { listing = 0 }
                  listing && /^  [a-z]/ { print $1 }' <<<"$help" | LC_ALL=C sort | xargs)
    offered=$(replies "$program" "" | LC_ALL=C sort | xargs)
    checks=$((checks + 1))
    if [[ $offered != "$listed" ]]; then
        echo "FAIL $program: completion offers the commands \"$offered\", --help lists \"$listed\""
        failures=$((failures + 1))
    fi
    listed=$(grep -oE -- '(^|[^a-z0-9-])--[a-z][a-z0-9-]*' <<<"$help" | grep -oE -- '--[a-z][a-z0-9-]*' |
             LC_ALL=C sort -u | xargs)
    offered=$( (replies "$program" --
                for command in $offered; do replies "$program" "$command" --; done) |
              LC_ALL=C sort -u | xargs)
    checks=$((checks + 1))
    if [[ $offered != "$listed" ]]; then
        echo "FAIL $program: completion offers the options \"$offered\", --help lists \"$listed\""
        failures=$((failures + 1))
    fi
done

exec {SIM[1]}>&-
wait "$SIM_PID" 2>/dev/null
if ((failures > 0)); then
    echo "$failures of $checks completions wrong"
    exit 1
fi
echo "$checks completions right"
