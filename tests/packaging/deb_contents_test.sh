#!/usr/bin/env bash
# What the Debian package holds: the program, its manual, its completion and its
# documents, nothing else, with Debian's owners and modes, and the control fields.
# usage: deb_contents_test.sh DEB_DIR SOURCE_DIR VERSION
set -uo pipefail
deb=$(echo "$1"/r5x_*.deb)
source_dir=$2
version=$3
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

expected_files="./usr/bin/r5x
./usr/share/bash-completion/completions/r5x
./usr/share/doc/r5x/ARCHITECTURE.md
./usr/share/doc/r5x/README.md
./usr/share/doc/r5x/changelog.gz
./usr/share/doc/r5x/copyright
./usr/share/doc/r5x/doc/choices.md
./usr/share/doc/r5x/doc/command-line.md
./usr/share/doc/r5x/doc/development.md
./usr/share/doc/r5x/doc/full-screen.md
./usr/share/doc/r5x/doc/screenshot.svg
./usr/share/doc/r5x/doc/socket.svg
./usr/share/doc/r5x/doc/troubleshooting.md
./usr/share/man/man1/r5x.1.gz"
listing=$(dpkg-deb -c "$deb") || { echo "dpkg-deb cannot read $deb"; exit 1; }
files=$(awk '$1 !~ /^d/ {print $6}' <<<"$listing" | sort)
[[ $files == "$expected_files" ]] || fail "the package holds
$files
expected
$expected_files"

# Directories: exactly the parents of those files.
expected_dirs=$(while read -r f; do
  d=$(dirname "$f")
  while [[ $d != . ]]; do echo "$d/"; d=$(dirname "$d"); done
done <<<"$expected_files" | sort -u)
dirs=$(awk '$1 ~ /^d/ {print $6}' <<<"$listing" | sort)
[[ $dirs == "$expected_dirs" ]] || fail "the package's folders are
$dirs
expected
$expected_dirs"

while read -r mode owner _ _ _ path; do
  case $mode in
    d*) want=drwxr-xr-x ;;
    *) [[ $path == ./usr/bin/* ]] && want=-rwxr-xr-x || want=-rw-r--r-- ;;
  esac
  [[ $mode == "$want" ]] || fail "$path has mode $mode, expected $want"
  [[ $owner == root/root ]] || fail "$path is owned by $owner, expected root/root"
done <<<"$listing"

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == r5x ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version: $(field Version), expected $version"
[[ $(field Section) == electronics ]] || fail "Section: $(field Section)"
[[ $(field Architecture) == "$(dpkg --print-architecture)" ]] ||
  fail "Architecture: $(field Architecture)"
[[ $(field Maintainer) == *@* ]] || fail "Maintainer without an address: $(field Maintainer)"
for library in libc6 libncursesw6 libstdc++6; do
  [[ $(field Depends) == *"$library "* ]] || fail "Depends lacks $library: $(field Depends)"
done
description=$(field Description)
[[ $(wc -l <<<"$description") -ge 3 ]] || fail "no long description: $description"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
doc=$root/usr/share/doc/r5x

file -b "$root/usr/bin/r5x" | grep -q ', stripped' || fail "r5x is not stripped: $(file -b "$root/usr/bin/r5x")"
[[ $("$root/usr/bin/r5x" --version) == "r5x $version" ]] ||
  fail "the packaged r5x --version says: $("$root/usr/bin/r5x" --version)"
# The packaged README is the README, with the links the doc folder needs.
sed -e 's|](doc/r5x.1.in)|](../../man/man1/r5x.1.gz)|' -e 's|](LICENSE)|](copyright)|' \
  "$source_dir/README.md" | cmp -s "$doc/README.md" - || fail "the packaged README is not the README"
. "$(dirname "$0")/doc_links.sh"
broken=$(broken_doc_links "$doc")
[[ -z $broken ]] || fail "these links of the packaged documents lead nowhere:
$broken"
[[ $(field Recommends) == "man-db, bash-completion" ]] || fail "Recommends: $(field Recommends)"

changelog_version=$(zcat "$doc/changelog.gz" | sed -n '1s/^r5x (\([^)]*\)).*/\1/p')
[[ $changelog_version == "$version" ]] ||
  fail "the changelog's last entry is for '$changelog_version', the package is $version"

# The copyright file carries the licence text of LICENSE word for word.
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$doc/copyright" ||
  fail "copyright is not in the machine-readable format"
licence=$(sed -n '/^Permission/,$p' "$source_dir/LICENSE")
notice=$(awk 'on { print } prev == "" && /^License: Expat$/ { on = 1 } { prev = $0 }' "$doc/copyright" |
  sed 's/^ //; s/^\.$//')
[[ $notice == "$licence" ]] || fail "the copyright file's licence text differs from LICENSE"

manual=$(MANWIDTH=80 man -l "$root/usr/share/man/man1/r5x.1.gz" 2>&1 >/dev/null)
[[ -z $manual ]] || fail "man -l on the packaged manual: $manual"

[[ $failures -eq 0 ]] || exit 1
echo "package contents ok"
