#!/usr/bin/env bash
# Runs veldor-convert and the headless veldor under a file size limit (ulimit -f 1) that the story's
# output passes: the write must fail as on a full disk, with the program's own report and exit
# code, and never end the process by SIGXFSZ (exit 153), whatever the signal's inherited setting.
# Usage: file_size_limit.sh PATH_TO_VELDOR
set -u
source "$(dirname "$0")/../support/script.sh"
script_test_begin "$@"
convert=$(dirname "$veldor")/veldor-convert
[ -x "$convert" ] || fail "no veldor-convert program at $convert"

# About 20 KiB of story; its output is about as long, far beyond the limit of 1 KiB.
for i in $(seq 500); do printf 'Words of line %d, with -- and == in it\r\n' "$i"; done >"$work/story.txt"
[ "$(stat -c %s "$work/story.txt")" -gt 19000 ] || fail "the story is too short"

# Runs a program in $work with the limit, SIGXFSZ at its default action and the emulation's
# settings cleared; the arguments are further NAME=VALUE settings, then the program and its own.
limited() {
  (
    cd "$work" || exit 120
    ulimit -f 1 || exit 121
    exec env --default-signal=XFSZ -u VELDOR_KEYS -u VELDOR_SCREEN -u VELDOR_ADAPTER \
      -u VELDOR_HEAP -u VELDOR_ROOT "$@"
  )
}

# veldor-convert: the output stops at the limit and the run reports the write error.
code=0
limited "$convert" --quiet --output story.out story.txt 2>"$work/convert.err" || code=$?
[ "$code" = 1 ] || fail "veldor-convert: exit code $code, not 1: $(cat "$work/convert.err")"
grep -qF "veldor-convert: story.txt: Write error (disk full?)" "$work/convert.err" ||
  fail "veldor-convert: no write error on standard error: $(cat "$work/convert.err")"
echo "PASS: veldor-convert reports the write error under the file size limit (exit 1)"

# veldor: its snapshots go through a pipe, which the limit does not cover, to a file written by a
# process without the limit. Keys: any key for the missing settings file's box, n (keep the set-up
# codes), Enter (no story header), any key for the write error's box, Enter at the closing prompt.
limited VELDOR_KEYS='xn<Enter>x<Enter>' VELDOR_SCREEN=/dev/stdout "$veldor" story.txt veldor.out \
  2>"$work/veldor.err" | cat >"$work/screen.log"
code=${PIPESTATUS[0]}
[ "$code" = 0 ] || fail "veldor: exit code $code, not 0: $(cat "$work/veldor.err")"
grep -qF "DISK ERROR: Write error (disk full?)" "$work/screen.log" ||
  fail "veldor: no write error box in the screen log"
grep -q "^@exit 0$" "$work/screen.log" || fail "veldor: no exit snapshot in the screen log"
grep -qF "Done!" "$work/screen.log" || fail "veldor: the run did not reach \"Done!\""
echo "PASS: veldor shows the write error under the file size limit and ends normally (exit 0)"
