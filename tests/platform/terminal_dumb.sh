#!/usr/bin/env bash
# Runs veldor on a terminal that cannot place the cursor (TERM=dumb): it must refuse with a clear
# message and exit code 2, leaving the terminal modes as they were.
# Usage: terminal_dumb.sh PATH_TO_VELDOR
set -u
source "$(dirname "$0")/../support/tmux.sh"
terminal_test_begin "$@"

write_run_script "$work" -E TERM=dumb
open_terminal 80 25 "$work"

wait_for "the terminal cannot place the cursor (TERM=dumb)" ||
  fail "no message about the terminal"
expect_exit "$work" 2 "on a dumb terminal"
expect_modes_restored "$work" "on a dumb terminal"
echo "PASS: a dumb terminal is refused with a message and exit code 2"
