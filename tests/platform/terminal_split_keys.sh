#!/usr/bin/env bash
# Keys on a slow link (tmux, 80 x 25): byte groups sent with gaps between them, under an ESCDELAY,
# and what the input field holds afterwards. A sequence split after its ESC, after ESC [ or ESC O,
# or inside its parameters is read as its key (or, after an Esc that counted, as nothing), never
# typed; an Esc and a [ a second apart stay apart. Then: a split Down in the file list moves the
# bar and names no file; Esc with a control key (Alt+Ctrl+D) and Alt+Esc abandon nothing; the
# glyphs of control codes, typed, are no keys.
# Usage: terminal_split_keys.sh PATH_TO_VELDOR
set -u
source "$(dirname "$0")/../support/tmux.sh"
terminal_test_begin "$@"

# A run of its own in DIR with the stored set-up codes (indent 5, "<P>", "[" ... "]", "|").
prepare() {  # $1: name; further: write_run_script's options
  dir=$work/$1
  shift
  mkdir -p "$dir" || fail "no directory"
  printf '\005\003<P>\001[\000\000]|\000\000\000\000\000\000\000\000' > "$dir/VELDOR.INI"
  printf 'A story.\r\n' > "$dir/story.txt"
  printf 'Another.\r\n' > "$dir/second.txt"
  write_run_script "$dir" -E "VELDOR_ROOT=$dir" "$@"
  open_terminal 80 25 "$dir"
  wait_for "Please enter Input file" || fail "$(basename "$dir"): no input prompt"
}

# Sends byte groups given as hex bytes, with "+MS" between groups for a pause of MS milliseconds.
send_groups() {
  local part
  local -a bytes=()
  for part in "$@" +0; do
    if [ "${part#+}" != "$part" ]; then
      [ ${#bytes[@]} -gt 0 ] && { send_keys -H "${bytes[@]}" || fail "tmux could not send ${bytes[*]}"; }
      bytes=()
      sleep "$(printf '0.%03d' "${part#+}")"
    else
      bytes+=("$part")
    fi
  done
}

# The input field's row as shown, or the last line of the run once it was abandoned.
field() {
  if screen | grep -qF "Press Enter to go on."; then
    screen | grep -F "Press Enter to go on." | sed 's/[[:space:]]*$//'
  else
    screen | grep -- '^  >' | head -1 | sed 's/[[:space:]]*$//'
  fi
}
expect_field() {  # $1: what the row shows; $2: what was done
  for _ in $(seq 50); do
    [ "$(field)" = "$1" ] && return 0
    sleep 0.1
  done
  fail "$2: the field shows '$(field)', not '$1'"
}

# Each row: a name | ESCDELAY (empty: none) | the text typed first | the byte groups | the field
# after the groups and an x. Gaps are longer than the escape delay, shorter than its wait for a
# tail, except in the rows that show a real Esc and a later [ apart.
ESC=1b
cases=(
  "ESC [, 40 ms, D||ab|$ESC 5b +40 44|  >AXB"
  "ESC, 40 ms, [, 40 ms, D||ab|$ESC +40 5b +40 44|Press Enter to go on.x"
  "ESC, 40 ms, O, 40 ms, A||ab|$ESC +40 4f +40 41|Press Enter to go on.x"
  "ESC [1;5, 60 ms, D||ab cd|$ESC 5b 31 3b 35 +60 44|  >AB XCD"
  "ESC [1, 60 ms, ;5D||ab cd|$ESC 5b 31 +60 3b 35 44|  >AB XCD"
  "Left, then ESC [3, 60 ms, ~||ab|$ESC 5b 44 +0 $ESC 5b 33 +60 7e|  >AX"
  "ESC [, 800 ms, D under ESCDELAY=500|500|ab|$ESC 5b +800 44|  >AXB"
  "Esc, and [ a second later||ab|$ESC +999 5b|Press Enter to go on.[x"
)
for row in "${cases[@]}"; do
  IFS='|' read -r what delay typed groups expected <<<"$row"
  settings=()
  [ -n "$delay" ] && settings=(-E "ESCDELAY=$delay")
  prepare case "${settings[@]}"
  send_keys -l "$typed"
  # shellcheck disable=SC2086  # the groups are words on purpose
  send_groups $groups
  sleep 1.1  # past every wait, so that the x is no part of any sequence
  send_keys -l x
  expect_field "$expected" "$what"
  send_keys Escape
  wait_for "Press Enter to go on." || fail "$what: Esc did not end the run"
  sleep 0.1  # past the escape delay, so that the Enter is no Alt+Enter
  send_keys Enter
  expect_exit "$dir" 0 "$what"
  $tm kill-server
  echo "PASS: $what"
done

# --- A Down split after ESC [ in the file list ----------------------------------------------------
prepare list
send_keys Enter
wait_for "F2 for options" || fail "list: no file list"
sleep 0.2
before=$(coloured)
send_groups $ESC 5b +40 42
sleep 0.8
screen | grep -qF "DISK ERROR" && fail "list: the split Down reached the list as a name"
screen | grep -qF "F2 for options" || fail "list: the split Down closed the list"
[ "$(coloured)" != "$before" ] || fail "list: the split Down did not move the bar"
send_keys Escape
wait_for "Press Enter to go on." || fail "list: the list did not take Esc afterwards"
send_keys Enter
expect_exit "$dir" 0 "list"
echo "PASS: a Down split after ESC [ moves the bar in the file list and names no file"

# --- Esc with a control key, Alt+Esc, and the glyphs of control codes ---------------------------
prepare chords
send_keys -l story
# Alt+Ctrl+D, then the glyphs of Esc, Enter and Backspace (U+2190, U+266A, U+25D8) typed.
send_groups $ESC 04 +100 e2 86 90 +100 e2 99 aa +100 e2 97 98
send_keys -l .txt
expect_field "  >STORY.TXT" "chords: Alt+Ctrl+D or a glyph of a control code acted on the field"
send_keys Enter
wait_for "Please enter Output file" || fail "chords: no output prompt"
send_keys Enter
wait_for "Do you want to change" || fail "chords: no set-up question"
# Alt+Esc is one key, and any key but Y goes on without the menu; it abandons nothing.
send_groups $ESC $ESC
wait_for "Please enter your HRX desk" || fail "chords: Alt+Esc at the set-up question did not go on"
sleep 0.3
screen | grep -qF "Press Enter to go on." && fail "chords: Alt+Esc abandoned the run"
send_groups $ESC 04 +100 e2 86 90
send_keys -l desk
wait_for "DESK" || fail "chords: the header typed after Alt+Ctrl+D did not appear"
send_keys Enter
wait_for "Done!" || fail "chords: no Done!"
send_keys Enter
expect_exit "$dir" 0 "chords"
[ "$(cat "$dir/story.out")" = "[DESK]A story. |" ] ||
  fail "chords: story.out holds $(cat -v "$dir/story.out")"
echo "PASS: Alt+Ctrl+D and Alt+Esc abandon nothing; glyphs of control codes are no keys"
