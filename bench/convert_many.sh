#!/usr/bin/env bash
# Times veldor-convert on many small stories and on one very large one, against cat over the
# same files in the same run, and prints files per second and MB/s for each.
#
# Usage: bench/convert_many.sh
#
# It builds veldor-convert in Release (build-bench/ beside this folder's parent), writes the
# stories into a temporary directory (removed at the end), and times, in this order:
#   cat          all small stories into one file, then the large story into another
#   convert      the small stories with the default --jobs (the number of cores), then --jobs 1
#   convert      the large story, with the default --jobs and with --jobs 1
# The sizes can be made smaller for a quick check:
#   BENCH_FILES       number of small stories (default 10000)
#   BENCH_FILE_BYTES  bytes per small story (default 4096)
#   BENCH_BIG_MIB     size of the large story in MiB (default 1024)
# BENCH_CXX_FLAGS adds compiler flags to the Release build.
# The large story and its output need about twice BENCH_BIG_MIB of free space in TMPDIR.
set -euo pipefail

files=${BENCH_FILES:-10000}
file_bytes=${BENCH_FILE_BYTES:-4096}
big_mib=${BENCH_BIG_MIB:-1024}

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
# quiet: runs a build step, showing its output only when it fails.
quiet() {
  local log
  if ! log=$("$@" 2>&1); then
    printf '%s\n' "$log" >&2
    exit 1
  fi
}
quiet cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS="${BENCH_CXX_FLAGS:-}"
quiet cmake --build "$build" --target veldor-convert
convert=$build/veldor-convert

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/small" "$work/out-default" "$work/out-one" "$work/big-default" "$work/big-one"

# --- Stories ---------------------------------------------------------------------------------
# Story text as writers type it: CR LF lines, indented paragraphs, empty lines, quotes, spaced
# dashes, equals signs and a hash sign now and then.
paragraph=$'     The harbour ferry will keep running for at least another five years,\r\n'
paragraph+=$'the council said on Monday. "We heard the residents," said the mayor - and\r\n'
paragraph+=$'the vote was 7 = 2, with #3 on the list of changes to come.\r\n'
paragraph+=$'\r\n'
text=
while ((${#text} < file_bytes)); do text+=$paragraph; done
text=${text:0:file_bytes}

# printf is a shell builtin, so writing the many small files starts no process per file.
for ((i = 0; i < files; i++)); do
  printf '%s' "$text" >"$(printf '%s/small/s%05d.txt' "$work" "$i")"
done

# The large story: 1 MiB of the same text, repeated.
chunk=$work/chunk
: >"$chunk"
while (($(stat -c %s "$chunk") < 1048576)); do printf '%s' "$text" >>"$chunk"; done
head -c 1048576 "$chunk" >"$chunk.1m" && mv "$chunk.1m" "$chunk"
for ((i = 0; i < big_mib; i++)); do cat "$chunk"; done >"$work/big.txt"
rm "$chunk"

# Set-up codes as a newsroom keeps them: indent 5, paragraph marker <P>, heading [ and ], end
# of text |; the reserved bytes zero.
printf '\005\003<P>\001[\000\000]|\000\000\000\000\000\000\000\000' >"$work/VELDOR.INI"

small_list=("$work"/small/*.txt)
small_bytes=$((files * file_bytes))
big_bytes=$((big_mib * 1048576))

# --- Timing ----------------------------------------------------------------------------------
now() { date +%s.%N; }
results=()
# time_run LABEL FILES BYTES COMMAND...: runs the command once and records its figures.
time_run() {
  local label=$1 count=$2 bytes=$3
  shift 3
  local start end
  start=$(now)
  "$@"
  end=$(now)
  results+=("$label|$count|$bytes|$start|$end")
}

cores=$(nproc)
cd "$work"
time_run "cat, small stories" "$files" "$small_bytes" \
  sh -c 'cat "$@" >"'"$work"'/small.cat"' cat "${small_list[@]}"
time_run "cat, large story" 1 "$big_bytes" sh -c 'cat "$1" >"$2"' cat big.txt big.cat
rm -f small.cat big.cat
time_run "veldor-convert --jobs $cores, small" "$files" "$small_bytes" \
  "$convert" --quiet --output-dir out-default "${small_list[@]}"
time_run "veldor-convert --jobs 1, small" "$files" "$small_bytes" \
  "$convert" --quiet --jobs 1 --output-dir out-one "${small_list[@]}"
time_run "veldor-convert --jobs $cores, large" 1 "$big_bytes" \
  "$convert" --quiet --output-dir big-default big.txt
time_run "veldor-convert --jobs 1, large" 1 "$big_bytes" \
  "$convert" --quiet --jobs 1 --output-dir big-one big.txt

# The parallel and the single-job outputs must be the same bytes.
if ! diff -rq out-default out-one >/dev/null || ! cmp -s big-default/big.out big-one/big.out; then
  echo "convert_many: outputs of --jobs $cores and --jobs 1 differ" >&2
  exit 1
fi
converted=$(find out-one -name '*.out' | wc -l)
if ((converted != files)); then
  echo "convert_many: $converted of $files small stories converted" >&2
  exit 1
fi

# --- Report ----------------------------------------------------------------------------------
echo "$files stories of $file_bytes bytes, one of $big_mib MiB; $cores cores"
printf '%-36s %10s %12s %10s %10s\n' "run" "seconds" "files/s" "MB/s" "x cat"
cat_small="" cat_big=""
for row in "${results[@]}"; do
  IFS='|' read -r label count bytes start end <<<"$row"
  seconds=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }')
  mbs=$(awk -v b="$bytes" -v t="$seconds" 'BEGIN { printf "%.1f", b / 1e6 / (t > 0 ? t : 1e-9) }')
  case $label in
    "cat, small stories") cat_small=$mbs ;;
    "cat, large story") cat_big=$mbs ;;
  esac
  if [[ $label == *small* ]]; then base=$cat_small; else base=$cat_big; fi
  ratio=$(awk -v m="$mbs" -v c="$base" 'BEGIN { printf "%.2f", (c > 0 ? m / c : 0) }')
  files_per_second=$(awk -v n="$count" -v t="$seconds" 'BEGIN { printf "%.1f", n / (t > 0 ? t : 1e-9) }')
  printf '%-36s %10s %12s %10s %10s\n' "$label" "$seconds" "$files_per_second" "$mbs" "$ratio"
done
