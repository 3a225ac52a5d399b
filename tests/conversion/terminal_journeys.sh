#!/usr/bin/env bash
# Runs veldor on a real terminal (tmux, 80 x 25) through whole journeys: a typed run to "Done!"
# with the dialog colours checked, a story deleted while the program waits, Esc at the header
# prompt (answered at once), a file name and markers holding ESC, and the end by SIGINT.
# Usage: terminal_journeys.sh PATH_TO_VELDOR
set -u

veldor=${1:?usage: terminal_journeys.sh PATH_TO_VELDOR}
fail() { echo "FAIL: $*" >&2; [ -n "${tm:-}" ] && { echo "--- screen ---" >&2; screen >&2; }; exit 1; }
[ -x "$veldor" ] || fail "no veldor program at $veldor"
veldor=$(cd "$(dirname "$veldor")" && pwd)/$(basename "$veldor")  # the program runs elsewhere
command -v tmux >/dev/null || fail "tmux is not installed"

work=$(mktemp -d) || fail "no temporary directory"
# Each journey gets a tmux server of its own, on a private socket in the work directory.
sockets=()
tm=
cleanup() {
  for s in "${sockets[@]}"; do tmux -S "$s" kill-server >/dev/null 2>&1; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

screen() { $tm capture-pane -p -t veldor 2>/dev/null; }
# The screen with its colours, as the escape sequences tmux would send to show it.
coloured() { $tm capture-pane -p -e -t veldor 2>/dev/null; }

# Waits up to 15 s for a text on the screen.
wait_for() {
  for _ in $(seq 150); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  return 1
}

wait_exit() {  # $1: the exit code the shell must report
  for _ in $(seq 150); do
    [ -f "$dir/exit" ] && break
    sleep 0.1
  done
  [ -f "$dir/exit" ] || fail "$journey: veldor did not end"
  [ "$(cat "$dir/exit")" = "EXIT=$1" ] || fail "$journey: expected EXIT=$1, got $(cat "$dir/exit")"
}

# The stored set-up codes: indent 5, paragraph "<P>", heading "[" ... "]", end of text "|".
settings='\005\003<P>\001[\000\000]|\000\000\000\000\000\000\000\000'

# Prepares a journey: a directory of its own with the settings file, and a shell script that runs
# veldor there with the given arguments and notes the terminal modes, the pid and the exit code.
prepare() {  # $1: journey name; further: veldor's arguments
  journey=$1
  shift
  dir=$work/$journey
  mkdir -p "$dir/empty" || fail "no directory for $journey"
  printf "$settings" > "$dir/VELDOR.INI"
  {
    printf 'cd %q || exit 1\n' "$dir"
    printf 'unset VELDOR_KEYS VELDOR_SCREEN VELDOR_ADAPTER VELDOR_HEAP VELDOR_ROOT\n'
    printf 'export LC_ALL=C.UTF-8\n'
    printf 'stty -g > modes.before\n'
    # A PATH without a settings file; the program replaces a shell that notes its pid.
    printf 'sh -c '\''echo $$ > pid; PATH=$1; shift; exec "$0" "$@"'\'' %q %q' "$veldor" "$dir/empty"
    for arg in "$@"; do printf ' %q' "$arg"; done
    printf '\ncode=$?\n'
    printf 'stty -g > modes.after\n'
    printf 'echo "EXIT=$code" > exit.tmp && mv exit.tmp exit\n'
    printf 'exec sleep 600\n'
  } > "$dir/run.sh"
}

# Starts the prepared journey in a fresh 80 x 25 terminal. The script is run by bash, since %q
# may quote a name holding control bytes in bash's own $'...' form.
launch() {
  sockets+=("$work/tmux-${#sockets[@]}")
  tm="tmux -S ${sockets[-1]} -f /dev/null"
  $tm new-session -d -x 80 -y 25 -s veldor "bash $dir/run.sh" || fail "tmux could not start"
  wait_for "Prepare ASCII files for HRX" || fail "$journey: the banner did not appear"
}

# Ends a run at "Press Enter to go on." and checks exit code 0 and the terminal given back.
finish() {
  wait_for "Press Enter to go on." || fail "$journey: the run did not end"
  $tm send-keys -t veldor Enter
  wait_exit 0
  cmp -s "$dir/modes.before" "$dir/modes.after" || fail "$journey: terminal modes not restored"
}

# --- A typed run to "Done!", with the set-up question's colours ------------------------------
prepare typed
printf 'One line\r\n     Two para\r\n' > "$dir/story.txt"
launch
wait_for "Please enter Input file" || fail "typed: no input prompt"
$tm send-keys -t veldor story.txt Enter
wait_for "Please enter Output file" || fail "typed: no output prompt"
$tm send-keys -t veldor Enter
wait_for "Do you want to change" || fail "typed: no set-up question"
# The text window is painted 71h, blue on light grey; its footer is in 1Fh, bright white on blue.
coloured | grep -q "$(printf '\033')\\[34m$(printf '\033')\\[47m║ Do you want to change" ||
  coloured | grep -q "$(printf '\033')\\[34;47m║ Do you want to change" ||
  fail "typed: the question is not blue on light grey: $(coloured | grep -F 'Do you want' | cat -v)"
coloured | grep -qE "$(printf '\033')\\[(97|1;37)m$(printf '\033')\\[44mEsc to exit|$(printf '\033')\\[(97|1;37);44mEsc to exit" ||
  fail "typed: the footer is not bright white on blue: $(coloured | grep -F 'Esc to exit' | cat -v)"
screen | sed -n 16p | grep -q '^           ╚═*Esc to exit═*╝$' || fail "typed: the window's bottom edge is not on row 16 from column 12"
$tm send-keys -t veldor n
wait_for "Please enter your HRX desk" || fail "typed: no header prompt"
$tm send-keys -t veldor desk11,exampl,xxx Enter
wait_for "Done!" || fail "typed: no Done!"
finish
expected='[DESK11,EXAMPL,XXX]One line<P>Two para |'
[ "$(cat "$dir/story.out")" = "$expected" ] ||
  fail "typed: story.out holds $(cat -v "$dir/story.out"), expected $expected"
echo "PASS: typed run to Done!, dialog colours"

# --- The story is deleted while the program waits at the set-up question ----------------------
prepare deleted story.txt
for i in $(seq 2000); do printf 'Line %d of the story.\r\n' "$i"; done > "$dir/story.txt"
launch
expected=$(for i in $(seq 2000); do printf 'Line %d of the story. ' "$i"; done)
wait_for "Do you want to change" || fail "deleted: no set-up question"
rm "$dir/story.txt"
$tm send-keys -t veldor n
wait_for "Please enter your HRX desk" || fail "deleted: no header prompt"
$tm send-keys -t veldor Enter
wait_for "Done!" || fail "deleted: no Done!"
screen | grep -qF "DISK ERROR" && fail "deleted: an error box appeared"
finish
[ "$(cat "$dir/story.out")" = "$expected|" ] ||
  fail "deleted: story.out is not the whole story ($(wc -c < "$dir/story.out") bytes)"
echo "PASS: a story deleted after it was opened is converted whole"

# --- Esc at the header prompt abandons the run, at once ---------------------------------------
prepare escape story.txt
printf 'A story.\r\n' > "$dir/story.txt"
launch
wait_for "Do you want to change" || fail "escape: no set-up question"
$tm send-keys -t veldor n
wait_for "Please enter your HRX desk" || fail "escape: no header prompt"
sleep 0.3
began=$(date +%s%N)
$tm send-keys -t veldor Escape
answered=
for _ in $(seq 300); do
  if screen | grep -qF "Press Enter to go on."; then answered=$(date +%s%N); break; fi
  sleep 0.01
done
[ -n "$answered" ] || fail "escape: Esc did not end the header prompt"
ms=$(((answered - began) / 1000000))
[ "$ms" -lt 500 ] || fail "escape: Esc took $ms ms to answer"
screen | grep -qF "Done!" && fail "escape: Done! after Esc"
finish
[ -f "$dir/story.out" ] && [ ! -s "$dir/story.out" ] || fail "escape: story.out is not there and empty"
echo "PASS: Esc answers in $ms ms and abandons the run"

# --- A file name and markers holding ESC: shown as glyphs, never obeyed -----------------------
# The paragraph marker ESC c would reset the terminal, the name's ESC [2J would clear it.
name=$(printf 'x\033[2J\001.txt')
prepare control "$name" clean.out
printf '\005\002\033c\000\001[\000\000]\033\000\000\000\000\000\000\000\000' > "$dir/VELDOR.INI"
printf 'One\r\n\r\nTwo\r\n' > "$dir/$name"
launch
wait_for "Do you want to change" || fail "control: no set-up question"
screen | grep -qF "Reading x←[2J☺.txt" || fail "control: the name is not shown as glyphs"
$tm send-keys -t veldor y
wait_for "Select a variable" || fail "control: the settings menu did not open"
sleep 0.3
screen | grep -qF " B. Paragraph marker in new copy:   ←c " || fail "control: marker B not shown as ←c"
screen | grep -qF " E. Marker at end of text:          ← " || fail "control: marker E not shown as ←"
[ "$(screen | sed -n 1p)" = "$(printf '%*s' 80 '' | tr ' ' '*')" ] ||
  fail "control: the screen was cleared (row 1 is no longer the banner)"
[ "$($tm display -p -t veldor '#{alternate_on}')" = 1 ] || fail "control: the terminal was reset"
$tm send-keys -t veldor q
wait_for "Please enter your HRX desk" || fail "control: no header prompt after the menu"
$tm send-keys -t veldor Enter
wait_for "Done!" || fail "control: no Done!"
finish
[ "$(cat -v "$dir/clean.out")" = "One^[c Two ^[" ] || fail "control: clean.out holds $(cat -v "$dir/clean.out")"
echo "PASS: ESC in a name and in markers is shown, not obeyed"

# --- SIGINT from another process ends the program and gives the terminal back ------------------
prepare sigint
launch
wait_for "Please enter Input file" || fail "sigint: no input prompt"
kill -INT "$(cat "$dir/pid")" || fail "sigint: could not signal veldor"
wait_exit 130
cmp -s "$dir/modes.before" "$dir/modes.after" || fail "sigint: terminal modes not restored"
[ "$($tm display -p -t veldor '#{alternate_on}')" = 0 ] || fail "sigint: still on the alternate screen"
[ "$($tm display -p -t veldor '#{cursor_flag}')" = 1 ] || fail "sigint: the cursor is left hidden"
echo "PASS: SIGINT restores the terminal (exit 130)"
