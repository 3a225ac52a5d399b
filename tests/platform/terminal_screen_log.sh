#!/usr/bin/env bash
# Runs veldor on a real terminal (tmux, 80 x 25) with a screen log that opens but takes no write
# (/dev/full): at the first snapshot the program must give the terminal back exactly as it was,
# say why on standard error and end with exit code 2.
# Usage: terminal_screen_log.sh PATH_TO_VELDOR
set -u
source "$(dirname "$0")/../support/tmux.sh"
terminal_test_begin "$@"

write_run_script "$work" -E VELDOR_SCREEN=/dev/full
open_terminal 80 25 "$work"

wait_for "veldor: cannot write the screen log /dev/full: No space left on device" ||
  fail "no message about the screen log"
expect_exit "$work" 2 "with a screen log that takes no write"
expect_modes_restored "$work" "with a screen log that takes no write"
[ "$(pane_info '#{alternate_on}')" = 0 ] || fail "still on the alternate screen"
[ "$(pane_info '#{cursor_flag}')" = 1 ] || fail "the cursor is left hidden"
echo "PASS: a failing screen log gives the terminal back, with a message and exit code 2"
