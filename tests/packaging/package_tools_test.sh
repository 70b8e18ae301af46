#!/usr/bin/env bash
# `cpack -G DEB` refuses to make a package whose Depends line would be empty: without
# dpkg-shlibdeps or file on the PATH it stops and names the Debian package to install,
# and a package that came out without a Depends line is not left behind.
# usage: package_tools_test.sh BUILD_DIR
set -uo pipefail
build=$(realpath "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# A PATH holding every program of the usual folders but the named one.
path_without() {
  local dir=$scratch/path-without-$1 folder program
  mkdir -p "$dir"
  for folder in /usr/local/bin /usr/bin /bin /usr/sbin /sbin; do
    for program in "$folder"/*; do
      [[ $(basename "$program") == "$1" || -e $dir/$(basename "$program") ]] && continue
      ln -s "$program" "$dir/$(basename "$program")"
    done
  done
  echo "$dir"
}

# tool, the Debian package that holds it
cases=("dpkg-shlibdeps dpkg-dev" "file file")
for c in "${cases[@]}"; do
  read -r tool package <<<"$c"
  out=$scratch/out-$tool
  output=$(PATH=$(path_without "$tool") cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" 2>&1)
  status=$?
  [[ $status -ne 0 ]] || fail "without $tool cpack succeeded"
  compgen -G "$out/r5x_*.deb" >/dev/null && fail "without $tool cpack left $(echo "$out"/r5x_*.deb)"
  [[ $output == *"apt-get install -y --no-install-recommends $package"* ]] ||
    fail "without $tool cpack does not name the package $package: $output"
done

# A package made without dependencies (as CPack does when it skips dpkg-shlibdeps) is
# removed and cpack fails.
sed 's/set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS "ON")/set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS "OFF")/' \
  "$build/CPackConfig.cmake" >"$scratch/NoShlibdeps.cmake"
grep -q 'SHLIBDEPS "OFF"' "$scratch/NoShlibdeps.cmake" || fail "CPackConfig.cmake does not set CPACK_DEBIAN_PACKAGE_SHLIBDEPS"
out=$scratch/out-empty
output=$(cpack -G DEB --config "$scratch/NoShlibdeps.cmake" -B "$out" 2>&1) && fail "a package without Depends was accepted"
compgen -G "$out/r5x_*.deb" >/dev/null && fail "a package without Depends was left in $out"
[[ $output == *"without a Depends line"* ]] || fail "cpack does not say why: $output"

[[ $failures -eq 0 ]] && echo "package tools ok"
exit $((failures > 0))
