#!/usr/bin/env bash
# Runs veldor on a real terminal (tmux) that starts at 79 x 24: the program shows a notice instead
# of its screen and ignores the keys typed meanwhile; enlarged to 80 x 25 it shows its screen; a
# second shrink brings the notice back, and enlarging again resumes the run where it was.
# Usage: terminal_resize.sh PATH_TO_VELDOR
set -u

veldor=${1:?usage: terminal_resize.sh PATH_TO_VELDOR}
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
# The screen's rows joined into one line, for a notice that is word-wrapped.
joined() { screen | tr -s '\n ' '  '; }

# Waits up to 15 s for a text on the screen (on the joined screen with -j).
wait_for() {
  local show=screen
  if [ "$1" = -j ]; then show=joined; shift; fi
  for _ in $(seq 150); do
    $show | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  return 1
}

resize() { $tm resize-window -t veldor -x "$1" -y "$2" || fail "tmux could not resize to $1 x $2"; }

{
  printf 'cd %q || exit 1\n' "$work"
  printf 'unset VELDOR_KEYS VELDOR_SCREEN VELDOR_ADAPTER VELDOR_HEAP VELDOR_ROOT\n'
  printf 'export LC_ALL=C.UTF-8\n'
  printf '%q\n' "$veldor"
  printf 'echo "EXIT=$?" > exit.tmp && mv exit.tmp exit\n'
  printf 'exec sleep 600\n'
} > "$work/run.sh"

$tm new-session -d -x 79 -y 24 -s veldor "sh $work/run.sh" || fail "tmux could not start"
[ "$($tm display -p -t veldor '#{window_width}x#{window_height}')" = 79x24 ] ||
  fail "the terminal is not 79 x 24"

notice="veldor needs a terminal of at least 80 x 25; this one is 79 x 24. Please enlarge it."
wait_for -j "$notice" || fail "no notice on a 79 x 24 terminal"
screen | grep -qF "Prepare ASCII files" && fail "the program's screen is shown on a small terminal"
# Keys typed now cannot be seen acting, so they are dropped.
$tm send-keys -t veldor story.txt
sleep 0.3

resize 80 25
wait_for "Please enter Input file" || fail "enlarged to 80 x 25, the program's screen did not come back"
[ "$(screen | sed -n 1p)" = "$(printf '%*s' 80 '' | tr ' ' '*')" ] || fail "row 1 is not the banner's stars"
screen | grep -qF "Prepare ASCII files for HRX: " || fail "no banner title after enlarging"
[ "$(screen | sed -n 7p)" = "  >" ] || fail "keys typed on the small terminal reached the input field"
screen | grep -qF "veldor needs a terminal" && fail "the notice is still shown after enlarging"

# Typed now, keys act; then the terminal loses a row and gets it back.
$tm send-keys -t veldor abc
wait_for "  >ABC" || fail "keys typed on the enlarged terminal did not reach the field"
resize 80 24
wait_for -j "veldor needs a terminal of at least 80 x 25; this one is 80 x 24." ||
  fail "no notice after shrinking to 80 x 24"
resize 80 25
wait_for "  >ABC" || fail "enlarged again, the screen did not come back as it was"
screen | grep -qF "Please enter Input file" || fail "enlarged again, the prompt is missing"

# The run goes on: Esc leaves the prompt, Enter ends the program.
$tm send-keys -t veldor Escape
wait_for "Press Enter to go on." || fail "Esc after the resizes did not end the prompt"
$tm send-keys -t veldor Enter
for _ in $(seq 150); do
  [ -f "$work/exit" ] && break
  sleep 0.1
done
[ -f "$work/exit" ] || fail "veldor did not end after Enter"
[ "$(cat "$work/exit")" = "EXIT=0" ] || fail "exit code: $(cat "$work/exit")"
echo "PASS: the notice on a small terminal, and the screen back after enlarging"
