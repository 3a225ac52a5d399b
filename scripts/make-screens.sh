#!/usr/bin/env bash
# Remakes the pictures of veldor's screens in doc/screens/ from real runs: builds veldor, runs each
# journey headless with a key script in a scratch drive C:, and renders the snapshots it needs
# with tools/snapshot_svg.py. Every picture is checked for a text it must show, so a change of the
# program that moves a screen stops the script instead of leaving a wrong picture.
# Usage: scripts/make-screens.sh [build-dir]   (default build/screens)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$here/build/screens}")
out="$here/doc/screens"
render="$here/tools/snapshot_svg.py"

generator=()
if command -v ninja >/dev/null; then generator=(-G Ninja); fi
cmake -S "$here" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELDOR_TESTS=OFF \
  >/dev/null
cmake --build "$build" --parallel --target veldor >/dev/null
veldor="$build/veldor"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

# A fresh drive C: for every journey, with fixed dates so that the file list stays the same.
new_disk() {
  rm -rf "$work/disk"
  mkdir -p "$work/disk/ARCHIVE"
  cp "$here/samples/STORY.TXT" "$work/disk/STORY.TXT"
  printf 'Short note for the desk.\r\n' >"$work/disk/ALPHA.TXT"
  printf 'Minutes of the March meeting.\r\n' >"$work/disk/council-minutes-march.txt"
  touch -d '2024-03-05 09:30' "$work/disk"/* "$work/disk/ARCHIVE"
}

# The number of keys in a key script: a named key in angle brackets is one key.
count_keys() {
  local plain
  plain=$(sed -E 's/<[^>]+>/#/g' <<<"$1")
  echo "${#plain}"
}

# A journey is built up with `keys` and `shot`: `shot NAME TEXT` asks for a picture of the
# screen as it is when the keys so far are used up (the wait for the next key), which must show
# TEXT. `run_journey LOG [ARGS]` then runs veldor and renders the pictures.
script=""
shots=()
keys() { script+=$1; }
shot() { shots+=("$1|$(($(count_keys "$script") + 1))|$2"); }
run_journey() {
  local log="$work/$1.log"
  shift
  rm -f "$log"
  local status=0
  (cd "$work/disk" && VELDOR_ROOT="$work/disk" VELDOR_KEYS="$script" VELDOR_SCREEN="$log" \
    "$veldor" "$@") || status=$?
  if ((status != 0)); then
    echo "make-screens: veldor ended with $status on the keys $script" >&2
    exit 1
  fi
  local entry name wait text
  for entry in "${shots[@]}"; do
    IFS='|' read -r name wait text <<<"$entry"
    python3 "$render" "$log" --wait "$wait" --expect "$text" -o "$out/$name.svg"
    echo "make-screens: doc/screens/$name.svg"
  done
  script=""
  shots=()
}

# A typed run without a settings file: the input name typed, the default output taken, the
# DISK ERROR box for the missing settings file, the set-up question, the header, "Done!".
new_disk
keys 'story.txt'
shot prompt 'Please enter Input file'
keys '<Enter><Enter>'
shot error-box 'DISK ERROR: File not found'
keys '<Enter>'
shot setup-question 'Do you want to change'
keys 'n'
keys 'desk11,ferry,mae'
shot header 'Please enter your HRX desk'
keys '<Enter>'
shot done 'Done!'
keys '<Enter>'
run_journey typed
test -s "$work/disk/story.out" || { echo "make-screens: the typed run wrote no output" >&2; exit 1; }

# The file list: Enter on the empty input field, then Esc.
new_disk
keys '<Enter>'
shot file-list 'C:\*.*'
keys '<Esc><Enter>'
run_journey list

# The settings menu, over a settings file that holds codes.
new_disk
printf '\005\003<P>\001[\000\000]@\000\000\000\000\000\000\000\000' >"$work/disk/VELDOR.INI"
keys 'y'
shot settings-menu 'Select a variable'
keys 'q<Esc><Enter>'
run_journey menu STORY.TXT
