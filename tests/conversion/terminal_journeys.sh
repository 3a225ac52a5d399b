#!/usr/bin/env bash
# Runs veldor on a real terminal (tmux, 80 x 25) through whole journeys: a typed run to "Done!"
# with the dialog colours checked, a story deleted while the program waits, Esc at the header
# prompt (answered at once), a file name and markers holding ESC, and the end by SIGINT.
# Usage: terminal_journeys.sh PATH_TO_VELDOR
set -u

source "$(dirname "$0")/../support/tmux.sh"
terminal_test_begin "$@"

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
  write_run_script "$dir" -E "PATH=$dir/empty" "$@"
}

# Starts the prepared journey in a fresh 80 x 25 terminal.
launch() {
  open_terminal 80 25 "$dir"
  wait_for "Prepare ASCII files for HRX" || fail "$journey: the banner did not appear"
}

# Ends a run at "Press Enter to go on." and checks exit code 0 and the terminal given back.
finish() {
  wait_for "Press Enter to go on." || fail "$journey: the run did not end"
  send_keys Enter
  expect_exit "$dir" 0 "$journey"
  expect_modes_restored "$dir" "$journey"
}

# --- A typed run to "Done!", with the set-up question's colours ------------------------------
prepare typed
printf 'One line\r\n     Two para\r\n' > "$dir/story.txt"
launch
wait_for "Please enter Input file" || fail "typed: no input prompt"
send_keys story.txt Enter
wait_for "Please enter Output file" || fail "typed: no output prompt"
send_keys Enter
wait_for "Do you want to change" || fail "typed: no set-up question"
# The text window is painted 71h, blue on light grey; its footer is in 1Fh, bright white on blue.
coloured | grep -q "$(printf '\033')\\[34m$(printf '\033')\\[47m║ Do you want to change" ||
  coloured | grep -q "$(printf '\033')\\[34;47m║ Do you want to change" ||
  fail "typed: the question is not blue on light grey: $(coloured | grep -F 'Do you want' | cat -v)"
coloured | grep -qE "$(printf '\033')\\[(97|1;37)m$(printf '\033')\\[44mEsc to exit|$(printf '\033')\\[(97|1;37);44mEsc to exit" ||
  fail "typed: the footer is not bright white on blue: $(coloured | grep -F 'Esc to exit' | cat -v)"
screen | sed -n 16p | grep -q '^           ╚═*Esc to exit═*╝$' || fail "typed: the window's bottom edge is not on row 16 from column 12"
send_keys n
wait_for "Please enter your HRX desk" || fail "typed: no header prompt"
send_keys desk11,exampl,xxx Enter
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
send_keys n
wait_for "Please enter your HRX desk" || fail "deleted: no header prompt"
send_keys Enter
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
send_keys n
wait_for "Please enter your HRX desk" || fail "escape: no header prompt"
sleep 0.3
began=$(date +%s%N)
send_keys Escape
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
send_keys y
wait_for "Select a variable" || fail "control: the settings menu did not open"
sleep 0.3
screen | grep -qF " B. Paragraph marker in new copy:   ←c " || fail "control: marker B not shown as ←c"
screen | grep -qF " E. Marker at end of text:          ← " || fail "control: marker E not shown as ←"
[ "$(screen | sed -n 1p)" = "$(printf '%*s' 80 '' | tr ' ' '*')" ] ||
  fail "control: the screen was cleared (row 1 is no longer the banner)"
[ "$(pane_info '#{alternate_on}')" = 1 ] || fail "control: the terminal was reset"
send_keys q
wait_for "Please enter your HRX desk" || fail "control: no header prompt after the menu"
send_keys Enter
wait_for "Done!" || fail "control: no Done!"
finish
[ "$(cat -v "$dir/clean.out")" = "One^[c Two ^[" ] || fail "control: clean.out holds $(cat -v "$dir/clean.out")"
echo "PASS: ESC in a name and in markers is shown, not obeyed"

# --- SIGINT from another process ends the program and gives the terminal back ------------------
prepare sigint
launch
wait_for "Please enter Input file" || fail "sigint: no input prompt"
kill -INT "$(cat "$dir/pid")" || fail "sigint: could not signal veldor"
expect_exit "$dir" 130 sigint
expect_modes_restored "$dir" sigint
[ "$(pane_info '#{alternate_on}')" = 0 ] || fail "sigint: still on the alternate screen"
[ "$(pane_info '#{cursor_flag}')" = 1 ] || fail "sigint: the cursor is left hidden"
echo "PASS: SIGINT restores the terminal (exit 130)"
