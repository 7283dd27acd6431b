#!/usr/bin/env bash
# Installs everything the build, the tests and the demo need on a fresh Debian 12 machine
# (lintian, man and groff for the package's and the manual pages' tests, python3-jsonschema
# for the console records' schema); with --fuzz also
# what scripts/fuzz.sh needs.
set -euo pipefail
packages=(
  build-essential cmake pkg-config git
  googletest libgtest-dev libgmock-dev
  qt6-base-dev
  qt6-wayland
  libcanberra-dev sound-theme-freedesktop libcanberra-pulse
  fonts-wqy-microhei fonts-liberation
  libmodbus-dev
  srecord binutils
  lintian man-db groff-base
  python3-jsonschema
)
# --fuzz: the compiler and runtime of the libFuzzer targets (scripts/fuzz.sh).
if [ "${1:-}" = "--fuzz" ]; then
  packages+=(clang-14 libclang-rt-14-dev)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
