#!/usr/bin/env bash
# Times veldor-convert on many small stories and on one very large one, against cat and cp over
# the same files in the same run, and prints files per second and MB/s for each; then the
# batch's own figures (system calls per story, --jobs 1 against cp, --jobs 4 against --jobs 1)
# and those of directories of long host names.
#
# Usage: bench/convert_many.sh
#
# It builds veldor-convert in Release (build-bench/ beside this folder's parent), writes the
# stories into a temporary directory (removed at the end), and times, in this order:
#   cat          all small stories into one file, then the large story into another
#   cp           the small stories into a fresh directory
#   4 directories the small stories spread over four directories: cp of the four in one process
#                and in four (one a directory), then --jobs 1 and --jobs 4 writing each output
#                beside its input; then cp over its earlier copies, and --jobs 1 --force over
#                the outputs of an earlier run
#   convert      the small stories with the default --jobs (the number of cores), --jobs 1 and
#                --jobs 4, each into a fresh directory
#   convert      the large story, with the default --jobs and with --jobs 1
#   strace -c -f the small stories with --jobs 1 (when strace is there): system calls per story
#   directories  BENCH_NAMES (50000) stories of long host names in one directory: the file list
#                shown and left, one of them opened by name, and outputs written beside 4,000
#                and 40,000 of them
# The timed batch runs are repeated BENCH_RUNS times (3) and the best is kept.
# The sizes can be made smaller for a quick check:
#   BENCH_FILES       number of small stories (default 10000)
#   BENCH_FILE_BYTES  bytes per small story (default 4096)
#   BENCH_BIG_MIB     size of the large story in MiB (default 1024)
#   BENCH_NAMES       stories of long names for the directory figures (default 50000; 0 skips)
# BENCH_CXX_FLAGS adds compiler flags to the Release build.
# The large story and its output need about twice BENCH_BIG_MIB of free space in TMPDIR.
set -euo pipefail

files=${BENCH_FILES:-10000}
file_bytes=${BENCH_FILE_BYTES:-4096}
big_mib=${BENCH_BIG_MIB:-1024}
names=${BENCH_NAMES:-50000}
runs=${BENCH_RUNS:-3}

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
quiet cmake --build "$build" --target veldor-convert veldor
convert=$build/veldor-convert
veldor=$build/veldor

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/small" "$work/out-default" "$work/out-one" "$work/big-default" "$work/big-one"
mkdir "$work/out-four"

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
now() { echo "$EPOCHREALTIME"; }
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
# best_of SETUP LABEL FILES BYTES COMMAND...: runs SETUP (which makes a fresh output directory)
# then the command, $runs times, and records the fastest run.
best_of() {
  local setup=$1 label=$2 count=$3 bytes=$4
  shift 4
  local best="" start end
  for ((r = 0; r < runs; r++)); do
    eval "$setup"
    start=$(now)
    "$@"
    end=$(now)
    if [[ -z $best ]] || awk -v a="$start" -v b="$end" -v c="$best" 'BEGIN { exit !(b - a < c) }'
    then
      best=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }')
    fi
  done
  results+=("$label|$count|$bytes|0|$best")
}
seconds_of() {  # the seconds recorded under a label
  local row label start end
  for row in "${results[@]}"; do
    IFS='|' read -r label _ _ start end <<<"$row"
    if [[ $label == "$1" ]]; then
      awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }'
      return
    fi
  done
}

cores=$(nproc)
cd "$work"
time_run "cat, small stories" "$files" "$small_bytes" \
  sh -c 'cat "$@" >"'"$work"'/small.cat"' cat "${small_list[@]}"
time_run "cat, large story" 1 "$big_bytes" sh -c 'cat "$1" >"$2"' cat big.txt big.cat
rm -f small.cat big.cat
best_of 'rm -rf cp-small && mkdir cp-small' "cp, small stories" "$files" "$small_bytes" \
  cp "${small_list[@]}" cp-small/
# Four cp processes into one directory: how far the file system itself lets four writers of one
# directory go beside one.
best_of 'rm -rf cp-small && mkdir cp-small' "cp in 4 processes, small" "$files" "$small_bytes" \
  sh -c 'printf "%s\0" "$@" | xargs -0 -P 4 -n '$(((files + 3) / 4))' cp -t cp-small' cp \
  "${small_list[@]}"
