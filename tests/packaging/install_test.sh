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
./usr/local/share/doc/r5x/ARCHITECTURE.md
./usr/local/share/doc/r5x/README.md
./usr/local/share/doc/r5x/changelog.gz
./usr/local/share/doc/r5x/copyright
./usr/local/share/doc/r5x/doc/choices.md
./usr/local/share/doc/r5x/doc/command-line.md
./usr/local/share/doc/r5x/doc/development.md
./usr/local/share/doc/r5x/doc/full-screen.md
./usr/local/share/doc/r5x/doc/screenshot.svg
./usr/local/share/doc/r5x/doc/socket.svg
./usr/local/share/doc/r5x/doc/troubleshooting.md
./usr/local/share/man/man1/r5x.1.gz"
if [[ $files != "$expected" ]]; then
  echo "FAIL: cmake --install put
$files
expected
$expected"
  exit 1
fi
# The README's links lead to installed files: its doc/ pages, the manual, the copyright.
. "$(dirname "$0")/doc_links.sh"
broken=$(broken_doc_links "$prefix/usr/local/share/doc/r5x")
[[ -z $broken ]] || { echo "FAIL: these links of the installed documents lead nowhere:
$broken"; exit 1; }
"$prefix/usr/local/bin/r5x" --version >/dev/null || { echo "FAIL: the installed r5x does not run"; exit 1; }
echo "install ok"
