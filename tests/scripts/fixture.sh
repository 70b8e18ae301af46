# Shared by the script tests: a scratch copy of the scripts with a tiny CMake project, and
# stand-ins for the package tools. Sourced with the source folder as $1.
source_dir=$(realpath "$1")
scratch=$(mktemp -d)
chmod 755 "$scratch"
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
finish() {
  [[ $failures -eq 0 ]] && echo "$1 ok"
  exit $((failures > 0))
}

# A copy of the scripts in TREE, building one program r5x from SOURCE_TEXT.
make_tree() {
  local tree=$1 source_text=$2
  mkdir -p "$tree/.ci"
  cp -r "$source_dir/scripts" "$tree/"
  cp "$source_dir/.ci/run" "$tree/.ci/"
  cp "$source_dir/CMakePresets.json" "$tree/"
  cat >"$tree/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(r5x CXX)
add_executable(r5x main.cpp)
CMAKE
  printf '%s\n' "$source_text" >"$tree/main.cpp"
}

# Stand-ins in FAKES: dpkg-query answers that every package is installed (INSTALLED=yes)
# or none; apt-get records its arguments in $FAKES/apt-get.log; `id -u` answers FAKE_UID.
make_fakes() {
  fakes=$scratch/fakes
  mkdir -p "$fakes"
  cat >"$fakes/dpkg-query" <<'SH'
#!/bin/sh
[ "$INSTALLED" = yes ] && printf 'install ok installed' && exit 0
exit 1
SH
  cat >"$fakes/apt-get" <<SH
#!/bin/sh
echo "\$*" >>"$fakes/apt-get.log"
SH
  cat >"$fakes/id" <<'SH'
#!/bin/sh
[ "$1" = -u ] && [ -n "$FAKE_UID" ] && echo "$FAKE_UID" && exit 0
exec /usr/bin/id "$@"
SH
  chmod +x "$fakes"/*
}
