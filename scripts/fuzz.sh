#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
# Usage: scripts/fuzz.sh [--short | --seconds N] [TARGET ...]
#   --short      10 seconds per target (what scripts/test.sh runs)
#   --seconds N  N seconds per target (default 300)
# Corpora live in fuzz/corpus/TARGET (seeds are committed; new finds stay in build/fuzz/corpus).
# A crash leaves its input in build/fuzz/crashes/; add it as a regression case to the tests.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=300
targets=()
while (($#)); do
  case $1 in
    --short) seconds=10 ;;
    --seconds) seconds=$2; shift ;;
    *) targets+=("$1") ;;
  esac
  shift
done

generator=()
if command -v ninja >/dev/null; then generator=(-G Ninja); fi
build="$here/build/fuzz"
cmake -S "$here" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DVELDOR_FUZZ=ON -DVELDOR_TESTS=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc 2>/dev/null || echo 2)" >/dev/null

if ((${#targets[@]} == 0)); then
  for source in "$here"/fuzz/*_fuzz.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi

mkdir -p "$build/crashes"
status=0
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  seeds=()
  if [[ -d "$here/fuzz/corpus/$target" ]]; then seeds=("$here/fuzz/corpus/$target"); fi
  echo "fuzz: $target for ${seconds}s"
  if ! "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$build/crashes/$target-" -print_final_stats=0 \
      "$corpus" "${seeds[@]}" >"$build/$target.log" 2>&1; then
    echo "fuzz: $target FAILED; see $build/$target.log" >&2
    tail -n 30 "$build/$target.log" >&2
    status=1
  fi
done
exit $status
