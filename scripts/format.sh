#!/usr/bin/env bash
# Formats the C++ sources with clang-format (.clang-format at the root), or with --check only
# reports the files that differ from it and fails.
# Usage: scripts/format.sh [--check]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
mapfile -t files < <(cd "$here" && git ls-files -- '*.cpp' '*.h' 2>/dev/null ||
  find src apps tests fuzz bench -name '*.cpp' -o -name '*.h')
cd "$here"
if [[ ${1:-} == --check ]]; then
  differ=()
  for file in "${files[@]}"; do
    if ! clang-format --dry-run -Werror "$file" >/dev/null 2>&1; then differ+=("$file"); fi
  done
  if ((${#differ[@]} > 0)); then
    echo "format: these files differ from .clang-format (run scripts/format.sh):" >&2
    printf '  %s\n' "${differ[@]}" >&2
    exit 1
  fi
  echo "format: every source file is formatted"
else
  clang-format -i "${files[@]}"
fi
