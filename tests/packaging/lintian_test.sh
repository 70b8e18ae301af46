#!/usr/bin/env bash
# lintian on the Debian package: no errors (the remaining tags are listed in the README).
# usage: lintian_test.sh DEB_DIR
set -euo pipefail
deb=$(echo "$1"/r5x_*.deb)
lintian --fail-on error --display-info "$deb" 2>&1 | grep -v '^running with root privileges'
