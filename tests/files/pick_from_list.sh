#!/usr/bin/env bash
# Runs veldor on a real terminal (tmux, 80 x 25) in a directory with two stories: opens the file
# list with Enter on the empty input field, moves the bar down with the arrow key, picks the
# second story with Enter, takes the default output name and converts it.
# Usage: pick_from_list.sh PATH_TO_VELDOR
set -u

veldor=${1:?usage: pick_from_list.sh PATH_TO_VELDOR}
fail() { echo "FAIL: $*" >&2; [ -n "${tm:-}" ] && { echo "--- screen ---" >&2; screen >&2; }; exit 1; }
[ -x "$veldor" ] || fail "no veldor program at $veldor"
veldor=$(cd "$(dirname "$veldor")" && pwd)/$(basename "$veldor")  # the run starts elsewhere
command -v tmux >/dev/null || fail "tmux is not installed"

work=$(mktemp -d) || fail "no temporary directory"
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

mkdir "$work/stories" "$work/empty" || fail "no story directory"
printf 'First story.\r\n' > "$work/stories/ALPHA.TXT"
printf 'Second story,\r\nin two lines.\r\n' > "$work/stories/BETA.TXT"

{
  printf 'cd %q || exit 1\n' "$work/stories"
  printf 'unset VELDOR_KEYS VELDOR_SCREEN VELDOR_ADAPTER VELDOR_HEAP VELDOR_ROOT\n'
  printf 'export LC_ALL=C.UTF-8\n'
  # A PATH without a settings file, for the program only.
  printf 'PATH=%q %q\n' "$work/empty" "$veldor"
  printf 'echo "EXIT=$?" > ../exit.tmp && mv ../exit.tmp ../exit\n'
  printf 'exec sleep 600\n'
} > "$work/run.sh"

$tm new-session -d -x 80 -y 25 -s veldor "sh $work/run.sh" || fail "tmux could not start"

wait_for "Please enter Input file" || fail "the input prompt did not appear"
$tm send-keys -t veldor Enter
wait_for "F2 for options" || fail "the file list did not open"
screen | grep -qE "ALPHA\.TXT +[0-9]{2}/[0-9]{2}/[0-9]{2}  [0-9]{2}:[0-9]{2} +14" ||
  fail "ALPHA.TXT is not listed with its date and size"
screen | grep -qF "BETA.TXT" || fail "BETA.TXT is not listed"

$tm send-keys -t veldor Down
sleep 0.3
$tm send-keys -t veldor Enter
wait_for "Please enter Output file" || fail "the output prompt did not follow the choice"
screen | grep -qF "Reading " || fail "no Reading line"
screen | grep -F "Reading " | grep -qF "BETA.TXT" || fail "the chosen file is not BETA.TXT"
$tm send-keys -t veldor Enter

# The settings file is missing (its error box), the set-up question, the story header.
wait_for "DISK ERROR: File not found" || fail "expected the missing settings file's error box"
$tm send-keys -t veldor Enter
wait_for "Do you want to change" || fail "the set-up question did not appear"
$tm send-keys -t veldor n
wait_for "Please enter your HRX desk" || fail "the story header prompt did not appear"
$tm send-keys -t veldor Enter
wait_for "Press Enter to go on." || fail "the run did not end"
screen | grep -qF "Done!" || fail "no Done!"
$tm send-keys -t veldor Enter

for _ in $(seq 150); do
  [ -f "$work/exit" ] && break
  sleep 0.1
done
[ -f "$work/exit" ] || fail "veldor did not end after Enter"
[ "$(cat "$work/exit")" = "EXIT=0" ] || fail "exit code: $(cat "$work/exit")"
[ -f "$work/stories/beta.out" ] || fail "beta.out (BETA.OUT) was not written"
grep -qF "Second story, in two lines." "$work/stories/beta.out" ||
  fail "beta.out does not hold the converted story: $(cat -v "$work/stories/beta.out")"
[ ! -e "$work/stories/alpha.out" ] || fail "alpha.out was written"
echo "PASS: BETA.TXT picked from the list and converted"