rm -rf cp-small
best_of 'rm -rf out-default && mkdir out-default' "veldor-convert --jobs $cores, small" \
  "$files" "$small_bytes" "$convert" --quiet --output-dir out-default "${small_list[@]}"
best_of 'rm -rf out-four && mkdir out-four' "veldor-convert --jobs 4, small" "$files" \
  "$small_bytes" "$convert" --quiet --jobs 4 --output-dir out-four "${small_list[@]}"
best_of 'rm -rf out-one && mkdir out-one' "veldor-convert --jobs 1, small" "$files" \
  "$small_bytes" "$convert" --quiet --jobs 1 --output-dir out-one "${small_list[@]}"
# The same stories spread over four directories, each output beside its input (a fresh copy of
# the directories before each run, not timed), against cp of the four directories in one
# process and in four, one a directory.
mkdir four
for ((d = 0; d < 4; d++)); do
  mkdir "four/d$d"
  for ((i = d; i < files; i += 4)); do ln "small/$(printf 's%05d.txt' "$i")" "four/d$d/"; done
done
beside_list=()
for ((d = 0; d < 4; d++)); do
  for ((i = d; i < files; i += 4)); do beside_list+=("$(printf 'beside/d%d/s%05d.txt' "$d" "$i")"); done
done
best_of 'rm -rf cp-four && mkdir cp-four' "cp of 4 directories, small" "$files" "$small_bytes" \
  cp -r four/d0 four/d1 four/d2 four/d3 cp-four/
best_of 'rm -rf cp-four && mkdir cp-four' "cp of 4 directories in 4 processes, small" "$files" \
  "$small_bytes" sh -c 'for d in 0 1 2 3; do cp -r "four/d$d" cp-four/ & done; wait'
best_of 'rm -rf beside && cp -r four beside' "--jobs 1 beside in 4 directories, small" \
  "$files" "$small_bytes" "$convert" --quiet --jobs 1 "${beside_list[@]}"
best_of 'rm -rf beside && cp -r four beside' "--jobs 4 beside in 4 directories, small" \
  "$files" "$small_bytes" "$convert" --quiet --jobs 4 "${beside_list[@]}"
# Again over the outputs of an earlier run (--force), against cp over earlier copies: each new
# version takes an existing name, so the old file goes at the rename.
best_of 'rm -rf cp-four && mkdir cp-four && cp -r four/d0 four/d1 four/d2 four/d3 cp-four/' \
  "cp over earlier copies of 4 directories, small" "$files" "$small_bytes" \
  cp -r four/d0 four/d1 four/d2 four/d3 cp-four/
best_of 'rm -rf beside && cp -r four beside && "$convert" --quiet --jobs 4 "${beside_list[@]}"' \
  "--jobs 1 --force over earlier outputs, small" "$files" "$small_bytes" \
  "$convert" --quiet --jobs 1 --force "${beside_list[@]}"
rm -rf cp-four beside

time_run "veldor-convert --jobs $cores, large" 1 "$big_bytes" \
  "$convert" --quiet --output-dir big-default big.txt
time_run "veldor-convert --jobs 1, large" 1 "$big_bytes" \
  "$convert" --quiet --jobs 1 --output-dir big-one big.txt

# The parallel and the single-job outputs must be the same bytes.
if ! diff -rq out-default out-one >/dev/null || ! diff -rq out-four out-one >/dev/null ||
  ! cmp -s big-default/big.out big-one/big.out; then
  echo "convert_many: outputs of --jobs $cores and --jobs 1 differ" >&2
  exit 1
fi
converted=$(find out-one -name '*.out' | wc -l)
if ((converted != files)); then
  echo "convert_many: $converted of $files small stories converted" >&2
  exit 1
fi

# --- Report ----------------------------------------------------------------------------------
# System calls of the single-job run, counted over all its processes.
syscalls=""
if command -v strace >/dev/null; then
  rm -rf out-traced && mkdir out-traced
  strace -f -c -o strace.txt "$convert" --quiet --jobs 1 --output-dir out-traced "${small_list[@]}"
  syscalls=$(awk '$NF == "total" { print $(NF - 2) }' strace.txt)
  rm -rf out-traced
fi

