#!/usr/bin/env bash
# Checks the folder layering of src/ and apps/: every #include "folder/..." of a folder names the
# folder itself or one below it in the order below, so the folder graph has no cycle, and the
# byte rules use nothing but the shared value types; and another folder is included only through
# its face, the header of its own name, since the headers beside a face are private to its folder.
# Usage: scripts/check-layers.sh
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

# Lowest first. A folder may include only folders to its left (and itself).
order=(common rules platform screen dialogs files setup conversion apps)
rank() {
  local i
  for i in "${!order[@]}"; do
    if [[ ${order[$i]} == "$1" ]]; then
      echo "$i"
      return
    fi
  done
  echo -1
}

# The face of a folder: its header of its own name; the shared value types have one header only.
face() {
  if [[ $1 == common ]]; then echo common/counted_string.h; else echo "$1/$1.h"; fi
}

# The platform's second face, for the two programs only: the batch tool's host services.
BatchFace=platform/host_services.h

status=0
while IFS= read -r file; do
  rel=${file#"$here"/}
  case $rel in
    apps/*) folder=apps ;;
    src/*) folder=${rel#src/}; folder=${folder%%/*} ;;
  esac
  from=$(rank "$folder")
  if ((from < 0)); then
    echo "check-layers: $rel lies in a folder with no place in the order" >&2
    status=1
    continue
  fi
  while IFS= read -r header; do
    target=${header%%/*}
    to=$(rank "$target")
    if ((to < 0)); then continue; fi  # a project-local header (tests, tools) or a system one
    if ((to > from)); then
      echo "check-layers: $rel includes $target/, which lies above $folder/" >&2
      status=1
    elif [[ $folder == apps && $header == "$BatchFace" ]]; then
      continue  # the batch tool's own face of the platform
    elif [[ $target != "$folder" && $header != "$(face "$target")" ]]; then
      echo "check-layers: $rel includes $header, private to $target/ (its face is $(face "$target"))" >&2
      status=1
    fi
  done < <(grep -oE '^#include "[a-z_]+/[^"]+"' "$file" | sed -E 's/^#include "//; s/"$//' | sort -u)
done < <(find "$here/src" "$here/apps" -name '*.cpp' -o -name '*.h' 2>/dev/null | sort)

if ((status == 0)); then
  echo "check-layers: folders include only themselves and the faces of those below"
fi
exit $status
