# Shared driving code for the tests that run veldor on a real terminal: private tmux servers, the
# screen as text, waiting for a text, and a run script that notes the program's exit code.
#
# A test script (run as `bash SCRIPT PATH_TO_VELDOR`) sources this file and calls
# `terminal_test_begin "$@"` first. That checks the program and tmux, and sets, as script.sh's
# script_test_begin does:
#   veldor   the program as an absolute path (runs start in other directories)
#   work     a fresh temporary directory, removed at the end together with every tmux server
#   tm       the tmux command for the latest server (empty until open_terminal)
#
# Functions:
#   fail TEXT...          prints "FAIL: TEXT" and the screen (when a terminal is open), exits 1
#   write_run_script DIR [-C CWD] [-E NAME=VALUE]... [ARG...]
#                         writes DIR/run.sh, a shell that goes to CWD (default DIR), runs veldor
#                         with the ARGs (with each NAME=VALUE set for the program only) and then
#                         keeps the pane open. It leaves in DIR: pid (the program's process id),
#                         modes.before and modes.after (stty -g around the program), modes.text
#                         (stty -a after it) and, last of all, exit holding "EXIT=CODE".
#   open_terminal COLS ROWS DIR
#                         starts DIR/run.sh (by bash, which reads any quoting %q writes) in a new
#                         COLS x ROWS terminal on a tmux server of its own; earlier servers run on
#                         until the end
#   send_keys KEY...      tmux send-keys to the program's pane
#   screen                the pane as text
#   coloured              the pane with its colours, as the escape sequences tmux would send
#   joined                the pane's rows joined into one line, for word-wrapped texts
#   pane_info FORMAT      a tmux format of the pane, e.g. '#{alternate_on}'
#   wait_for [-j] TEXT    waits up to 15 s for TEXT on the screen (on the joined screen with -j);
#                         status 1 when it did not come
#   expect_exit DIR CODE WHAT
#                         waits up to 15 s for DIR/exit; fails ("WHAT: ...") when the program did
#                         not end or did not end with CODE
#   expect_modes_restored DIR WHAT
#                         fails unless the terminal modes after the program are those before it

source "$(dirname "${BASH_SOURCE[0]}")/script.sh"

tm=
_tmux_sockets=()

fail() {
  echo "FAIL: $*" >&2
  if [ -n "$tm" ]; then
    echo "--- screen ---" >&2
    screen >&2
  fi
  exit 1
}

_tmux_cleanup() {
  local socket
  for socket in "${_tmux_sockets[@]}"; do tmux -S "$socket" kill-server >/dev/null 2>&1; done
  [ -n "${work:-}" ] && rm -rf "$work"
}

terminal_test_begin() {
  script_test_begin "$@"
  command -v tmux >/dev/null || fail "tmux is not installed"
  trap _tmux_cleanup EXIT
  trap 'exit 1' INT TERM HUP
}

write_run_script() {
  local dir=$1 cwd=$1 arg
  local -a settings=()
  shift
  while [ $# -gt 0 ]; do
    case $1 in
      -C) cwd=$2; shift 2 ;;
      -E) settings+=("$2"); shift 2 ;;
      *) break ;;
    esac
  done
  {
    printf 'cd %q || exit 1\n' "$cwd"
    printf 'unset VELDOR_KEYS VELDOR_SCREEN VELDOR_ADAPTER VELDOR_HEAP VELDOR_ROOT\n'
    printf 'export LC_ALL=C.UTF-8\n'
    printf 'stty -g > %q\n' "$dir/modes.before"
    # The program replaces a small shell that first notes its process id, for signals.
    printf 'sh -c %q %q' 'echo $$ > "$0"; exec "$@"' "$dir/pid"
    [ ${#settings[@]} -gt 0 ] && printf ' env' && printf ' %q' "${settings[@]}"
    printf ' %q' "$veldor"
    for arg in "$@"; do printf ' %q' "$arg"; done
    printf '\ncode=$?\n'
    printf 'stty -g > %q\n' "$dir/modes.after"
    printf 'stty -a > %q\n' "$dir/modes.text"
    printf 'echo "EXIT=$code" > %q && mv %q %q\n' "$dir/exit.tmp" "$dir/exit.tmp" "$dir/exit"
    printf 'exec sleep 600\n'
  } > "$dir/run.sh" || fail "cannot write $dir/run.sh"
}

open_terminal() {
  _tmux_sockets+=("$work/tmux-${#_tmux_sockets[@]}")
  tm="tmux -S ${_tmux_sockets[-1]} -f /dev/null"
  $tm new-session -d -x "$1" -y "$2" -s veldor "bash $3/run.sh" || fail "tmux could not start"
}

send_keys() { $tm send-keys -t veldor "$@"; }
screen() { $tm capture-pane -p -t veldor 2>/dev/null; }
coloured() { $tm capture-pane -p -e -t veldor 2>/dev/null; }
joined() { screen | tr -s '\n ' '  '; }
pane_info() { $tm display -p -t veldor "$1"; }

wait_for() {
  local show=screen
  if [ "$1" = -j ]; then show=joined; shift; fi
  for _ in $(seq 150); do
    $show | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  return 1
}

expect_exit() {
  local dir=$1 code=$2 what=$3
  for _ in $(seq 150); do
    [ -f "$dir/exit" ] && break
    sleep 0.1
  done
  [ -f "$dir/exit" ] || fail "$what: veldor did not end"
  [ "$(cat "$dir/exit")" = "EXIT=$code" ] || fail "$what: expected EXIT=$code, got $(cat "$dir/exit")"
}

expect_modes_restored() {
  cmp -s "$1/modes.before" "$1/modes.after" ||
    fail "$2: terminal modes not restored: before $(cat "$1/modes.before"), after $(cat "$1/modes.after")"
}
