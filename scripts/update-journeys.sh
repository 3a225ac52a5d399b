#!/usr/bin/env bash
# Rewrites the expected part of every acceptance journey (tests/conversion/journeys/*.journey)
# from what the program does now. Review `git diff tests/conversion/journeys` by eye afterwards:
# a changed screen is only right if the change was meant.
# Usage: scripts/update-journeys.sh [build-dir]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/test}
generator=()
if command -v ninja >/dev/null; then generator=(-G Ninja); fi
cmake -S "$here" -B "$build" "${generator[@]}" >/dev/null
cmake --build "$build" --parallel "$(nproc 2>/dev/null || echo 2)" >/dev/null
VELDOR_UPDATE_JOURNEYS=1 "$build/tests/conversion_tests" --gtest_filter='Journeys/*' >/dev/null
git -C "$here" diff --stat -- tests/conversion/journeys
