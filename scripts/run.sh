#!/usr/bin/env bash
# Builds veldor and runs it in this terminal on the sample story that the repository ships.
# Usage: scripts/run.sh [veldor arguments ...]   (default: the sample story)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/ensure-deps.sh"

generator=()
if command -v ninja >/dev/null; then generator=(-G Ninja); fi
cmake -S "$here" -B "$here/build/release" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
  -DVELDOR_TESTS=OFF >/dev/null
cmake --build "$here/build/release" --parallel >/dev/null

# Work on a copy so the sample in the repository stays as it is.
workdir="$here/build/try"
mkdir -p "$workdir"
cp "$here/samples/STORY.TXT" "$workdir/STORY.TXT"
# Sample set-up codes: indent 5, paragraph marker <P>, heading markers [ and ], end marker @.
# Remove build/try/VELDOR.INI to see the run without a settings file.
[[ -e "$workdir/VELDOR.INI" ]] || cp "$here/samples/VELDOR.INI" "$workdir/VELDOR.INI"
cd "$workdir"
if (($# == 0)); then set -- STORY.TXT; fi
exec "$here/build/release/veldor" "$@"
