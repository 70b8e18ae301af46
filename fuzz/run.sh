#!/bin/sh
# Builds the fuzz preset and runs every fuzz target for a bounded time.
# Usage: fuzz/run.sh [seconds per target, default 30]
set -eu
seconds="${1:-30}"
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
targets="binary_loader intel_hex srecord chip_image key_decoder cli_files"
cmake --preset fuzz
cmake --build --preset fuzz --target $(for t in $targets; do printf 'fuzz_%s ' "$t"; done)
status=0
for target in $targets; do
  case "$target" in
    chip_image) max_len=8500 ;;  # an AT89C52 image and its lock file
    key_decoder) max_len=256 ;;
    *) max_len=4096 ;;
  esac
  work="build/fuzz/corpus/$target"
  mkdir -p "$work"
  echo "== fuzz_$target for ${seconds}s"
  # New inputs go to the work corpus; the seeds in fuzz/corpus stay as they are.
  "build/fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 \
    -artifact_prefix="build/fuzz/fuzz_$target-" "$work" "fuzz/corpus/$target" || status=1
done
exit "$status"
