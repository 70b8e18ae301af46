#!/usr/bin/env bash
# What scripts/run, scripts/test, scripts/check-install, scripts/screenshot and .ci/run tell a
# newcomer: the usage (--help) before any package check, the missing packages in one round
# with a line to run as root (no sudo, no Recommends), and the build's own errors when it
# fails.
# usage: scripts_test.sh SOURCE_DIR
set -uo pipefail
. "$(dirname "$0")/fixture.sh" "$1"
make_fakes
tree=$scratch/tree
make_tree "$tree" 'int main() { return 0; }'
run() { (cd "$tree" && PATH=$fakes:$PATH "$@" 2>&1); }

# Usage first: a wrong option is answered before anything is installed.
output=$(INSTALLED=no FAKE_UID=0 run scripts/test --bogus)
status=$?
[[ $status -eq 2 ]] || fail "scripts/test --bogus exits $status, expected 2"
[[ $output == "usage: scripts/test [--sanitize|--clang]" ]] || fail "scripts/test --bogus printed: $output"
[[ -e $fakes/apt-get.log ]] && fail "scripts/test --bogus ran apt-get $(cat "$fakes/apt-get.log")"

# --help answers with the usage and exit code 0, anything else it does not take with the
# usage and 2, before a package is looked at: `scripts/check-install --help` must not start
# a debootstrap, nor `scripts/screenshot --help` rewrite the picture. (As a user without
# the packages, a script that went on anyway stops at the package check.)
for script in scripts/test scripts/check-install scripts/screenshot .ci/run; do
  output=$(INSTALLED=no FAKE_UID=1000 run "$script" --help)
  status=$?
  [[ $status -eq 0 && $output == "usage: $script"* ]] ||
    fail "$script --help exits $status and prints: $output"
  [[ $output == *"packages are missing"* ]] && fail "$script --help looked at the packages: $output"
  output=$(INSTALLED=no FAKE_UID=1000 run "$script" --bogus)
  status=$?
  [[ $status -eq 2 && $output == "usage: $script"* ]] ||
    fail "$script --bogus exits $status and prints: $output"
done

# Not root: the one line to run as root, then the script again as yourself.
# script, a package it needs, one it needs from another list (.ci/run asks for all at once)
cases=("scripts/run cmake g++" "scripts/test strace tmux" ".ci/run strace qemu-system-x86")
for c in "${cases[@]}"; do
  read -r script first second <<<"$c"
  output=$(INSTALLED=no FAKE_UID=1000 run "$script")
  status=$?
  [[ $status -eq 1 ]] || fail "$script as a user without packages exits $status"
  [[ $output == *"Run this once as root to install the packages, then $script again as yourself:"* ]] ||
    fail "$script does not say to run it once as root: $output"
  line=$(grep '^  apt-get install' <<<"$output")
  [[ $line == "  apt-get install -y -q --no-install-recommends "* ]] || fail "$script prints: $output"
  [[ " $line " == *" $first "* && " $line " == *" $second "* ]] ||
    fail "$script does not ask for $first and $second in one line: $output"
  [[ $output == *sudo* ]] && fail "$script mentions sudo: $output"
  [[ $(grep -c 'apt-get install' <<<"$output") -eq 1 ]] || fail "$script asks more than once: $output"
done

# Root: the packages are installed without their Recommends.
rm -f "$fakes/apt-get.log"
INSTALLED=no FAKE_UID=0 run bash -c '. scripts/lib.sh; need_packages tmux strace' >/dev/null
[[ $(grep install "$fakes/apt-get.log") == "install -y -q --no-install-recommends tmux strace" ]] ||
  fail "as root apt-get ran with: $(cat "$fakes/apt-get.log")"

# A compile error is shown, not swallowed.
broken=$scratch/broken
make_tree "$broken" 'int main( { return 0; }'
output=$(cd "$broken" && INSTALLED=yes PATH=$fakes:$PATH scripts/run 2>&1)
status=$?
[[ $status -ne 0 ]] || fail "scripts/run with a syntax error succeeded"
[[ $output == *"main.cpp"*"error"* ]] || fail "scripts/run does not show the compile error: $output"

finish scripts
