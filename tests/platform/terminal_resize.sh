#!/usr/bin/env bash
# Runs veldor on a real terminal (tmux) that starts at 79 x 24: the program shows a notice instead
# of its screen and ignores the keys typed meanwhile; enlarged to 80 x 25 it shows its screen; a
# second shrink brings the notice back, and enlarging again resumes the run where it was.
# Usage: terminal_resize.sh PATH_TO_VELDOR
set -u
source "$(dirname "$0")/../support/tmux.sh"
terminal_test_begin "$@"

resize() { $tm resize-window -t veldor -x "$1" -y "$2" || fail "tmux could not resize to $1 x $2"; }

write_run_script "$work"
open_terminal 79 24 "$work"
[ "$(pane_info '#{window_width}x#{window_height}')" = 79x24 ] ||
  fail "the terminal is not 79 x 24"

notice="veldor needs a terminal of at least 80 x 25; this one is 79 x 24. Please enlarge it."
wait_for -j "$notice" || fail "no notice on a 79 x 24 terminal"
screen | grep -qF "Prepare ASCII files" && fail "the program's screen is shown on a small terminal"
# Keys typed now cannot be seen acting, so they are dropped.
send_keys story.txt
sleep 0.3

resize 80 25
wait_for "Please enter Input file" || fail "enlarged to 80 x 25, the program's screen did not come back"
[ "$(screen | sed -n 1p)" = "$(printf '%*s' 80 '' | tr ' ' '*')" ] || fail "row 1 is not the banner's stars"
screen | grep -qF "Prepare ASCII files for HRX: " || fail "no banner title after enlarging"
[ "$(screen | sed -n 7p)" = "  >" ] || fail "keys typed on the small terminal reached the input field"
screen | grep -qF "veldor needs a terminal" && fail "the notice is still shown after enlarging"

# Typed now, keys act; then the terminal loses a row and gets it back.
send_keys abc
wait_for "  >ABC" || fail "keys typed on the enlarged terminal did not reach the field"
resize 80 24
wait_for -j "veldor needs a terminal of at least 80 x 25; this one is 80 x 24." ||
  fail "no notice after shrinking to 80 x 24"
resize 80 25
wait_for "  >ABC" || fail "enlarged again, the screen did not come back as it was"
screen | grep -qF "Please enter Input file" || fail "enlarged again, the prompt is missing"

# The run goes on: Esc leaves the prompt, Enter ends the program.
send_keys Escape
wait_for "Press Enter to go on." || fail "Esc after the resizes did not end the prompt"
send_keys Enter
expect_exit "$work" 0 "after Enter"
echo "PASS: the notice on a small terminal, and the screen back after enlarging"
