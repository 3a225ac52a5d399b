#!/usr/bin/env bash
# Keys as a terminal sends them (tmux, 80 x 25): Alt+S at the input prompt, Alt+Y at the set-up
# question and Alt+D at the header prompt type nothing and end nothing; an arrow key split by
# more than the default escape delay under a larger ESCDELAY is one key; past the delay the Esc
# counts and the rest is not typed; Ctrl+L repaints the screen after something else wrote to the
# terminal, and never reaches the program.
# Usage: terminal_keys.sh PATH_TO_VELDOR
set -u
source "$(dirname "$0")/../support/tmux.sh"
terminal_test_begin "$@"

# A run of its own in DIR with the stored set-up codes (indent 5, "<P>", "[" ... "]", "|").
prepare() {  # $1: name; further: write_run_script's options and veldor's arguments
  dir=$work/$1
  shift
  mkdir -p "$dir" || fail "no directory"
  printf '\005\003<P>\001[\000\000]|\000\000\000\000\000\000\000\000' > "$dir/VELDOR.INI"
  printf 'A story.\r\n' > "$dir/story.txt"
  write_run_script "$dir" -E "VELDOR_ROOT=$dir" "$@"
  open_terminal 80 25 "$dir"
  wait_for "Please enter Input file" || fail "$(basename "$dir"): no input prompt"
}

# The input field's row as shown.
field() { screen | grep -- '^  >' | head -1 | sed 's/[[:space:]]*$//'; }
expect_field() {  # $1: the field's text; $2: what was done
  for _ in $(seq 100); do
    [ "$(field)" = "  >$1" ] && return 0
    sleep 0.1
  done
  fail "$2: the field shows '$(field)', not '  >$1'"
}

# --- Alt+S, Alt+Y and Alt+D -----------------------------------------------------------------------
prepare alt
send_keys M-s
send_keys -l story.txt
expect_field "STORY.TXT" "Alt+S, then a name typed at the input prompt"
send_keys Enter
wait_for "Please enter Output file" || fail "alt: no output prompt"
send_keys Enter
wait_for "Do you want to change" || fail "alt: no set-up question"
# Alt+Y is a key, and any key but Y goes on without the menu.
send_keys M-y
wait_for "Please enter your HRX desk" || fail "alt: Alt+Y at the set-up question did not go on"
send_keys M-d
send_keys -l desk
wait_for "DESK" || fail "alt: the header typed after Alt+D did not appear"
screen | grep -q '║  DESK  ' || fail "alt: Alt+D or Alt+Y typed into the header field"
send_keys Enter
wait_for "Done!" || fail "alt: no Done!"
send_keys Enter
expect_exit "$dir" 0 "alt"
[ "$(cat "$dir/story.out")" = "[DESK]A story. |" ] ||
  fail "alt: story.out holds $(cat -v "$dir/story.out")"
echo "PASS: Alt+S, Alt+Y and Alt+D type nothing and end nothing"

# --- An arrow key split by 100 ms under ESCDELAY=1000 ---------------------------------------------
prepare split -E ESCDELAY=1000
send_keys -l ab
expect_field "AB" "split: typing"
send_keys Escape
sleep 0.1
send_keys -l '[D'
send_keys -l x
expect_field "AXB" "split: Left split after its ESC, then x"
screen | grep -qF "Press Enter to go on." && fail "split: the ESC of the split arrow counted as Esc"
send_keys Escape
wait_for "Press Enter to go on." || fail "split: a lone Esc did not end the prompt"
send_keys Enter
expect_exit "$dir" 0 "split"
echo "PASS: an arrow split by more than 25 ms is one key under ESCDELAY=1000"

# --- The same split past the default delay: Esc, and the rest is not typed ------------------------
prepare late
send_keys Escape
sleep 0.1
send_keys -l '[D'
wait_for "Press Enter to go on." || fail "late: the Esc did not end the prompt"
send_keys -l z
wait_for "Press Enter to go on.z" ||
  fail "late: the bytes after the Esc were typed: $(screen | grep -F 'Press Enter to go on.')"
send_keys Enter
expect_exit "$dir" 0 "late"
echo "PASS: past the delay the Esc counts and the rest of the sequence types nothing"

# --- Ctrl+L after another process wrote to the terminal -------------------------------------------
prepare repaint
send_keys Enter
wait_for "F2 for options" || fail "repaint: no file list"
sleep 0.2
before=$(screen)
[ "$(pane_info '#{cursor_flag}')" = 0 ] || fail "repaint: the file list shows the cursor"
# Clears the screen, writes over it in colour, and shows the cursor.
printf '\033[2J\033[HGARBAGE\033[12;30H\033[41mmore garbage\033[?25h' > "$(pane_info '#{pane_tty}')" ||
  fail "repaint: cannot write to the pane's terminal"
wait_for "more garbage" || fail "repaint: the garbage did not reach the terminal"
send_keys C-l
for _ in $(seq 100); do
  [ "$(screen)" = "$before" ] && break
  sleep 0.1
done
[ "$(screen)" = "$before" ] || fail "repaint: Ctrl+L did not bring the screen back"
[ "$(pane_info '#{cursor_flag}')" = 0 ] || fail "repaint: the cursor is shown after Ctrl+L"
coloured | grep -qF "$(printf '\033')[41m" && fail "repaint: the garbage's colour is left on the screen"
# The program never saw the key: the list is still open and takes Esc.
send_keys Escape
wait_for "Press Enter to go on." || fail "repaint: the file list did not take Esc after Ctrl+L"
screen | grep -qF "DISK ERROR" && fail "repaint: Ctrl+L reached the file list as a name"
send_keys Enter
expect_exit "$dir" 0 "repaint"
echo "PASS: Ctrl+L repaints the screen and never reaches the program"
