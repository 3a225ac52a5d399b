#!/usr/bin/env bash
# Edits the input file name on a real terminal (tmux, 80 x 25) with the word keys, Del and
# Backspace, whose terminal sequences differ most between terminals, and checks the field after
# each step; then leaves with Esc and Enter.
# Usage: line_editor_keys.sh PATH_TO_VELDOR
set -u
source "$(dirname "$0")/../support/tmux.sh"
terminal_test_begin "$@"

write_run_script "$work"
open_terminal 80 25 "$work"
wait_for "Please enter Input file" || fail "the input prompt did not appear"

# The field's row: "  >" and what the editor shows after it.
field() { screen | grep -- '^  >' | head -1 | sed 's/[[:space:]]*$//'; }
expect_field() {
  local want=$1 what=$2
  for _ in $(seq 50); do
    [ "$(field)" = "  >$want" ] && return 0
    sleep 0.1
  done
  fail "$what: the field shows '$(field)', not '  >$want'"
}

send_keys a b Space c d
expect_field "AB CD" "typing (letters upper-cased)"
send_keys C-Left x
expect_field "AB XCD" "Ctrl+Left to the last word, then typing"
send_keys C-Left C-Left y
expect_field "YAB XCD" "Ctrl+Left twice to the first word"
send_keys C-Right z
expect_field "YABZ XCD" "Ctrl+Right to the end of the first word"
send_keys DC
expect_field "YABZXCD" "Del under the cursor"
send_keys BSpace
expect_field "YABXCD" "Backspace before the cursor (the freed cell erased)"
send_keys Left Left Right w
expect_field "YAWBXCD" "Left, Left, Right (the cursor was on X after Backspace)"

send_keys Escape
wait_for "Press Enter to go on." || fail "Esc did not end the prompt"
send_keys Enter
expect_exit "$work" 0 "after Enter"
echo "PASS: word keys, Del and Backspace edit the field as they should"
