#!/usr/bin/env bash
# The socket picture in doc/ and the manual's pin list are what the latch table draws.
set -euo pipefail
tool=$1 source=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
diff <("$tool" svg) "$source/doc/socket.svg" >/dev/null ||
  fail "doc/socket.svg is not what the latch table draws: run '$tool svg > doc/socket.svg'"
manual=$(sed -n '/socket-pins-begin/,/socket-pins-end/p' "$source/doc/r5x.1.in" | sed '1d;$d')
diff <("$tool" man) <(printf '%s\n' "$manual") >/dev/null ||
  fail "the manual's socket pins are not what the latch table gives"
echo "socket picture and manual agree with the latch table"
