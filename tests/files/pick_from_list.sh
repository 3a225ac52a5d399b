#!/usr/bin/env bash
# Runs veldor on a real terminal (tmux, 80 x 25) in a directory with two stories: opens the file
# list with Enter on the empty input field, moves the bar down with the arrow key, picks the
# second story with Enter, takes the default output name and converts it.
# Usage: pick_from_list.sh PATH_TO_VELDOR
set -u
source "$(dirname "$0")/../support/tmux.sh"
terminal_test_begin "$@"

mkdir "$work/stories" "$work/empty" || fail "no story directory"
printf 'First story.\r\n' > "$work/stories/ALPHA.TXT"
printf 'Second story,\r\nin two lines.\r\n' > "$work/stories/BETA.TXT"

# The run notes its state in the work directory, so the story directory holds only the stories;
# the program gets a PATH without a settings file.
write_run_script "$work" -C "$work/stories" -E "PATH=$work/empty"
open_terminal 80 25 "$work"

wait_for "Please enter Input file" || fail "the input prompt did not appear"
send_keys Enter
wait_for "F2 for options" || fail "the file list did not open"
screen | grep -qE "ALPHA\.TXT +[0-9]{2}/[0-9]{2}/[0-9]{2}  [0-9]{2}:[0-9]{2} +14" ||
  fail "ALPHA.TXT is not listed with its date and size"
screen | grep -qF "BETA.TXT" || fail "BETA.TXT is not listed"

send_keys Down
sleep 0.3
send_keys Enter
wait_for "Please enter Output file" || fail "the output prompt did not follow the choice"
screen | grep -qF "Reading " || fail "no Reading line"
screen | grep -F "Reading " | grep -qF "BETA.TXT" || fail "the chosen file is not BETA.TXT"
send_keys Enter

# The settings file is missing (its error box), the set-up question, the story header.
wait_for "DISK ERROR: File not found" || fail "expected the missing settings file's error box"
send_keys Enter
wait_for "Do you want to change" || fail "the set-up question did not appear"
send_keys n
wait_for "Please enter your HRX desk" || fail "the story header prompt did not appear"
send_keys Enter
wait_for "Press Enter to go on." || fail "the run did not end"
screen | grep -qF "Done!" || fail "no Done!"
send_keys Enter

expect_exit "$work" 0 "after Enter"
[ -f "$work/stories/beta.out" ] || fail "beta.out (BETA.OUT) was not written"
grep -qF "Second story, in two lines." "$work/stories/beta.out" ||
  fail "beta.out does not hold the converted story: $(cat -v "$work/stories/beta.out")"
[ ! -e "$work/stories/alpha.out" ] || fail "alpha.out was written"
echo "PASS: BETA.TXT picked from the list and converted"
