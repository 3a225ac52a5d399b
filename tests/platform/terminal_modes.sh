#!/usr/bin/env bash
# The terminal's modes after something else changed them (tmux, 80 x 25): stopped from outside
# (SIGSTOP) while another program put the terminal back in cooked mode with echo and cleared it,
# then continued (SIGCONT), veldor takes keys at once again and repaints its screen; after stray
# output switched on insert mode, Ctrl+L switches it off before repainting, so later edits are
# drawn right.
# Usage: terminal_modes.sh PATH_TO_VELDOR
set -u
source "$(dirname "$0")/../support/tmux.sh"
terminal_test_begin "$@"

prepare() {  # $1: name
  dir=$work/$1
  mkdir -p "$dir" || fail "no directory"
  write_run_script "$dir" -E "VELDOR_ROOT=$dir"
  open_terminal 80 25 "$dir"
  wait_for "Please enter Input file" || fail "$1: no input prompt"
  tty=$(pane_info '#{pane_tty}')
}
field() { screen | sed -n 7p | sed 's/[[:space:]]*$//'; }
expect_field() {  # $1: the field's row; $2: what was done
  for _ in $(seq 50); do
    [ "$(field)" = "$1" ] && return 0
    sleep 0.1
  done
  fail "$2: the field's row shows '$(field)', not '$1'"
}
finish() {  # $1: what
  send_keys Escape
  wait_for "Press Enter to go on." || fail "$1: Esc did not end the run"
  sleep 0.1
  send_keys Enter
  expect_exit "$dir" 0 "$1"
}

# --- Stopped and continued from outside ------------------------------------------------------------
prepare stop
send_keys -l ab
expect_field "  >AB" "stop: typing"
pid=$(cat "$dir/pid")
kill -STOP "$pid" || fail "stop: cannot stop veldor"
for _ in $(seq 50); do
  [ "$(ps -o stat= -p "$pid" | cut -c1)" = T ] && break
  sleep 0.1
done
[ "$(ps -o stat= -p "$pid" | cut -c1)" = T ] || fail "stop: veldor did not stop"
# What a shell does meanwhile: its own cooked mode, with echo; and a cleared screen.
stty -F "$tty" sane || fail "stop: cannot set the terminal's modes"
printf '\033[2J\033[HSHELL' > "$tty"
wait_for "SHELL" || fail "stop: the shell's output did not reach the terminal"
kill -CONT "$pid" || fail "stop: cannot continue veldor"
wait_for "Please enter Input file" || fail "stop: the screen was not repainted after SIGCONT"
screen | grep -qF "SHELL" && fail "stop: the shell's output is left on the screen"
expect_field "  >AB" "stop: the field after SIGCONT"
# A key without Enter reaches the field, and is not echoed by the terminal.
send_keys -l c
expect_field "  >ABC" "stop: a key typed after SIGCONT (raw mode)"
grep -qE '(^| )-echo( |$)' <(stty -F "$tty" -a) || fail "stop: echo is on after SIGCONT"
finish stop
expect_modes_restored "$dir" "stop"
echo "PASS: stopped and continued from outside, veldor sets its modes again and repaints"

# --- Ctrl+L after stray output switched on insert mode --------------------------------------------
prepare insert
send_keys -l abc
expect_field "  >ABC" "insert: typing"
# Insert mode on, the G0 character set the line-drawing one, and a scroll region of rows 1 to 5.
printf '\033[4h\033(0\033[1;5r' > "$tty"
sleep 0.2
send_keys C-l
sleep 0.3
# An edit in the middle of the text: X goes in before B, and B and C are written again after it.
send_keys Left Left
send_keys -l x
expect_field "  >AXBC" "insert: an edit after Ctrl+L"
screen | grep -qF "Please enter Input file" || fail "insert: the prompt is not shown"
[ "$(screen | sed -n 2p | sed 's/^ *//; s/ *$//')" = "Prepare ASCII files for HRX: veldor 2026" ] ||
  fail "insert: the banner is drawn in another character set: $(screen | sed -n 2p)"
finish insert
echo "PASS: Ctrl+L switches insert mode, the character set and the scroll region back"
