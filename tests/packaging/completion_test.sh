#!/usr/bin/env bash
# The bash completion as bash runs it: what COMPREPLY holds after <Tab> on a line.
# usage: completion_test.sh COMPLETION_FILE R5X_BINARY
set -uo pipefail
completion=$(realpath "$1")
binary=$(realpath "$2")

# --port completes the /dev/parport* nodes that exist: in a mount namespace of our own
# two fake ones are made on a private /dev, so that the case checks real names.
if [[ -z ${R5X_FAKE_DEV-} ]]; then
  for ns in "unshare --mount" "unshare --user --map-root-user --mount"; do
    if $ns true 2>/dev/null; then
      R5X_FAKE_DEV=1 exec $ns "$BASH" "$0" "$@"
    fi
  done
  echo "note: no mount namespace; --port is checked against this machine's ports"
elif [[ $R5X_FAKE_DEV == 1 ]]; then
  keep=$(mktemp -d)
  for node in null tty; do
    touch "$keep/$node" && mount --bind "/dev/$node" "$keep/$node"
  done
  mount -t tmpfs none /dev || exit 1
  for node in null tty; do touch "/dev/$node" && mount --bind "$keep/$node" "/dev/$node"; done
  # In a user's namespace the kernel may refuse device nodes on the new /dev (nodev):
  # then the machine's /dev comes back and the ports are this machine's.
  if (: >/dev/null) 2>"$keep/probe"; then  # not 2>/dev/null: it may be the broken one
    touch /dev/parport0 /dev/parport1 /dev/ttyS0
    R5X_FAKE_DEV=done
  else
    umount -l /dev || exit 1
    echo "note: no device nodes on a private /dev here; --port is checked against this machine's ports"
    R5X_FAKE_DEV=none
  fi
fi

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

[[ -r /usr/share/bash-completion/bash_completion ]] || {
  echo "bash-completion is not installed"
  exit 1
}
. /usr/share/bash-completion/bash_completion
. "$completion"

spec=$(complete -p r5x 2>/dev/null) || fail "complete -p r5x: no completion for r5x"
function=$(sed -n 's/.*-F \([^ ]*\) r5x$/\1/p' <<<"$spec")
[[ -n $function ]] || fail "complete -p r5x names no function: $spec"

# compopt works only inside a real completion; record what the function asks for.
compopt() { options+=("$*"); }

# Splits LINE into COMP_WORDS as readline does (a "=" is a word of its own), calls the
# completion function with the cursor at the end and leaves its answer in COMPREPLY.
complete_line() {
  local line=$1 word
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMP_WORDS=()
  set -f
  for word in $line; do
    while [[ $word == *=* ]]; do
      [[ -n ${word%%=*} ]] && COMP_WORDS+=("${word%%=*}")
      COMP_WORDS+=("=")
      word=${word#*=}
    done
    [[ -n $word ]] && COMP_WORDS+=("$word")
  done
  set +f
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  options=()
  "$function" r5x "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
}

sorted() { printf '%s\n' "$@" | sort | tr '\n' ' '; }

expect() {
  local line=$1
  shift
  complete_line "$line"
  local got want
  got=$(sorted "${COMPREPLY[@]}")
  want=$(sorted "$@")
  [[ $got == "$want" ]] || fail "'$line<Tab>' gave [$got], expected [$want]"
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir sub
touch firmware.hex trace.log chip.bin

if [[ ${R5X_FAKE_DEV-} == done ]]; then
  ports=(/dev/parport0 /dev/parport1)
else
  ports=()
  for node in /dev/parport*; do [[ -e $node ]] && ports+=("$node"); done
fi

expect "r5x --dev" --device=
expect "r5x --device=" at89c51 at89c52
expect "r5x --device=at89c52" at89c52
expect "r5x --simulate=" at89c51 at89c52
expect "r5x --simulate=at89c51 --device=at89c5" at89c51 at89c52
expect "r5x --port=" "${ports[@]}"
expect "r5x --port=/dev/parport1" "${ports[@]:1}"
expect "r5x --image=ch" chip.bin
expect "r5x --trace=" chip.bin firmware.hex sub trace.log
expect "r5x --format=" bin ihex srec
expect "r5x --lock=" 1 2 3
expect "r5x --for" --force --format=
expect "r5x --no" --no-erase --no-realtime --no-resume
# The commands are exactly those of --help.
help=$("$binary" --help)
commands=$(sed -n '/^Commands:$/,/^$/s/^  \([a-z][a-z]*\) .*/\1/p' <<<"$help")
[[ -n $commands ]] || fail "--help lists no commands"
expect "r5x " $commands
expect "r5x --sim-signature=" none
expect "r5x --simulate=at89c52 --instant w" write
expect "r5x --device=at89c52 write fi" firmware.hex
expect "r5x read " chip.bin firmware.hex sub trace.log
expect "r5x verify --all " chip.bin firmware.hex sub trace.log
expect "r5x info s" sub
expect "r5x lock " 1 2 3
expect "r5x read out.hex "
expect "r5x id "
expect "r5x db " export import serials series void
expect "r5x db series " add
expect "r5x --db=prod.db db import fi" firmware.hex
expect "r5x report --db=" chip.bin firmware.hex sub trace.log

# After "--" a word is the command or its argument, one that starts with "-" too.
touch -- -odd.hex
expect "r5x write -- -o" -odd.hex
expect "r5x --simulate -- write -" -odd.hex
expect "r5x -- w" write
expect "r5x write -- -odd.hex "
expect "r5x --trace -- write -o"  # this "--" is the trace file: -o starts an option
rm -- -odd.hex

complete_line "r5x --dev"
[[ " ${options[*]} " == *" -o nospace "* ]] ||
  fail "'r5x --dev<Tab>' leaves a space after --device= (compopt: ${options[*]})"
complete_line "r5x --inst"
[[ ${#options[@]} -eq 0 ]] || fail "'r5x --inst<Tab>' asks for no space after --instant"

# The options offered are exactly those the program's --help names, long and short.
help_options=$({
  grep -o -- '--[a-z][a-z-]*' <<<"$help"
  grep -oE -- '(^| )-[a-zA-Z]([ ,]|$)' <<<"$help" | tr -d ' ,'
} | sort -u)
complete_line "r5x -"
offered=" ${COMPREPLY[*]} "
for option in $help_options; do
  [[ $offered == *" $option "* || $offered == *" $option= "* ]] ||
    fail "--help names $option, the completion does not offer it"
done
for option in "${COMPREPLY[@]}"; do
  grep -qxF -- "${option%=}" <<<"$help_options" ||
    fail "the completion offers $option, --help does not name it"
done

[[ $failures -eq 0 ]] || exit 1
echo "completion ok"
