#!/usr/bin/env bash
# The one line veldor prints once it has given a real terminal back (tmux, 80 x 25): what it
# converted into what, with the size; a name holding ESC [2J printed as glyphs (UTF-8) or ASCII
# stand-ins (the C locale), never obeyed; a run stopped by a disk error said to be so.
# Usage: terminal_exit_note.sh PATH_TO_VELDOR
set -u
source "$(dirname "$0")/../support/tmux.sh"
terminal_test_begin "$@"

name=$(printf 'x\033[2J\001.txt')

# Runs veldor in a fresh drive C: with the arguments after "--", answers with the keys (one tmux
# key each, after the screen shows what the key answers), and expects the line after the program.
run() {  # $1: test name; $2: locale; then KEY/TEXT pairs, "--", veldor's arguments
  local what=$1 locale=$2
  shift 2
  local -a answers=()
  while [ "$1" != -- ]; do answers+=("$1"); shift; done
  shift
  dir=$work/$what
  mkdir -p "$dir" || fail "no directory"
  printf 'One\r\n\r\nTwo\r\n' > "$dir/$name"
  printf '\005\003<P>\001[\000\000]|\000\000\000\000\000\000\000\000' > "$dir/VELDOR.INI"
  write_run_script "$dir" -E "LC_ALL=$locale" -E "VELDOR_ROOT=${root:-$dir}" "$@"
  open_terminal 80 25 "$dir"
  local i
  for ((i = 0; i < ${#answers[@]}; i += 2)); do
    wait_for "${answers[i + 1]}" || fail "$what: '${answers[i + 1]}' did not appear"
    send_keys "${answers[i]}"
  done
  expect_exit "$dir" 0 "$what"
}

expect_note() {  # $1: test name; $2: the line
  [ "$(screen | grep -v '^$' | head -1)" = "$2" ] ||
    fail "$1: the line after the program is '$(screen | grep -v '^$' | head -1)', not '$2'"
}

root=
run utf8 C.UTF-8 n "Do you want to change" Enter "Please enter your HRX desk" \
  Enter "Press Enter to go on." -- "$name" clean.out
expect_note utf8 "veldor: x←[2J☺.txt converted into C:\\CLEAN.OUT (12 bytes)"
[ "$(cat -v "$work/utf8/clean.out")" = "One<P> Two |" ] || fail "utf8: clean.out holds $(cat -v "$work/utf8/clean.out")"
echo "PASS: the line after a conversion, with a name holding ESC shown as glyphs"

run plain C n "Do you want to change" Enter "Please enter your HRX desk" \
  Enter "Press Enter to go on." -- "$name" clean.out
expect_note plain "veldor: x<[2Jo.txt converted into C:\\CLEAN.OUT (12 bytes)"
echo "PASS: the same line in the C locale, in ASCII"

# The host's full device, reached with drive C: at the root.
root=/
run full C.UTF-8 y "already exists" n "Do you want to change" Enter "Please enter your HRX desk" \
  Enter "Write error" Enter "Press Enter to go on." -- "$name" /dev/full
expect_note full "veldor: converting x←[2J☺.txt into C:\\DEV\\FULL stopped at a disk error"
echo "PASS: a run stopped by a disk error says so"
