#!/usr/bin/env bash
# Every manual page the manual's SEE ALSO names is one that Debian ships (here: installed,
# as `man -w` finds it).
# usage: see_also_test.sh MANUAL
set -uo pipefail
manual=$1
pages=$(sed -n '/^\.SH SEE ALSO/,/^\.SH/p' "$manual" | sed -n 's/^\.BR \([a-z0-9_.-]*\) (\([0-9]\)).*/\2 \1/p')
[[ -n $pages ]] || { echo "FAIL: SEE ALSO names no manual page"; exit 1; }
failures=0
while read -r section page; do
  man -w "$section" "$page" >/dev/null 2>&1 || {
    echo "FAIL: SEE ALSO names $page($section), which no installed package has"
    failures=$((failures + 1))
  }
done <<<"$pages"
[[ $failures -eq 0 ]] && echo "see also ok"
exit $((failures > 0))
