#!/usr/bin/env bash
# manual-pages-test.sh MAN_DIR BIN_DIR PROGRAM...
#
# Each program's manual page (MAN_DIR/PROGRAM.1, as installed but not yet gzipped) formats
# without a warning from groff or man, has the sections a user looks for, and describes in
# its OPTIONS every option and in its COMMANDS every command that the program's own --help
# lists, so that a page cannot fall behind its program unnoticed.
set -uo pipefail
man_dir=$1
bin_dir=$2
shift 2

failures=0
fail() {
    echo "FAIL $*"
    failures=$((failures + 1))
}

sections=("NAME" "SYNOPSIS" "DESCRIPTION" "OPTIONS" "EXIT STATUS" "ENVIRONMENT" "FILES" "EXAMPLES")

# The --help of a dialog program is answered without a desktop; none is offered.
help_of() {
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$bin_dir/$1" --help
}

# Options in a help text: -h and every --word.
options_in() {
    grep -oE -- '(^|[^a-z0-9-])(-h|--[a-z][a-z0-9-]*)' | grep -oE -- '-h$|--[a-z][a-z0-9-]*' | sort -u
}

# The commands listed under "Commands:" in a help text.
commands_in() {
    awk '/^Commands:/ { listing = 1; next } /^$/ { listing = 0 }
         listing && /^  [a-z]/ { print $1 }'
}

# The lines of one section of a formatted page.
section_of() {
    awk -v name="$1" '$0 == name { inside = 1; next } /^[A-Z]/ { inside = 0 } inside'
}

for program in "$@"; do
    page=$man_dir/$program.1
    if [[ ! -f $page ]]; then
        fail "$program: no manual page $page"
        continue
    fi
    # Both as the formatter checks a page and as lintian has man do it.
    warnings=$(groff -man -ww -z "$page" 2>&1)
    [[ -z $warnings ]] || fail "$program: groff warns: $warnings"
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
    [[ -z $warnings ]] || fail "$program: man warns: $warnings"

    text=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -E ascii -l "$page" 2>/dev/null | col -b)
    for section in "${sections[@]}"; do
        grep -qx "$section" <<<"$text" || fail "$program: no $section section"
    done
    grep -qE "^ +$program - [a-z]" <<<"$(section_of NAME <<<"$text")" ||
        fail "$program: the NAME line does not begin with \"$program - \""

    help=$(help_of "$program") || fail "$program: --help failed"
    options=$(section_of OPTIONS <<<"$text")
    for option in $(options_in <<<"$help"); do
        grep -qE -- "(^|[^a-z0-9-])$option([^a-z0-9-]|$)" <<<"$options" ||
            fail "$program: $option is in --help but not in the page's OPTIONS"
    done
    commands=$(section_of COMMANDS <<<"$text")
    for command in $(commands_in <<<"$help"); do
        grep -qE -- "^ +$command( |$)" <<<"$commands" ||
            fail "$program: command $command is in --help but not in the page's COMMANDS"
    done
done

if ((failures > 0)); then
    echo "$failures failures"
    exit 1
fi
echo "manual pages of $*: valid, complete and in step with --help"
