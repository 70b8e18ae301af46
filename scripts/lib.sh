# Shared by the scripts, which source it from the top of the repository: the Debian
# packages each step needs, their installation, the build folder's owner, quiet steps
# that still show their errors, and the list of skipped tests.

BUILD_PACKAGES=(cmake ninja-build g++ pkg-config libncurses-dev nettle-dev)
# The production database's client libraries and the JSON reader of its log import.
BUILD_PACKAGES+=(libsqlite3-dev libpq-dev nlohmann-json3-dev)
# `cpack -G DEB`: dpkg-shlibdeps (dpkg-dev) and file find the libraries r5x needs.
PACKAGE_PACKAGES=(dpkg-dev file)
TEST_PACKAGES=("${BUILD_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}" clang-14 libclang-rt-14-dev clang-format
               clang-tidy-14 libgtest-dev libgmock-dev libbenchmark-dev tmux srecord strace lintian groff
               man-db manpages mandoc bash-completion)
# A throwaway PostgreSQL cluster for the database tests; Chromium renders the report.
TEST_PACKAGES+=(postgresql chromium)
INSTALL_CHECK_PACKAGES=(debootstrap)
# The ppdev guest test (tests/vm): QEMU, a kernel with the printer-port modules, busybox.
VM_PACKAGES=(qemu-system-x86 linux-image-amd64 busybox-static)

# Answers the script's arguments before it installs or builds anything: none goes on,
# --help (or -h) prints USAGE and exits 0, anything else prints it and exits 2.
answer_usage() {
  local usage=$1
  shift
  [ $# -eq 0 ] && return 0
  case "$1" in
    -h | --help) echo "$usage" && exit 0 ;;
  esac
  echo "$usage" >&2
  exit 2
}

# How the user started the running script, for the messages: scripts/test, .ci/run.
script_name() { echo "$(basename "$(dirname "$0")")/$(basename "$0")"; }

# Installs the packages not yet installed when run as root (without their Recommends:
# nothing here needs them). Otherwise prints the one apt-get line that installs them all
# and stops, so a caller asks for every package it needs in one call.
need_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      case " ${missing[*]} " in *" $pkg "*) ;; *) missing+=("$pkg") ;; esac
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local install=(apt-get install -y -q --no-install-recommends "${missing[@]}")
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}" >&2
    DEBIAN_FRONTEND=noninteractive apt-get update -q >&2
    DEBIAN_FRONTEND=noninteractive "${install[@]}" >&2
  else
    echo "These Debian packages are missing: ${missing[*]}" >&2
    echo "Run this once as root to install the packages, then $(script_name) again as yourself:" >&2
    echo "  ${install[*]}" >&2
    exit 1
  fi
}

# A build folder that holds files of another user (a run as root leaves them) cannot be
# written to; cmake would only say "Cannot open file for write". Name the owner and the fix.
check_build_folder() {
  local dir=build
  [ -e "$dir" ] || return 0
  [ "$(id -u)" -eq 0 ] && return 0  # root writes everywhere; give_back_build_folder tidies up
  local foreign
  foreign=$(find "$dir" -path "$dir/check-install" -prune -o ! -user "$(id -u)" -print -quit 2>/dev/null)
  [ -n "$foreign" ] || return 0
  echo "$(pwd)/$foreign belongs to $(stat -c %U "$foreign"), not to you ($(id -un))," >&2
  echo "so the build cannot write there. Give the build folder back, as root:" >&2
  echo "  chown -R $(id -un):$(id -gn) $(pwd)/$dir" >&2
  exit 1
}

# Run as root in a clone that belongs to someone else (sudo scripts/test), the build
# folder goes back to the clone's owner, so that their own runs can write to it later.
# The Debian chroot of scripts/check-install stays root's: it is a system of its own.
give_back_build_folder() {
  [ "$(id -u)" -eq 0 ] && [ -e build ] || return 0
  local owner
  owner=$(stat -c %u:%g .)
  [ "${owner%%:*}" -ne 0 ] || return 0
  find build -path build/check-install -prune -o ! -user "${owner%%:*}" -exec chown -h "$owner" {} +
  echo "build/ given back to $(stat -c %U .), the owner of this clone" >&2
}

# Runs a step with its output kept back, and shows the output only when the step fails.
quietly() {
  local log
  log=$(mktemp)
  if "$@" >"$log" 2>&1; then
    rm -f "$log"
    return 0
  fi
  cat "$log" >&2
  rm -f "$log"
  echo "$(script_name): '$*' failed; its output is above" >&2
  exit 1
}

# Prints each skipped test of a ctest JUnit file (--output-junit) with its reason, and
# writes their names, one a line, to the second argument.
list_skipped() {
  local junit=$1 names=$2
  : >"$names"
  [ -f "$junit" ] || return 0
  awk -v names="$names" '
    function unescape(s) {
      gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s)
      gsub(/&apos;/, "\047", s); gsub(/&amp;/, "\\&", s)
      return s
    }
    function flush() {
      if (name == "") return
      if (reason == "") reason = first
      if (reason == "") reason = "(no reason given)"
      lines[++count] = sprintf("  %s: %s", name, reason)
      print name > names
      name = ""
    }
    /<testcase / {
      flush(); inside = 0
      if ($0 ~ /status="notrun"/) {
        name = $0; sub(/.*<testcase name="/, "", name); sub(/".*/, "", name)
        name = unescape(name); reason = ""; first = ""; wantReason = 0
      }
      next
    }
    name == "" { next }
    /<system-out>/ { inside = 1; sub(/.*<system-out>/, "") }
    inside {
      line = unescape($0); sub(/<\/system-out>.*/, "", line)
      if (wantReason && reason == "" && line != "") reason = line
      if (line ~ /: Skipped$/) wantReason = 1
      if (first == "" && line != "" && line !~ /^(Running main|Note: Google Test filter|\[)/) first = line
      if ($0 ~ /<\/system-out>/) inside = 0
    }
    END {
      flush()
      if (count == 0) exit
      printf "\n%d test%s skipped:\n", count, count == 1 ? "" : "s"
      for (i = 1; i <= count; ++i) print lines[i]
    }
  ' "$junit"
}
