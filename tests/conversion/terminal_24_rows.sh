#!/usr/bin/env bash
# Runs a whole journey on a real terminal of 80 x 24 (tmux): the file list, the set-up question
# after an error box, the settings menu with an editor and the save, the header, "Done!" and the
# last Enter. Each screen must be rows 1 to 24 of the screen a headless run of the same keys
# shows, cursor included; then the output matches, and the line after the program says what it
# converted.
# Usage: terminal_24_rows.sh PATH_TO_VELDOR
set -u
source "$(dirname "$0")/../support/tmux.sh"
terminal_test_begin "$@"

# Drive C: without a settings file (so the DISK ERROR box comes), with fixed dates for the list.
disk=$work/disk
mkdir -p "$disk" "$work/term" || fail "no directories"
for i in $(seq 400); do printf 'Line %d of the story, with "quotes" - and a dash.\r\n' "$i"; done \
  > "$disk/STORY.TXT"
printf 'Short note for the desk.\r\n' > "$disk/ALPHA.TXT"
touch -d '2024-03-05 09:30' "$disk"/* || fail "cannot date the files"
cp -a "$disk" "$work/headless" || fail "cannot copy drive C:"

# The journey: each step is the key script's part and the same keys for tmux.
scripts=() keys=()
step() { scripts+=("$1"); shift; keys+=("$*"); }
step '<Enter>' Enter                      # the file list
step '<Down>' Down                        # the bar on STORY.TXT
step '<Enter>' Enter                      # chosen; the output prompt
step '<Enter>' Enter                      # the default output; the error box
step '<Enter>' Enter                      # the box closed; the set-up question
step 'y' -l y                             # the settings menu
step 'a' -l a                             # the indent editor
step '5' -l 5                             # typed
step '<Enter>' Enter                      # back in the menu
step 'f' -l f                             # the save's name prompt
step '<Enter>' Enter                      # saved; the menu
step 'q' -l q                             # the header prompt
step 'desk11,ferry,mae' -l desk11,ferry,mae
step '<Enter>' Enter                      # Done!

# The same keys headless, with a screen log.
script=$(printf '%s' "${scripts[@]}")'<Enter>'
log=$work/screens.log
(cd "$work/headless" && VELDOR_ROOT="$work/headless" VELDOR_KEYS="$script" VELDOR_SCREEN="$log" \
  "$veldor") || fail "the headless run ended with $?"

# The number of keys in a key script part: a named key in angle brackets is one key.
count_keys() { local plain; plain=$(sed -E 's/<[^>]+>/#/g' <<<"$1"); echo "${#plain}"; }
# Rows 1 to 24 of the headless screen while it waited for key N, trailing blanks removed.
expected_rows() {
  awk -v n="$1" '$1 == "@wait" && $2 == n { take = 24; next } take > 0 { print; take-- }' "$log" |
    sed 's/[[:space:]]*$//'
}
# "X Y shown|hidden" of that screen's cursor.
expected_cursor() {
  awk -v n="$1" '$1 == "@wait" && $2 == n { want = 51; next } want > 0 && --want == 0 {
    print $2, $3, $4 }' "$log"
}
shown_rows() { screen | sed 's/[[:space:]]*$//'; }

# Waits until the terminal shows rows 1 to 24 of the headless screen of wait N, then checks the
# cursor.
expect_screen() {  # $1: N; $2: what the screen is
  local want
  grep -q "^@wait $1 " "$log" || fail "$2: the headless log has no screen for wait $1"
  want=$(expected_rows "$1")  # as the terminal's, without the empty rows at the end
  for _ in $(seq 150); do
    [ "$(shown_rows)" = "$want" ] && break
    sleep 0.1
  done
  [ "$(shown_rows)" = "$want" ] ||
    fail "$2: the terminal does not show rows 1-24 of the headless screen; expected:
$want"
  read -r x y how <<<"$(expected_cursor "$1")"
  if [ "$how" = shown ]; then
    [ "$(pane_info '#{cursor_flag} #{cursor_x} #{cursor_y}')" = "1 $((x - 1)) $((y - 1))" ] ||
      fail "$2: the cursor is at $(pane_info '#{cursor_x},#{cursor_y}') (shown #{cursor_flag}), not $((x - 1)),$((y - 1))"
  else
    [ "$(pane_info '#{cursor_flag}')" = 0 ] || fail "$2: the cursor is shown"
  fi
}

write_run_script "$work/term" -C "$disk" -E "VELDOR_ROOT=$disk"
open_terminal 80 24 "$work/term"
[ "$(pane_info '#{window_height}')" = 24 ] || fail "the terminal is not 24 rows high"
wait_for "Please enter Input file" || fail "no input prompt on 80 x 24"
expect_screen 1 "the input prompt"
taken=0
for i in "${!scripts[@]}"; do
  # shellcheck disable=SC2086 # the tmux keys are words
  send_keys ${keys[$i]}
  taken=$((taken + $(count_keys "${scripts[$i]}")))
  expect_screen $((taken + 1)) "after ${scripts[$i]} (step $((i + 1)))"
done
screen | grep -qF "Done!" || fail "no Done! at the end of the journey"
screen | grep -qF "Press Enter to go on." || fail "the last prompt is not visible"
send_keys Enter
expect_exit "$work/term" 0 "the journey on 80 x 24"
expect_modes_restored "$work/term" "the journey on 80 x 24"

cmp -s "$disk/story.out" "$work/headless/story.out" ||
  fail "the output differs from the headless run's"
cmp -s "$disk/veldor.ini" "$work/headless/veldor.ini" || fail "the saved settings differ"
bytes=$(wc -c < "$disk/story.out")
note="veldor: STORY.TXT converted into C:\\STORY.OUT ($(sed -E ':a;s/([0-9])([0-9]{3})($|,)/\1,\2\3/;ta' <<<"$bytes") bytes)"
[ "$bytes" -ge 1000 ] || fail "the story is too short to show the thousands"
screen | grep -qxF "$note" || fail "the line after the program is not '$note'"
echo "PASS: a whole journey on 80 x 24 shows rows 1 to 24 of every screen"
