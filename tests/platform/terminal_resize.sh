#!/usr/bin/env bash
# Runs veldor on a real terminal (tmux) that starts at 79 x 23: the program shows a notice naming
# the size it needs and Ctrl+C instead of its screen, and ignores the keys typed meanwhile;
# enlarged to 80 x 25 it shows its screen; at 80 x 24 it goes on showing it; below that the
# notice comes back, enlarging again resumes the run where it was, a very small terminal shows a
# short form that still names Ctrl+C, and Ctrl+C on the notice ends the program.
# Usage: terminal_resize.sh PATH_TO_VELDOR
set -u
source "$(dirname "$0")/../support/tmux.sh"
terminal_test_begin "$@"

resize() { $tm resize-window -t veldor -x "$1" -y "$2" || fail "tmux could not resize to $1 x $2"; }
notice() {
  echo "veldor needs a terminal of at least 80 x 24; this one is $1 x $2. Please enlarge it, or press Ctrl+C to quit."
}

write_run_script "$work"
open_terminal 79 23 "$work"
[ "$(pane_info '#{window_width}x#{window_height}')" = 79x23 ] ||
  fail "the terminal is not 79 x 23"

wait_for -j "$(notice 79 23)" || fail "no notice on a 79 x 23 terminal"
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

# Typed now, keys act; one row less still shows the screen, rows 1 to 24.
send_keys abc
wait_for "  >ABC" || fail "keys typed on the enlarged terminal did not reach the field"
resize 80 24
sleep 0.3
screen | grep -qF "veldor needs a terminal" && fail "80 x 24 shows the notice"
[ "$(screen | sed -n 7p)" = "  >ABC" ] || fail "80 x 24 does not show rows 1 to 24 as they were"
send_keys d
wait_for "  >ABCD" || fail "keys typed at 80 x 24 did not reach the field"

# A row less again: the notice; back to 80 x 25, the screen as it was.
resize 80 23
wait_for -j "$(notice 80 23)" || fail "no notice after shrinking to 80 x 23"
resize 80 25
wait_for "  >ABCD" || fail "enlarged again, the screen did not come back as it was"
screen | grep -qF "Please enter Input file" || fail "enlarged again, the prompt is missing"

# On very small terminals a shorter form of the notice, which still names Ctrl+C.
resize 20 5
wait_for -j "veldor needs 80 x 24, not 20 x 5. Ctrl+C quits." || fail "no short notice at 20 x 5"
resize 10 3
wait_for -j "Needs 80 x 24. Ctrl+C quits." || fail "no shortest notice at 10 x 3"

# Ctrl+C on the notice ends the program, as the notice says.
resize 79 25
wait_for -j "$(notice 79 25)" || fail "no notice after narrowing to 79 columns"
send_keys C-c
expect_exit "$work" 255 "Ctrl+C on the notice"
expect_modes_restored "$work" "Ctrl+C on the notice"
echo "PASS: the notice below 80 x 24, the screen at 80 x 24 and after enlarging, Ctrl+C on the notice"
