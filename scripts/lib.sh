# Shared by the scripts: make sure the Debian packages a step needs are installed.
# As root they are installed; otherwise the exact apt-get line is printed and we stop.

need_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}" >&2
    DEBIAN_FRONTEND=noninteractive apt-get update -q >&2
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" >&2
  else
    echo "These Debian packages are missing. Install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
}

BUILD_PACKAGES=(cmake ninja-build g++ pkg-config libncurses-dev nettle-dev)
TEST_PACKAGES=(cmake ninja-build g++ clang-14 libclang-rt-14-dev libgtest-dev libgmock-dev libncurses-dev nettle-dev libbenchmark-dev tmux srecord
               lintian dpkg-dev groff man-db mandoc bash-completion file)
INSTALL_CHECK_PACKAGES=(debootstrap)
# The ppdev guest test (tests/vm): QEMU, a kernel with the printer-port modules, busybox.
VM_PACKAGES=(qemu-system-x86 linux-image-amd64 busybox-static)
