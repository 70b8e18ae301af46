#!/usr/bin/env bash
# A build folder left by a run as another user (root) is named with the command that gives
# it back, instead of cmake's "Cannot open file for write"; and a run as root in a clone
# that belongs to a user gives the build folder back to that user.
# usage: build_owner_test.sh SOURCE_DIR
set -uo pipefail
. "$(dirname "$0")/fixture.sh" "$1"
if [[ $(id -u) -ne 0 ]]; then
  echo "SKIPPED: making files of another user needs root"
  exit 77
fi
user=nobody
make_fakes
as_user() { runuser -u "$user" -- env INSTALLED=yes PATH="$fakes:$PATH" "$@" 2>&1; }

# Root built in the user's clone before this change: build/ belongs to root.
tree=$scratch/tree
make_tree "$tree" 'int main() { return 0; }'
chown -R "$user:" "$tree"
(cd "$tree" && INSTALLED=yes PATH=$fakes:$PATH cmake --preset default >/dev/null 2>&1)
output=$(cd "$tree" && as_user scripts/run)
status=$?
[[ $status -eq 1 ]] || fail "scripts/run in a build folder of root exits $status"
[[ $output == *"belongs to root, not to you ($user)"* ]] || fail "the owner is not named: $output"
[[ $output == *"chown -R $user:$(id -gn "$user") $tree/build"* ]] || fail "no chown line: $output"
[[ $output == *"CMakeCache"*"Cannot open"* ]] && fail "cmake's own error came first: $output"

# Root runs the script in the user's clone: the build folder goes back to the user, and
# the user's own run builds there. The chroot of scripts/check-install stays root's and
# is no obstacle.
rm -rf "$tree/build"
mkdir -p "$tree/build/check-install/bookworm/etc"
(cd "$tree" && INSTALLED=yes PATH=$fakes:$PATH scripts/run >/dev/null 2>&1) || fail "scripts/run as root failed"
foreign=$(find "$tree/build" -path "$tree/build/check-install" -prune -o ! -user "$user" -print -quit)
[[ -z $foreign ]] || fail "after a run as root $foreign does not belong to $user"
[[ $(stat -c %U "$tree/build/check-install/bookworm/etc") == root ]] ||
  fail "the check-install chroot was given to $user"
output=$(cd "$tree" && as_user scripts/run) || fail "scripts/run as $user after root failed: $output"

finish "build owner"
