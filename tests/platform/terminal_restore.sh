#!/usr/bin/env bash
# Runs veldor on a real terminal (tmux, 80 x 25) and ends it with Ctrl+C and with signals whose
# default action ends a process: each time the terminal must come back exactly as it was (modes,
# main screen, visible cursor), with the one line saying that nothing was converted.
# Usage: terminal_restore.sh PATH_TO_VELDOR
set -u
source "$(dirname "$0")/../support/tmux.sh"
terminal_test_begin "$@"

write_run_script "$work"

check_run() {  # $1: how the program is ended; $2: the exit code the shell must report
  local how=$1 expected=$2
  rm -f "$work"/exit "$work"/pid "$work"/modes.*
  open_terminal 80 25 "$work"
  wait_for "Prepare ASCII files for HRX" || fail "$how: the banner did not appear"
  [ "$(pane_info '#{alternate_on}')" = 1 ] || fail "$how: no alternate screen in use"
  case $how in
    ctrl-c) send_keys C-c ;;
    SIG*) kill -s "${how#SIG}" "$(cat "$work/pid")" || fail "$how: could not signal veldor" ;;
  esac
  expect_exit "$work" "$expected" "$how"
  expect_modes_restored "$work" "$how"
  grep -qE '(^| )icanon( |$)' "$work/modes.text" || fail "$how: icanon is off afterwards"
  grep -qE '(^| )echo( |$)' "$work/modes.text" || fail "$how: echo is off afterwards"
  [ "$(pane_info '#{alternate_on}')" = 0 ] || fail "$how: still on the alternate screen"
  [ "$(pane_info '#{cursor_flag}')" = 1 ] || fail "$how: the cursor is left hidden"
  # The shell may add its own report of the signal below it.
  [ "$(screen | grep -v '^$' | head -1)" = "veldor: nothing converted" ] ||
    fail "$how: the terminal does not show the one line after the program"
  echo "PASS: $how restores the terminal (exit $expected)"
}

check_run ctrl-c 255
check_run SIGTERM 143
check_run SIGHUP 129
check_run SIGUSR1 138
check_run SIGUSR2 140
check_run SIGPIPE 141
check_run SIGALRM 142
check_run SIGXCPU 152
check_run SIGVTALRM 154
check_run SIGPROF 155
check_run SIGRTMIN $((128 + $(kill -l RTMIN)))
