#!/usr/bin/env bash
# `cmake --install` to a fresh prefix: the program, manual, documents and completion under
# that prefix, and nothing of the tests, benchmarks or fuzzers.
# usage: install_test.sh BUILD_DIR
set -uo pipefail
build=$(realpath "$1")
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix/usr/local" >/dev/null || exit 1
files=$(cd "$prefix" && find . -type f -o -type l | sort)
expected="./usr/local/bin/r5x
./usr/local/share/bash-completion/completions/r5x
./usr/local/share/doc/r5x/README.md
./usr/local/share/doc/r5x/changelog.gz
./usr/local/share/doc/r5x/copyright
./usr/local/share/doc/r5x/socket.svg
./usr/local/share/man/man1/r5x.1.gz"
if [[ $files != "$expected" ]]; then
  echo "FAIL: cmake --install put
$files
expected
$expected"
  exit 1
fi
"$prefix/usr/local/bin/r5x" --version >/dev/null || { echo "FAIL: the installed r5x does not run"; exit 1; }
echo "install ok"
