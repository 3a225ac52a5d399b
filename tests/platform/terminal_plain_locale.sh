#!/usr/bin/env bash
# Runs veldor on a real terminal (tmux, 80 x 25) in the C locale, where no glyph beyond ASCII can
# be shown: the footers of the file list and the settings menu read as ASCII stand-ins, the frames
# come from the terminal's line-drawing set, and no '?' stands anywhere for a glyph; on tmux's
# own terminal type and on a vt100.
# Usage: terminal_plain_locale.sh PATH_TO_VELDOR
set -u
source "$(dirname "$0")/../support/tmux.sh"
terminal_test_begin "$@"

SO=$(printf '\016')  # tmux shows the line-drawing set between shift-out and shift-in

# No '?' on the screen but the set-up question's own.
expect_no_question_mark() {
  screen | sed 's/your output file? Press Y/your output file. Press Y/' | grep -qF '?' &&
    fail "$1: a '?' is drawn: $(screen | grep -F '?')"
  return 0
}

for term in default vt100; do
  dir=$work/$term
  mkdir -p "$dir" || fail "no directory"
  printf '\005\003<P>\001[\000\000]|\000\000\000\000\000\000\000\000' > "$dir/VELDOR.INI"
  printf 'A story.\r\n' > "$dir/story.txt"
  settings=(-E LC_ALL=C -E LANG=C -E "VELDOR_ROOT=$dir")
  [ "$term" = default ] || settings+=(-E "TERM=$term")

  # The file list: its footer, its frame.
  write_run_script "$dir" "${settings[@]}"
  open_terminal 80 25 "$dir"
  wait_for "Please enter Input file" || fail "$term: no input prompt"
  send_keys Enter
  wait_for "F2 for options" || fail "$term: no file list"
  screen | grep -qF -- '^,v,PgUp,PgDn,<' || fail "$term: the file list's footer reads $(screen | grep -F 'F2 for')"
  coloured | grep -qF "${SO}lqqq" || fail "$term: the file list's corner is not a line-drawing character"
  expect_no_question_mark "$term, file list"
  send_keys Escape
  wait_for "Press Enter to go on." || fail "$term: Esc did not leave the file list"
  send_keys Enter
  expect_exit "$dir" 0 "$term, file list"

  # The settings menu, behind the set-up question's double frame.
  rm -f "$dir/exit"
  write_run_script "$dir" "${settings[@]}" story.txt
  open_terminal 80 25 "$dir"
  wait_for "Do you want to change" || fail "$term: no set-up question"
  coloured | grep -qF "${SO}lqqq" || fail "$term: the question's corner is not a line-drawing character"
  expect_no_question_mark "$term, set-up question"
  send_keys y
  wait_for "Select a variable" || fail "$term: no settings menu"
  screen | grep -qF 'Keys: ^,v,<' || fail "$term: the menu's footer reads $(screen | grep -F 'Letters')"
  expect_no_question_mark "$term, settings menu"
  send_keys q
  wait_for "Please enter your HRX desk" || fail "$term: no header prompt"
  send_keys Enter
  wait_for "Done!" || fail "$term: no Done!"
  send_keys Enter
  expect_exit "$dir" 0 "$term, settings menu"
  echo "PASS: the C locale on $term: ASCII footers, line-drawing frames, no '?'"
done
