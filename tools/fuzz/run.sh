#!/usr/bin/env bash
# Runs each fuzz target for a bounded time, one after another, each on one
# core, from its committed seeds in fuzz/corpus/<target>/.
#   tools/fuzz/run.sh <fuzz build folder> <seconds per target> [target...]
# New inputs go to <build>/corpus/<target>/ (the committed seeds are only
# read), crashes to <build>/crashes/<target>/. Every target when none is
# named. Fails at the first target that finds a crash.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
seconds=$2
shift 2
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in "$root"/fuzz/*.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi
# Sanitizer reports with file and line.
if command -v llvm-symbolizer >/dev/null; then export ASAN_SYMBOLIZER_PATH=$(command -v llvm-symbolizer); fi
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
for t in "${targets[@]}"; do
  corpus=$build/corpus/$t
  crashes=$build/crashes/$t
  mkdir -p "$corpus" "$crashes"
  extra=()
  [ -f "$root/fuzz/$t.dict" ] && extra+=("-dict=$root/fuzz/$t.dict")
  echo "== fuzz_$t: ${seconds}s"
  "$build/fuzz/fuzz_$t" "${extra[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$crashes/" "$corpus" "$root/fuzz/corpus/$t"
done
