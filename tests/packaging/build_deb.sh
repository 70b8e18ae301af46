#!/usr/bin/env bash
# Makes the Debian package from a build folder into OUT_DIR, as a user would with
# `cpack -G DEB`; the other packaging tests read it there.
# usage: build_deb.sh BUILD_DIR OUT_DIR
set -euo pipefail
build=$(realpath "$1")
out=$2
rm -rf "$out"
mkdir -p "$out"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out"
debs=("$out"/r5x_*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || { echo "expected one r5x_*.deb in $out"; exit 1; }
