#!/usr/bin/env bash
# The bash completion of veldor and veldor-convert gives the expected words for words typed: the
# options of each program's --help, encodings and report formats after their options, directory
# names after a directory option, file names elsewhere, and the --option=value form.
# Usage: completion.sh BUILD_DIR   (the tree that holds veldor and veldor-convert)
set -u
build=$(realpath "${1:?usage: $(basename "$0") BUILD_DIR}")
script=$(realpath "$(dirname "$0")/../../packaging/bash-completion/veldor")
library=/usr/share/bash-completion/bash_completion
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -r "$library" ] || fail "bash-completion is not installed ($library)"
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
mkdir "$work/out" "$work/archive"
touch "$work/a.txt" "$work/codes.ini"

# Each case: the line typed (the cursor at its end) and the words offered, sorted.
cases=(
  "veldor-convert --in|--input-encoding"
  "veldor-convert --wa|--watch"
  "veldor-convert --rep|--report --report-file"
  "veldor-convert --ve|--version"
  "veldor-convert --input-encoding |cp437 iso-8859-1 utf-8 windows-1252"
  "veldor-convert --input-encoding w|windows-1252"
  "veldor-convert --input-encoding=u|utf-8"
  "veldor-convert --report |json"
  "veldor-convert --output-dir |archive out"
  "veldor-convert --watch in --done-dir a|archive"
  "veldor-convert --settings c|codes.ini"
  "veldor-convert --settings=c|codes.ini"
  "veldor-convert --jobs |"
  "veldor-convert --header |"
  "veldor-convert --force a|a.txt archive"
  "veldor --|--help --version"
  "veldor c|codes.ini"
  "veldor a.txt |a.txt archive codes.ini out"
  "veldor a.txt out |"
  "veldor --help |"
)

# Runs every case in one bash that loaded bash-completion and the script, and prints
# "LINE|WORDS" for each; the function is the one `complete` registered for the command.
results=$(cd "$work" && PATH="$build:$PATH" bash -c '
  source "$1" && source "$2" || exit 1
  shift 2
  for entry in "$@"; do
    line=${entry%%|*}
    read -r -a COMP_WORDS <<<"${line//=/ = }"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) COMP_LINE=$line COMP_POINT=${#line}
    function=$(complete -p "${COMP_WORDS[0]}" | sed -nE "s/.* -F ([^ ]+) .*/\1/p")
    COMPREPLY=()
    "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    words=$(printf "%s\n" "${COMPREPLY[@]}" | sed "/^$/d" | sort | tr "\n" " ")
    echo "$line|${words% }"
  done' completion "$library" "$script" "${cases[@]}") || fail "the completion script did not load"

status=0
for entry in "${cases[@]}"; do
  line=${entry%%|*}
  got=$(awk -F'|' -v line="$line" '$1 == line { print $2; exit }' <<<"$results")
  if [ "$got" != "${entry#*|}" ]; then
    echo "FAIL: '$line' completes to '$got', want '${entry#*|}'" >&2
    status=1
  fi
done
[ $status = 0 ] && echo "PASS: the completion gives the expected words for ${#cases[@]} lines"
exit $status
