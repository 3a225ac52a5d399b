#!/usr/bin/env bash
# Times a hot folder's backlog against a batch over the same stories: BENCH_BACKLOG stories
# waiting in a watched directory when veldor-convert --watch starts (with --done-dir, so each is
# moved out too), until the directory is empty, against one batch run (--jobs 1, the way a hot
# folder converts) over the same stories with --files-from. Prints both times, stories per
# second and their ratio (medians of alternating rounds), and the directory reads (getdents64
# calls, when strace is there) of the hot folder per story.
#
# Usage: bench/hot_folder_backlog.sh
#   BENCH_BACKLOG     stories (default 20000)
#   BENCH_FILE_BYTES  bytes per story (default 2048)
#   BENCH_ROUNDS      alternating rounds of both, whose medians are printed (default 3)
# It builds veldor-convert in Release (build-bench/ beside this folder's parent) and works in a
# temporary directory, removed at the end.
set -euo pipefail

stories=${BENCH_BACKLOG:-20000}
file_bytes=${BENCH_FILE_BYTES:-2048}
rounds=${BENCH_ROUNDS:-3}

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
quiet() {
  local log
  if ! log=$("$@" 2>&1); then
    printf '%s\n' "$log" >&2
    exit 1
  fi
}
quiet cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
quiet cmake --build "$build" --target veldor-convert
convert=$build/veldor-convert

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf '\005\003<P>\001[\000]|' >VELDOR.INI

# Stories of 8.3 names, so that every story has an output of its own.
make_stories() {
  local dir=$1 text i
  mkdir -p "$dir"
  text=$(head -c "$file_bytes" /dev/zero | tr '\0' 'x')
  for ((i = 0; i < stories; i++)); do
    printf '%s' "$text" >"$dir/S$i.txt"
  done
}

now() { date +%s.%N; }

# batch_seconds: one batch run (--jobs 1, the way a hot folder converts) over fresh stories.
batch_seconds() {
  rm -rf batch batch-out && make_stories batch && mkdir batch-out
  (cd batch && ls) | sed 's|^|batch/|' >list
  sync
  local start
  start=$(now)
  "$convert" --quiet --jobs 1 --output-dir batch-out --files-from list
  echo "$(now) - $start" | bc
}

# watch_until_empty: starts the hot folder (under strace when given), waits until the watched
# directory is empty, stops it; prints the seconds taken.
watch_until_empty() {
  rm -rf in out done && make_stories in && mkdir out done
  sync
  local start pid
  start=$(now)
  "$@" "$convert" --watch in --output-dir out --done-dir done --settle 0 2>/dev/null &
  pid=$!
  while [ -n "$(ls -A in)" ]; do sleep 0.05; done
  echo "$(now) - $start" | bc
  # The hot folder itself, not strace, is told to stop.
  local children
  children=$(cat "/proc/$pid/task/$pid/children" 2>/dev/null || true)
  kill -TERM ${children:-$pid}
  wait "$pid" || true
}

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# Alternating rounds, since a shared disk's flushes vary with what else it is writing.
batches=() watches=()
for ((round = 0; round < rounds; round++)); do
  batches+=("$(batch_seconds)")
  watches+=("$(watch_until_empty)")
done
batch_seconds=$(printf '%s\n' "${batches[@]}" | median)
watch_seconds=$(printf '%s\n' "${watches[@]}" | median)

echo "stories waiting: $stories of $file_bytes bytes; medians of $rounds alternating rounds"
echo "batch rounds:      ${batches[*]}"
echo "hot folder rounds: ${watches[*]}"
printf 'batch --jobs 1       %8.2f s  %8.0f stories/s\n' "$batch_seconds" \
  "$(echo "$stories / $batch_seconds" | bc -l)"
printf 'hot folder backlog   %8.2f s  %8.0f stories/s\n' "$watch_seconds" \
  "$(echo "$stories / $watch_seconds" | bc -l)"
printf 'hot folder / batch   %8.2f\n' "$(echo "$watch_seconds / $batch_seconds" | bc -l)"

if command -v strace >/dev/null; then
  watch_until_empty strace -f -c -e trace=getdents64 -o strace.txt >/dev/null
  calls=$(awk '/getdents64/ {print $4}' strace.txt)
  printf 'getdents64 per story %8.3f\n' "$(echo "${calls:-0} / $stories" | bc -l)"
fi
