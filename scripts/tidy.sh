#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over the program's sources (src/ and apps/),
# using the compile commands of a build directory; fails on any finding.
# Usage: scripts/tidy.sh [build-dir]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/test}
if [[ ! -f $build/compile_commands.json ]]; then
  echo "tidy: no compile_commands.json in $build; build there first" >&2
  exit 1
fi
# The build may have used GCC, whose warning options clang does not all know.
# run-clang-tidy fails when it finds something; the findings themselves decide below.
output=$( (run-clang-tidy -quiet -extra-arg=-Wno-unknown-warning-option -p "$build" \
  "$here/(src|apps)/" 2>&1 || true) | sed 's/\x1b\[[0-9;]*m//g')
findings=$(grep -E '(warning|error): .*\[[a-z]+-[a-z.-]+' <<<"$output" | sort -u || true)
if [[ -n $findings ]]; then
  echo "$findings" >&2
  echo "tidy: $(wc -l <<<"$findings") findings" >&2
  exit 1
fi
echo "tidy: no findings"
