# Shared start of the shell tests. A test script (run as `bash SCRIPT PATH_TO_VELDOR`) sources
# this file and calls `script_test_begin "$@"` first. That checks the program and sets:
#   veldor   the program as an absolute path (runs start in other directories)
#   work     a fresh temporary directory, removed at the end
#
#   fail TEXT...   prints "FAIL: TEXT" and exits 1

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

script_test_begin() {
  veldor=${1:?usage: $(basename "$0") PATH_TO_VELDOR}
  [ -x "$veldor" ] || fail "no veldor program at $veldor"
  veldor=$(cd "$(dirname "$veldor")" && pwd)/$(basename "$veldor")
  work=$(mktemp -d) || fail "no temporary directory"
  trap 'rm -rf "$work"' EXIT
}