echo "$files stories of $file_bytes bytes, one of $big_mib MiB; $cores cores"
printf '%-44s %10s %12s %10s %10s\n' "run" "seconds" "files/s" "MB/s" "x cat"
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
  printf '%-44s %10s %12s %10s %10s\n' "$label" "$seconds" "$files_per_second" "$mbs" "$ratio"
done

cp_small=$(seconds_of "cp, small stories")
cp_four=$(seconds_of "cp in 4 processes, small")
one_small=$(seconds_of "veldor-convert --jobs 1, small")
four_small=$(seconds_of "veldor-convert --jobs 4, small")
echo
awk -v o="$one_small" -v c="$cp_small" -v f="$four_small" -v c4="$cp_four" 'BEGIN {
  printf "--jobs 1 / cp: %.2f   --jobs 1 / --jobs 4: %.2f   (cp / cp in 4 processes: %.2f)\n",
    o / c, o / f, c / c4 }'
awk -v o="$(seconds_of "--jobs 1 beside in 4 directories, small")" \
  -v c="$(seconds_of "cp of 4 directories, small")" \
  -v f="$(seconds_of "--jobs 4 beside in 4 directories, small")" \
  -v c4="$(seconds_of "cp of 4 directories in 4 processes, small")" 'BEGIN {
  printf "4 directories, outputs beside: --jobs 1 / cp: %.2f   --jobs 4 / cp in 4 processes: %.2f\n",
    o / c, f / c4 }'
awk -v o="$(seconds_of "--jobs 1 --force over earlier outputs, small")" \
  -v c="$(seconds_of "cp over earlier copies of 4 directories, small")" 'BEGIN {
  printf "over earlier outputs: --jobs 1 --force / cp: %.2f\n", o / c }'
if [[ -n $syscalls ]]; then
  awk -v n="$syscalls" -v f="$files" 'BEGIN {
    printf "system calls with --jobs 1: %d, %.2f per story\n", n, n / f }'
fi

# --- Directories of long host names ----------------------------------------------------------
if ((names > 0)); then
  long=$work/long
  mkdir "$long"
  story=$'A short story.\r\n'
  for ((i = 0; i < names; i++)); do
    printf -v name '%s/%05d story from the harbour desk.txt' "$long" "$i"
    printf '%s' "$story" >"$name"
  done
  printf '\005\003<P>\001[\000\000]|\000\000\000\000\000\000\000\000' >"$long/VELDOR.INI"
  cd "$long"
  # The file list: Enter on the empty input field shows it, Esc leaves it and the run.
  start=$(now)
  VELDOR_ROOT=$long VELDOR_KEYS='<Enter><Esc>' "$veldor" >/dev/null 2>&1 || true
  end=$(now)
  list=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }')
  # One file by its host name; the set-up question's Esc then ends the run.
  start=$(now)
  VELDOR_ROOT=$long VELDOR_KEYS='<Esc><Esc>' "$veldor" \
    "$(printf '%s/%05d story from the harbour desk.txt' "$long" $((names - 1)))" >/dev/null 2>&1 ||
    true
  end=$(now)
  opened=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }')
  # Outputs beside their inputs, in a directory of 4,000 and of 40,000 long names (each output
  # is named by the first eight characters of its input's name, so the numbers come first).
  beside() {
    local count=$1 dir=$work/beside-$1
    mkdir "$dir"
    for ((i = 0; i < count; i++)); do
      printf -v name '%s/%05d story from the harbour desk.txt' "$dir" "$i"
      printf '%s' "$story" >"$name"
    done
    cp "$long/VELDOR.INI" "$dir/"
    cd "$dir"
    # The list lies on the drive too (the root is this directory); a builtin: no limit on its length.
    printf '%s\0' ./*.txt >names.list
    start=$(now)
    VELDOR_ROOT=$dir "$convert" --quiet --jobs 1 --files-from names.list -0
    end=$(now)
    cd "$work"
    rm -rf "$dir"
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }'
  }
  few=$(beside 4000)
  many=$(beside 40000)
  cd "$work"
  echo
  echo "$names long host names in one directory"
  echo "file list shown and left:        $list s"
  echo "one named file opened:           $opened s (the whole run to the set-up question)"
  awk -v a="$few" -v b="$many" 'BEGIN {
    printf "outputs beside 4,000 / 40,000:   %s s / %s s (%.1f x)\n", a, b, b / a }'
fi
