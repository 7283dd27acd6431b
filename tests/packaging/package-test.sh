#!/usr/bin/env bash
# package-test.sh build BUILD_DIR OUT_DIR
# package-test.sh contents OUT_DIR VERSION CMAKE_CACHE DIALOGS(0|1) STATION(0|1)
# package-test.sh lintian OUT_DIR
#
# build: the Debian package as the README makes it (cpack -G DEB), into OUT_DIR, so that
# the build folder's own package stays as it was. contents: what a technician's machine
# gets from it. lintian: Debian's own check finds no error and no warning; skipped (status
# 77) where lintian is not installed.
set -uo pipefail
step=$1
shift

failures=0
fail() {
    echo "FAIL $*"
    failures=$((failures + 1))
}
finish() {
    if ((failures > 0)); then
        echo "$failures failures"
        exit 1
    fi
    echo "$1"
    exit 0
}

the_package() {
    local debs=("$1"/kestrune-tools_*.deb)
    [[ -f ${debs[0]} ]] || { echo "FAIL no package in $1 (the build step failed?)"; exit 1; }
    echo "${debs[0]}"
}

# Width and height of a PNG file, from its IHDR chunk.
png_size() {
    local bytes
    bytes=($(od -An -tu1 -j16 -N8 "$1"))
    echo "$(((bytes[0] << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3]))x$(((bytes[4] << 24) | (bytes[5] << 16) | (bytes[6] << 8) | bytes[7]))"
}

case $step in
build)
    build_dir=$1
    out_dir=$2
    rm -rf "$out_dir"
    mkdir -p "$out_dir"
    cpack --config "$build_dir/CPackConfig.cmake" -G DEB -B "$out_dir" >"$out_dir/cpack.log" 2>&1 ||
        { cat "$out_dir/cpack.log"; exit 1; }
    finish "built $(the_package "$out_dir")"
    ;;

contents)
    out_dir=$1
    version=$2
    # The maintainer as the build was configured (KESTRUNE_PACKAGE_MAINTAINER).
    maintainer=$(sed -n 's/^KESTRUNE_PACKAGE_MAINTAINER:STRING=//p' "$3")
    dialogs=$4
    station=${5:-0}
    deb=$(the_package "$out_dir")
    root=$out_dir/root
    rm -rf "$root"
    dpkg-deb -x "$deb" "$root" || exit 1

    # Completion needs bash-completion's loader; a machine without it completes nothing.
    dpkg-deb -f "$deb" Recommends | grep -qw bash-completion ||
        fail "the package does not recommend bash-completion: $(dpkg-deb -f "$deb" Recommends)"

    programs=(kestrune-cli vexa-upgrader-cli hexbin kestrune-station-cli)
    ((dialogs)) && programs+=(kestrune vexa-upgrader)
    ((station)) && programs+=(kestrune-station-cli kestrune-station)
    for program in "${programs[@]}"; do
        [[ -x $root/usr/bin/$program ]] || fail "no usr/bin/$program"
        # The help fits a terminal of 80 columns.
        widest=$("$root/usr/bin/$program" --help 2>&1 | awk '{ if (length($0) > m) m = length($0) } END { print m + 0 }')
        ((widest <= 80)) || fail "$program --help is $widest columns wide"
        page=$root/usr/share/man/man1/$program.1.gz
        if ! gzip -t "$page" 2>/dev/null; then
            fail "no gzipped manual page $page"
        else
            grep -q "^\.TH [A-Z-]* 1 .*kestrune-tools $version" <(gzip -dc "$page") ||
                fail "$program.1.gz: its title line names no version $version"
        fi
    done
    desktops=()
    if ((dialogs)); then
        desktops+=(kestrune vexa-upgrader)
        for program in kestrune vexa-upgrader; do
            [[ $(readlink "$root/usr/bin/$program") == "../lib/$program/$program" ]] ||
                fail "usr/bin/$program is no link to ../lib/$program/$program"
        done
    fi
    # The station takes its images from the dialogs' folders: it is a program of bin/ itself.
    if ((station)); then
        desktops+=(kestrune-station)
        [[ -f $root/usr/bin/kestrune-station && ! -L $root/usr/bin/kestrune-station ]] ||
            fail "usr/bin/kestrune-station is no program of its own"
    fi
    if ((${#desktops[@]})); then
        for program in "${desktops[@]}"; do
            desktop=$root/usr/share/applications/$program.desktop
            [[ $(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop") == "$program" ]] ||
                fail "$desktop does not start $program"
            icon=$(sed -n 's/^Icon=//p' "$desktop")
            [[ -n $icon ]] || fail "$desktop names no icon"
            for size in 16 32 48 64 128 256; do
                png=$root/usr/share/icons/hicolor/${size}x$size/apps/$icon.png
                if [[ ! -f $png ]]; then
                    fail "no icon $png"
                elif [[ $(png_size "$png") != "${size}x$size" ]]; then
                    fail "$png is $(png_size "$png"), not ${size}x$size"
                fi
            done
        done
    fi
    completions=$root/usr/share/bash-completion/completions
    [[ -f $completions/kestrune-cli ]] || fail "no bash completion for kestrune-cli"
    [[ $(readlink "$completions/vexa-upgrader-cli") == kestrune-cli ]] ||
        fail "the completion of vexa-upgrader-cli is no link to kestrune-cli's"
    doc=$root/usr/share/doc/kestrune-tools
    for file in copyright README.md; do
        [[ -s $doc/$file ]] || fail "no $doc/$file"
    done
    if ! gzip -t "$doc/changelog.gz" 2>/dev/null; then
        fail "no gzipped changelog"
    else
        # The newest entry is this version's: bumping the project's version needs an entry.
        head=$(gzip -dc "$doc/changelog.gz" | head -1)
        [[ $head == "kestrune-tools ($version) "* ]] ||
            fail "the changelog's newest entry is \"$head\", not version $version"
    fi

    [[ $(dpkg-deb -f "$deb" Maintainer) == "$maintainer" ]] ||
        fail "Maintainer is \"$(dpkg-deb -f "$deb" Maintainer)\", not \"$maintainer\""
    long=$(dpkg-deb -f "$deb" Description | awk 'length > 80')
    [[ -z $long ]] || fail "description lines over 80 characters: $long"
    finish "$deb holds every program, page, icon, completion and document"
    ;;

lintian)
    out_dir=$1
    if ! command -v lintian >/dev/null; then
        echo "SKIP lintian is not installed (scripts/install-deps.sh installs it)"
        exit 77
    fi
    deb=$(the_package "$out_dir")
    report=$(lintian --fail-on error,warning "$deb" 2>&1)
    status=$?
    [[ -z $report ]] || echo "$report"
    ((status == 0)) || fail "lintian (status $status)"
    grep -qE '^[EW]: ' <<<"$report" && fail "lintian reports errors or warnings"
    finish "lintian: no error and no warning on $deb"
    ;;

*)
    echo "usage: package-test.sh build|contents|lintian ..."
    exit 2
    ;;
esac
