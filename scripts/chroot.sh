# The chroot of scripts/check-install: its mounts, their removal and the removal of the
# chroot. Sourced with `root` set to the chroot. Its mounts are made only in a private
# mount namespace, so they never show on the machine and go with the namespace; the chroot
# is removed only once nothing is mounted in it, and never across a file system boundary,
# so a mount that cannot be taken off (a process still inside) can never take the
# machine's /dev with it.

# The folder bound in as the chroot's /dev: the machine's own; a test names a stand-in.
HOST_DEV=${HOST_DEV:-/dev}

# Runs the calling script again in a private mount namespace, unless it already is in one
# made for it (R5X_OUTER_MOUNTS names the namespace it was started in).
enter_private_mounts() {
  local here
  here=$(readlink /proc/self/ns/mnt)
  if [ -n "${R5X_OUTER_MOUNTS:-}" ] && [ "$here" != "$R5X_OUTER_MOUNTS" ]; then
    return 0
  fi
  R5X_OUTER_MOUNTS=$here exec unshare --mount --propagation private "$0" "$@"
}

# Succeeds only in a mount namespace of its own, never the machine's.
in_private_mounts() {
  [ -n "${R5X_OUTER_MOUNTS:-}" ] && [ "$(readlink /proc/self/ns/mnt)" != "$R5X_OUTER_MOUNTS" ]
}

# What is mounted at or under the chroot, one mount point a line.
mounts_in_root() {
  local top
  top=$(realpath "$root")
  awk -v top="$top" '$5 == top || index($5, top "/") == 1 { print $5 }' /proc/self/mountinfo
}

mount_root() {
  in_private_mounts || {
    echo "refusing to mount into $root outside a private mount namespace" >&2
    return 1
  }
  mount -t proc proc "$root/proc"
  mount --bind "$HOST_DEV" "$root/dev"
  if [ -d "$HOST_DEV/pts" ]; then
    mount --bind "$HOST_DEV/pts" "$root/dev/pts"
  fi
}

# Takes every mount off the chroot; fails, naming what is left, if one cannot be.
unmount_root() {
  local mount left
  for mount in dev proc; do
    if mountpoint -q "$root/$mount"; then
      umount -R "$root/$mount" || true
    fi
  done
  left=$(mounts_in_root)
  [ -z "$left" ] && return 0
  echo "still mounted (a process may still be inside the chroot): $left" >&2
  return 1
}

# Removes the chroot once nothing is mounted in it; otherwise leaves it in place and fails.
remove_root() {
  [ -e "$root" ] || return 0
  if ! unmount_root; then
    echo "$root is left in place so that nothing mounted in it is removed" >&2
    return 1
  fi
  rm -rf --one-file-system "$root"
}
