#!/bin/sh
# Builds the fuzz preset and runs every loader fuzzer for a bounded time.
# Usage: fuzz/run.sh [seconds per target, default 30]
set -eu
seconds="${1:-30}"
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
cmake --preset fuzz
cmake --build --preset fuzz --target fuzz_binary_loader fuzz_intel_hex fuzz_srecord
status=0
for target in binary_loader intel_hex srecord; do
  work="build/fuzz/corpus/$target"
  mkdir -p "$work"
  echo "== fuzz_$target for ${seconds}s"
  # New inputs go to the work corpus; the seeds in fuzz/corpus stay as they are.
  "build/fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
    -artifact_prefix="build/fuzz/fuzz_$target-" "$work" "fuzz/corpus/$target" || status=1
done
exit "$status"
