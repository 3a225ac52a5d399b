#!/usr/bin/env bash
# Runs veldor on a real terminal (tmux, 80 x 25) with no file named: checks the banner on the
# screen, leaves the file prompt with Esc, ends with Enter and expects exit code 0.
# Usage: terminal_banner.sh PATH_TO_VELDOR
set -u
source "$(dirname "$0")/../support/tmux.sh"
terminal_test_begin "$@"

write_run_script "$work"
open_terminal 80 25 "$work"

title="Prepare ASCII files for HRX: "
wait_for "$title" || fail "the banner title did not appear"
stars=$(printf '%*s' 80 '' | tr ' ' '*')
[ "$(screen | sed -n 1p)" = "$stars" ] || fail "row 1 is not 80 stars"
screen | sed -n 2p | grep -qF -- "$title" || fail "the title is not on row 2"
[ "$(screen | sed -n 3p)" = "$stars" ] || fail "row 3 is not 80 stars"

# Leave any file prompt with Esc (a lone Esc: the run is abandoned), then press Enter.
if ! screen | grep -qF "Press Enter to go on."; then
  send_keys Escape
fi
wait_for "Press Enter to go on." || fail "\"Press Enter to go on.\" did not appear"
send_keys Enter

expect_exit "$work" 0 "after Enter"
echo "PASS: banner shown, exit code 0"
