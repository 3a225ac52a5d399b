#!/usr/bin/env bash
# Runs veldor on a real terminal (tmux, 80 x 25) and ends it with Ctrl+C, SIGTERM and SIGHUP:
# each time the terminal must come back exactly as it was (modes, main screen, visible cursor).
# Usage: terminal_restore.sh PATH_TO_VELDOR
set -u

veldor=${1:?usage: terminal_restore.sh PATH_TO_VELDOR}
fail() { echo "FAIL: $*" >&2; [ -n "${tm:-}" ] && { echo "--- screen ---" >&2; screen >&2; }; exit 1; }
[ -x "$veldor" ] || fail "no veldor program at $veldor"
veldor=$(cd "$(dirname "$veldor")" && pwd)/$(basename "$veldor")  # the program runs elsewhere
command -v tmux >/dev/null || fail "tmux is not installed"

work=$(mktemp -d) || fail "no temporary directory"
# Each run gets a tmux server of its own, on a private socket in the work directory; all are
# killed at the end.
sockets=()
tm=
cleanup() {
  for s in "${sockets[@]}"; do tmux -S "$s" kill-server >/dev/null 2>&1; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

screen() { $tm capture-pane -p -t veldor 2>/dev/null; }

wait_for() {
  for _ in $(seq 150); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  return 1
}

# One run: the shell notes the terminal modes before and after veldor, and its exit code.
{
  printf 'cd %q || exit 1\n' "$work"
  printf 'unset VELDOR_KEYS VELDOR_SCREEN VELDOR_ADAPTER VELDOR_HEAP VELDOR_ROOT\n'
  printf 'export LC_ALL=C.UTF-8\n'
  printf 'stty -g > modes.before\n'
  # The program replaces a small shell that first notes its process id, for the signals.
  printf 'sh -c '\''echo $$ > pid; exec "$0"'\'' %q\n' "$veldor"
  printf 'code=$?\n'
  printf 'stty -g > modes.after\n'
  printf 'stty -a > modes.text\n'
  printf 'echo "EXIT=$code" > exit.tmp && mv exit.tmp exit\n'
  printf 'exec sleep 600\n'
} > "$work/run.sh"

check_run() {  # $1: how the program is ended; $2: the exit code the shell must report
  local how=$1 expected=$2
  rm -f "$work"/exit "$work"/pid "$work"/modes.*
  sockets+=("$work/tmux-${#sockets[@]}")
  tm="tmux -S ${sockets[-1]} -f /dev/null"
  $tm new-session -d -x 80 -y 25 -s veldor "sh $work/run.sh" || fail "tmux could not start"
  wait_for "Prepare ASCII files for HRX" || fail "$how: the banner did not appear"
  [ "$($tm display -p -t veldor '#{alternate_on}')" = 1 ] || fail "$how: no alternate screen in use"
  case $how in
    ctrl-c) $tm send-keys -t veldor C-c ;;
    SIG*) kill -s "${how#SIG}" "$(cat "$work/pid")" || fail "$how: could not signal veldor" ;;
  esac
  for _ in $(seq 150); do
    [ -f "$work/exit" ] && break
    sleep 0.1
  done
  [ -f "$work/exit" ] || fail "$how: veldor did not end"
  [ "$(cat "$work/exit")" = "EXIT=$expected" ] || fail "$how: expected EXIT=$expected, got $(cat "$work/exit")"
  cmp -s "$work/modes.before" "$work/modes.after" ||
    fail "$how: terminal modes not restored: before $(cat "$work/modes.before"), after $(cat "$work/modes.after")"
  grep -qE '(^| )icanon( |$)' "$work/modes.text" || fail "$how: icanon is off afterwards"
  grep -qE '(^| )echo( |$)' "$work/modes.text" || fail "$how: echo is off afterwards"
  [ "$($tm display -p -t veldor '#{alternate_on}')" = 0 ] || fail "$how: still on the alternate screen"
  [ "$($tm display -p -t veldor '#{cursor_flag}')" = 1 ] || fail "$how: the cursor is left hidden"
  echo "PASS: $how restores the terminal (exit $expected)"
}

check_run ctrl-c 255
check_run SIGTERM 143
check_run SIGHUP 129
