#!/usr/bin/env bash
# Builds veldor and runs every test: the layering and formatting checks, the suite as built, the
# static checks, the suite again under AddressSanitizer and UndefinedBehaviorSanitizer, then short
# runs of the fuzzers.
# Usage: scripts/test.sh
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
# Every package the test command runs a tool from, checked before anything is built: clang for
# the fuzzers, the checks' clang-format and clang-tidy, and for the package test dpkg-shlibdeps,
# file (both for cpack), man and bash-completion.
"$here/scripts/ensure-deps.sh" clang libclang-rt-14-dev clang-format clang-tidy \
  dpkg-dev file man-db bash-completion
if ! command -v systemd-analyze >/dev/null; then
  echo "== veldor: systemd-analyze is not installed, so the service unit goes unverified"
fi
# The shell tests compare screens of UTF-8 text with grep and sed; where no locale is set (a fresh
# machine), they get glibc's own C.UTF-8.
if [[ -z ${LC_ALL:-}${LC_CTYPE:-}${LANG:-} ]]; then export LANG=C.UTF-8; fi

jobs=$(nproc 2>/dev/null || echo 2)
generator=()
if command -v ninja >/dev/null; then generator=(-G Ninja); fi

build_and_test() {
  local dir=$1
  shift
  cmake -S "$here" -B "$dir" "${generator[@]}" "$@"
  cmake --build "$dir" --parallel "$jobs"
  ctest --test-dir "$dir" --output-on-failure --parallel "$jobs" --timeout 600
}

echo "== veldor: the layers of src/ and apps/, and the formatting"
"$here/scripts/check-layers.sh"
"$here/scripts/format.sh" --check

echo "== veldor: build and test"
build_and_test "$here/build/test" -DCMAKE_BUILD_TYPE=RelWithDebInfo

echo "== veldor: static checks (clang-tidy)"
"$here/scripts/tidy.sh" "$here/build/test"

echo "== veldor: build and test under AddressSanitizer and UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  build_and_test "$here/build/sanitize" -DCMAKE_BUILD_TYPE=Debug -DVELDOR_SANITIZE=ON

echo "== veldor: the pictures of the screens are those the program draws"
"$here/scripts/make-screens.sh" "$here/build/screens"
if git -C "$here" rev-parse --is-inside-work-tree >/dev/null 2>&1 &&
  ! git -C "$here" diff --quiet -- doc/screens; then
  echo "doc/screens differs from what the program draws now; run scripts/make-screens.sh" >&2
  git -C "$here" diff --stat -- doc/screens >&2
  exit 1
fi

if [[ -d "$here/fuzz" ]]; then
  echo "== veldor: short fuzzing runs"
  "$here/scripts/fuzz.sh" --short
fi
echo "== veldor: all tests passed"
