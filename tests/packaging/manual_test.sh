#!/usr/bin/env bash
# The manual page: groff and mandoc find nothing to warn about, man renders it, and it
# documents every option of the program's --help.
# usage: manual_test.sh MANUAL R5X_BINARY
set -uo pipefail
manual=$1
binary=$2
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

warnings=$(groff -ww -z -man "$manual" 2>&1) || fail "groff failed"
[[ -z $warnings ]] || fail "groff -ww: $warnings"
if command -v mandoc >/dev/null; then
  lint=$(mandoc -T lint -W warning "$manual" 2>&1)
  [[ -z $lint ]] || fail "mandoc -T lint: $lint"
fi
rendered=$(MANWIDTH=80 man -l "$manual" 2>/tmp/r5x-man-$$.err)
errors=$(cat /tmp/r5x-man-$$.err)
rm -f /tmp/r5x-man-$$.err
[[ -z $errors ]] || fail "man -l: $errors"
for section in NAME SYNOPSIS DESCRIPTION COMMANDS OPTIONS "EXIT STATUS" SIGNALS FILES HARDWARE; do
  grep -q "^$section\$" <<<"$rendered" || fail "the rendered manual has no $section section"
done

for option in $("$binary" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
  grep -qF -- "${option//-/\\-}" "$manual" || fail "--help names $option, the manual does not"
done

[[ $failures -eq 0 ]] || exit 1
echo "manual ok"
