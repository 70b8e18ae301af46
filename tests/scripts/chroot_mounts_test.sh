#!/usr/bin/env bash
# scripts/chroot.sh, as scripts/check-install uses it: a mount that cannot be taken off
# (a process still inside the chroot) leaves the chroot in place and the folder bound in as
# its /dev untouched. All of it runs in a throwaway private mount namespace, with a
# stand-in tmpfs for the machine's /dev, so the real /dev is never at risk.
# usage: chroot_mounts_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$(realpath "$1")
if [[ $(id -u) -ne 0 ]]; then
  echo "needs root: the chroot's mounts are tried in a private mount namespace"
  exit 77
fi
# scripts/check-install mounts and removes its chroot only through these.
script=$source_dir/scripts/check-install
grep -q '^enter_private_mounts' "$script" || { echo "FAIL: check-install does not enter a private mount namespace"; exit 1; }
if grep -nE '^[^#]*(mount |umount|rm -rf[^-]*"\$root")' "$script"; then
  echo "FAIL: check-install mounts or removes the chroot itself (above), not through scripts/chroot.sh"
  exit 1
fi
scratch=$(mktemp -d)
trap 'rm -rf --one-file-system "$scratch"' EXIT

R5X_OUTER_MOUNTS=$(readlink /proc/self/ns/mnt) SOURCE_DIR=$source_dir SCRATCH=$scratch \
  unshare --mount --propagation private bash -uo pipefail -c '
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
. "$SOURCE_DIR/scripts/chroot.sh"
in_private_mounts || { echo "FAIL: not in a private mount namespace"; exit 1; }

HOST_DEV=$SCRATCH/host-dev
root=$SCRATCH/root
mkdir -p "$HOST_DEV" "$root/proc" "$root/dev"
mount -t tmpfs stand-in "$HOST_DEV"  # a file system of its own, as the real /dev is
mkdir "$HOST_DEV/pts"
echo kept >"$HOST_DEV/marker"
echo kept >"$HOST_DEV/pts/marker"

mount_root || fail "mount_root failed"
[[ -f $root/dev/marker && -f $root/dev/pts/marker ]] || fail "the stand-in /dev is not bound in"

# A process still inside keeps the /dev mount busy.
(cd "$root/dev/pts" && exec sleep 60) &
inside=$!
sleep 0.2
output=$(remove_root 2>&1)
status=$?
[[ $status -ne 0 ]] || fail "remove_root succeeded with a busy mount"
[[ $output == *"still mounted"*"left in place"* ]] || fail "remove_root said: $output"
[[ -f $HOST_DEV/marker && -f $HOST_DEV/pts/marker ]] || fail "the stand-in /dev lost its files"
[[ -d $root ]] || fail "the chroot was removed while a mount was in it"

# Once the process is gone the chroot goes, and only the chroot.
kill "$inside"; wait "$inside" 2>/dev/null
remove_root || fail "remove_root failed once the mount was free"
[[ -e $root ]] && fail "the chroot is still there"
[[ -f $HOST_DEV/marker && -f $HOST_DEV/pts/marker ]] || fail "the stand-in /dev lost its files"

# Outside a private mount namespace nothing is mounted.
mkdir -p "$root/proc" "$root/dev"
output=$(R5X_OUTER_MOUNTS=$(readlink /proc/self/ns/mnt) mount_root 2>&1)
[[ $? -ne 0 && $output == *"outside a private mount namespace"* ]] ||
  fail "mount_root outside a private namespace: $output"
[[ -z $(mounts_in_root) ]] || fail "mount_root mounted outside a private namespace"
exit $((failures > 0))
'
status=$?
[[ $status -eq 0 ]] && echo "chroot mounts ok"
exit $status
