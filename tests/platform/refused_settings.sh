#!/usr/bin/env bash
# Runs the headless veldor with settings it cannot work with: a key script file that cannot be
# read or never ends, a screen log that cannot be opened or that fails at its first snapshot, a
# host name outside drive C:. Each run must end with exit code 2 and a message on standard error
# naming the file.
# Usage: refused_settings.sh PATH_TO_VELDOR
set -u
source "$(dirname "$0")/../support/script.sh"
script_test_begin "$@"
work=$(cd "$work" && pwd -P)  # as the working directory shows it
mkdir "$work/drive" "$work/keys.d"
printf 'A story.\r\n' >"$work/drive/story.txt"

# expect_refused WHAT MESSAGE [NAME=VALUE]... [-- ARG...]: runs veldor in $work/drive with a key
# script that would answer the first prompt and go on, and with the settings given.
expect_refused() {
  local what=$1 message=$2 code=0
  shift 2
  local -a settings=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    settings+=("$1")
    shift
  done
  [ $# -gt 0 ] && shift
  (
    cd "$work/drive" || exit 120
    exec env -u VELDOR_SCREEN -u VELDOR_ADAPTER -u VELDOR_HEAP -u VELDOR_ROOT \
      VELDOR_KEYS='<Esc><Enter>' "${settings[@]}" "$veldor" "$@"
  ) </dev/null >"$work/out" 2>"$work/err" || code=$?
  [ "$code" = 2 ] || fail "$what: exit code $code, not 2: $(cat "$work/err")"
  grep -qF -- "veldor: $message" "$work/err" ||
    fail "$what: standard error lacks \"veldor: $message\": $(cat "$work/err")"
  echo "PASS: $what"
}

expect_refused "a key script file that is a directory" \
  "VELDOR_KEYS: cannot read the key script file $work/keys.d: Is a directory" \
  VELDOR_KEYS="@$work/keys.d"
expect_refused "a key script file that cannot be read" \
  "VELDOR_KEYS: cannot read the key script file /proc/self/mem: " \
  VELDOR_KEYS=@/proc/self/mem
expect_refused "an endless key script file" \
  "VELDOR_KEYS: cannot read the key script file /dev/zero: it holds more than 1048576 bytes" \
  VELDOR_KEYS=@/dev/zero
expect_refused "a screen log that is a directory" \
  "cannot open the screen log $work/keys.d: Is a directory" \
  VELDOR_SCREEN="$work/keys.d"
expect_refused "a screen log in a missing directory" \
  "cannot open the screen log $work/none/screen.log: No such file or directory" \
  VELDOR_SCREEN="$work/none/screen.log"
expect_refused "a screen log whose first snapshot cannot be written" \
  "cannot write the screen log /dev/full: No space left on device" \
  VELDOR_SCREEN=/dev/full
expect_refused "a host name outside the root" \
  "/etc/passwd lies outside drive C: (VELDOR_ROOT is $work/drive); only files under it can be reached" \
  VELDOR_ROOT="$work/drive" -- /etc/passwd
expect_refused "a name holding a control sequence, printed without it" \
  "$work/x\\x1B[2Jy.txt lies outside drive C:" \
  VELDOR_ROOT="$work/drive" -- "$work/x"$'\e'"[2Jy.txt"
expect_refused "a relative name from a working directory outside the root" \
  "story.txt is taken from the working directory $work/drive, which lies outside drive C:" \
  VELDOR_ROOT="$work/keys.d" -- story.txt
