#!/usr/bin/env bash
# Two .ci/run at once on one machine: each runs the user's suite in a copy of its own,
# and neither removes the other's. scripts/test and scripts/check-install are stand-ins
# that take a while; runuser and getent are stand-ins that keep the user's home here.
# usage: ci_run_parallel_test.sh SOURCE_DIR
set -uo pipefail
. "$(dirname "$0")/fixture.sh" "$1"
make_fakes
tree=$scratch/tree
make_tree "$tree" 'int main() { return 0; }'
home=$scratch/home
mkdir -p "$home"
cat >"$fakes/getent" <<SH
#!/bin/sh
echo "r5x-ci:x:1000:1000::$home:/bin/bash"
SH
cat >"$fakes/runuser" <<'SH'
#!/bin/sh
shift 3  # -u USER --
exec "$@"
SH
cat >"$fakes/useradd" <<SH
#!/bin/sh
echo "useradd \$*" >>"$fakes/useradd.log"
SH
chmod +x "$fakes"/*
# The suite: says where it ran, takes a while, leaves its (empty) list of skipped tests.
cat >"$tree/scripts/test" <<SH
#!/bin/sh
pwd >>"$scratch/ran-in.log"
[ -e "\$(pwd)/marker" ] || echo "\$(pwd) has no marker" >>"$scratch/ran-in.log"
sleep 1
[ -e "\$(pwd)/marker" ] || echo "\$(pwd) lost its files while the suite ran" >>"$scratch/ran-in.log"
mkdir -p build/default && : >build/default/skipped-tests.txt
SH
printf '#!/bin/sh\n' >"$tree/scripts/check-install"
chmod +x "$tree/scripts/test" "$tree/scripts/check-install"
touch "$tree/marker"

(cd "$tree" && INSTALLED=yes FAKE_UID=0 PATH=$fakes:$PATH .ci/run >"$scratch/one.log" 2>&1) &
one=$!
(cd "$tree" && INSTALLED=yes FAKE_UID=0 PATH=$fakes:$PATH .ci/run >"$scratch/two.log" 2>&1) &
two=$!
wait "$one" || fail "the first .ci/run failed: $(cat "$scratch/one.log")"
wait "$two" || fail "the second .ci/run failed: $(cat "$scratch/two.log")"

grep -v "^$tree\$" "$scratch/ran-in.log" >"$scratch/user-runs.log"
user_runs=$(grep -c "^$home/" "$scratch/user-runs.log")
[[ $user_runs -eq 2 ]] || fail "the user's suite ran $user_runs times under $home: $(cat "$scratch/ran-in.log")"
[[ $(sort -u "$scratch/user-runs.log" | wc -l) -eq 2 ]] ||
  fail "the two runs shared a folder: $(cat "$scratch/ran-in.log")"
grep -q "lost its files\|no marker" "$scratch/ran-in.log" && fail "$(cat "$scratch/ran-in.log")"
left=$(ls -A "$home")
[[ -z $left ]] || fail "the user's copies were left in $home: $left"
finish ci_run_parallel
