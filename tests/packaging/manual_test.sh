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

# The manual names exactly the options and commands of --help: long options anywhere,
# short ones where a macro line starts with one, commands as the tags of COMMANDS.
help=$("$binary" --help)
help_options=$({
  grep -o -- '--[a-z][a-z-]*' <<<"$help"
  grep -oE -- '(^| )-[a-zA-Z]([ ,]|$)' <<<"$help" | tr -d ' ,'
} | sort -u)
manual_options=$({
  grep -o -- '\\-\\-[a-z][a-z\\-]*' "$manual"
  grep -oE -- '^\.B[IR]? \\-[a-zA-Z]( |$)' "$manual" | sed 's/^\.B[IR]* //'
} | sed 's/\\-/-/g; s/ *$//' | sort -u)
for option in $help_options; do
  grep -qxF -- "$option" <<<"$manual_options" || fail "--help names $option, the manual does not"
done
for option in $manual_options; do
  grep -qxF -- "$option" <<<"$help_options" || fail "the manual names $option, --help does not"
done
help_commands=$(sed -n '/^Commands:$/,/^$/s/^  \([a-z][a-z]*\) .*/\1/p' <<<"$help" | sort)
manual_commands=$(sed -n '/^\.SH COMMANDS/,/^\.SH /{/^\.TP/{n;s/^\.BI\{0,1\} \([a-z]*\).*/\1/p}}' "$manual" | sort)
[[ -n $help_commands ]] || fail "--help lists no commands"
[[ $help_commands == "$manual_commands" ]] ||
  fail "the commands of --help ($(echo $help_commands)) are not those of the manual ($(echo $manual_commands))"

[[ $failures -eq 0 ]] || exit 1
echo "manual ok"
