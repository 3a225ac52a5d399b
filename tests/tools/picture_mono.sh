#!/usr/bin/env bash
# The screen-picture tool (tools/snapshot_svg.py) draws the monochrome adapter's attributes as the
# terminal back end shows them: underlined only for foreground 1 on background 0 (01h, 09h), so
# the F2 option menu's bar (71h) looks as its items (17h) do, in a real headless run on mono.
# Usage: picture_mono.sh PATH_TO_VELDOR
set -u
source "$(dirname "$0")/../support/script.sh"
script_test_begin "$@"
render="$(dirname "$0")/../../tools/snapshot_svg.py"
command -v python3 >/dev/null || fail "python3 is not installed"

# The picture's underlines: rectangles one cell wide and one pixel high, as "x,y".
underlines() { grep -oE '<rect x="[0-9]+" y="[0-9]+" width="9" height="1"' "$1" |
  sed -E 's/.*x="([0-9]+)" y="([0-9]+)".*/\1,\2/' | tr '\n' ' '; }

# A snapshot of a row of attributes 01h, 71h, 17h, 09h, 70h, then 07h, under letters.
{
  echo "@wait 1 x"
  for _ in $(seq 25); do printf 'A%.0s' $(seq 80); echo; done
  printf '0171170970'; printf '07%.0s' $(seq 75); echo
  for _ in $(seq 24); do printf '07%.0s' $(seq 80); echo; done
  echo "cursor 1 1 hidden"
} > "$work/cells.log"
python3 "$render" "$work/cells.log" --mono -o "$work/cells.svg" || fail "the tool failed on the cells"
[ "$(underlines "$work/cells.svg")" = "0,14 27,14 " ] ||
  fail "underlined cells: $(underlines "$work/cells.svg") (want 0,14 and 27,14: 01h and 09h only)"

# The F2 option menu on the monochrome adapter: its bar is 71h, and nothing is underlined.
(cd "$work" && VELDOR_ADAPTER=mono VELDOR_ROOT="$work" VELDOR_KEYS='<Enter><F2>' \
  VELDOR_SCREEN="$work/menu.log" "$veldor") >/dev/null
[ $? = 255 ] || fail "the headless run did not end with its used-up script"
python3 "$render" "$work/menu.log" --wait 3 --mono --expect "Select an option" \
  -o "$work/menu.svg" || fail "the tool failed on the menu"
grep -q '^0707070717717171' "$work/menu.log" || fail "the menu's bar is not 71h"
[ -z "$(underlines "$work/menu.svg")" ] || fail "the mono menu is drawn with underlines"
echo "PASS: the picture tool draws mono attributes as the terminal shows them"
