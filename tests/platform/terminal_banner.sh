#!/usr/bin/env bash
# Runs veldor on a real terminal (tmux, 80 x 25) with no file named: checks the banner on the
# screen, leaves the file prompt with Esc, ends with Enter and expects exit code 0.
# Usage: terminal_banner.sh PATH_TO_VELDOR
set -u

veldor=${1:?usage: terminal_banner.sh PATH_TO_VELDOR}
fail() { echo "FAIL: $*" >&2; [ -n "${tm:-}" ] && { echo "--- screen ---" >&2; screen >&2; }; exit 1; }
[ -x "$veldor" ] || fail "no veldor program at $veldor"
veldor=$(cd "$(dirname "$veldor")" && pwd)/$(basename "$veldor")  # the program runs elsewhere
command -v tmux >/dev/null || fail "tmux is not installed"

work=$(mktemp -d) || fail "no temporary directory"
# A tmux server of our own, on a private socket in the work directory.
tm="tmux -S $work/tmux -f /dev/null"
cleanup() { $tm kill-server >/dev/null 2>&1; rm -rf "$work"; }
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

screen() { $tm capture-pane -p -t veldor 2>/dev/null; }

# Waits up to 15 s for a text on the screen.
wait_for() {
  for _ in $(seq 150); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  return 1
}

# The program runs in a shell that records its exit code and then keeps the pane open.
{
  printf 'cd %q || exit 1\n' "$work"
  printf 'unset VELDOR_KEYS VELDOR_SCREEN VELDOR_ADAPTER VELDOR_HEAP VELDOR_ROOT\n'
  printf 'export LC_ALL=C.UTF-8\n'
  printf '%q\n' "$veldor"
  printf 'echo "EXIT=$?" > exit.tmp && mv exit.tmp exit\n'
  printf 'exec sleep 600\n'
} > "$work/run.sh"

$tm new-session -d -x 80 -y 25 -s veldor "sh $work/run.sh" || fail "tmux could not start"

title="Prepare ASCII files for HRX: "
wait_for "$title" || fail "the banner title did not appear"
stars=$(printf '%*s' 80 '' | tr ' ' '*')
[ "$(screen | sed -n 1p)" = "$stars" ] || fail "row 1 is not 80 stars"
screen | sed -n 2p | grep -qF -- "$title" || fail "the title is not on row 2"
[ "$(screen | sed -n 3p)" = "$stars" ] || fail "row 3 is not 80 stars"

# Leave any file prompt with Esc (a lone Esc: the run is abandoned), then press Enter.
if ! screen | grep -qF "Press Enter to go on."; then
  $tm send-keys -t veldor Escape
fi
wait_for "Press Enter to go on." || fail "\"Press Enter to go on.\" did not appear"
$tm send-keys -t veldor Enter

for _ in $(seq 150); do
  [ -f "$work/exit" ] && break
  sleep 0.1
done
[ -f "$work/exit" ] || fail "veldor did not end after Enter"
code=$(cat "$work/exit")
[ "$code" = "EXIT=0" ] || fail "exit code: expected EXIT=0, got $code"
echo "PASS: banner shown, exit code 0"
