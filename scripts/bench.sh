#!/usr/bin/env bash
# Benchmarks of the conversion, in one command: scripts/bench.sh
#   1. configures and builds a Release tree with the benchmarks (build/bench, or $BENCH_BUILD),
#   2. runs convert_bench (the conversion rules on 64 KiB blocks of story text, in memory),
#   3. generates a 256 MiB story ($BENCH_MIB to change the size) and times, side by side on that
#      file, veldor converting it headless, cat, dd with veldor's block size and tr -d, best of
#      $BENCH_RUNS runs (5) each, with peak resident memory;
#   4. does the same on a rule-dense story: lines of about 51 bytes with two or three rule stops
#      each (quotes, lone and doubled equals signs, spaced dashes, runs of blanks, '#', bytes
#      beyond 7Fh).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD:-$here/build/bench}
mib=${BENCH_MIB:-256}
runs=${BENCH_RUNS:-5}

generator=()
if command -v ninja >/dev/null; then generator=(-G Ninja); fi
cmake -S "$here" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DVELDOR_TESTS=OFF \
  -DVELDOR_BENCHMARKS=ON >/dev/null
cmake --build "$build" --parallel --target convert_bench veldor >/dev/null

echo "== convert_bench"
"$build/bench/convert_bench"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# A story of today's editors' text: CR LF lines of about 70 characters, indented and empty-line
# paragraphs, quotes, spaced dashes, and UTF-8 letters and typographic marks on most lines; one
# MiB of it, doubled up to the size asked for.
awk 'BEGIN {
  srand(1)
  n = split("the council voted harbour ferry to keep running a for at least another five " \
            "years, said Mara Ellison. residents who packed hall on Monday night decision " \
            "caf\303\251 M\303\274ller \342\200\234yes\342\200\235 it\342\200\231s " \
            "\342\200\223 na\303\257ve", w, " ")
  line = "     "
  while (total < 1048576) {
    r = rand()
    word = (r < 0.02) ? "\"" w[int(rand() * n) + 1] "\"" : (r < 0.04) ? "-" : w[int(rand() * n) + 1]
    line = line word
    if (length(line) > 66) {
      r = rand()
      printf "%s\r\n%s", line, (r < 0.1) ? "     " : (r < 0.15) ? "\r\n" : ""
      total += length(line) + 2
      line = ""
    } else {
      line = line " "
    }
  }
}' >seed.txt
head -c 1048576 seed.txt >story.txt
size=1
while ((size < mib)); do
  cat story.txt story.txt >double.txt
  mv double.txt story.txt
  size=$((size * 2))
done
bytes=$(stat -c %s story.txt)

# The settings file answers the set-up question's codes; the keys: no change of the codes, no
# story header, and the closing Enter.
printf '\005\003<P>\001[\000\000]\032\000\000\000\000\000\000\000\000' >VELDOR.INI
keys='n<Enter><Enter>'

# Seconds and peak RSS (KiB) of one command, its standard output to $1: the time from the
# shell's microsecond clock around the command (the command runs under /usr/bin/time -v when it
# is there, for its peak RSS, so both programs pay that one extra start alike).
measure() {
  local out=$1
  shift
  local start end rss=n/a
  if [[ -x /usr/bin/time ]]; then
    start=$EPOCHREALTIME
    /usr/bin/time -v "$@" 2>time.log >"$out"
    end=$EPOCHREALTIME
    rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' time.log)
  else
    start=$EPOCHREALTIME
    "$@" >"$out"
    end=$EPOCHREALTIME
  fi
  awk -v s="$start" -v e="$end" -v r="$rss" 'BEGIN { printf "%.4f %s\n", e - s, r }'
}

# Best of $runs runs: "seconds rss". veldor writes story.out, which must not exist beforehand.
best() {
  local name=$1 bestWall="" bestRss="" wall rss
  for ((i = 0; i < runs; i++)); do
    if [[ $name == veldor ]]; then
      rm -f story.out
      read -r wall rss <<<"$(measure /dev/null env VELDOR_KEYS="$keys" "$build/veldor" \
        "$story" story.out)"
    elif [[ $name == dd ]]; then
      rm -f story.dd
      read -r wall rss <<<"$(measure /dev/null dd if="$story" of=story.dd bs=65535 status=none)"
    elif [[ $name == tr ]]; then
      read -r wall rss <<<"$(measure story.tr tr -d '#\004' <"$story")"
    else
      read -r wall rss <<<"$(measure story.cat cat "$story")"
    fi
    if [[ -z $bestWall ]] || awk -v a="$wall" -v b="$bestWall" 'BEGIN { exit !(a < b) }'; then
      bestWall=$wall
      bestRss=$rss
    fi
  done
  echo "$bestWall $bestRss"
}

# Times veldor, cat, dd and tr on $story and prints the table under the title $1.
compare() {
  cat "$story" >/dev/null  # into the page cache for all
  read -r vWall vRss <<<"$(best veldor)"
  read -r cWall cRss <<<"$(best cat)"
  # The same 65,535-byte reads and writes as veldor's, without the conversion: the floor for it.
  read -r dWall dRss <<<"$(best dd)"
  # A plain byte filter over the same file.
  read -r tWall tRss <<<"$(best tr)"
  if [[ ! -s story.out ]]; then
    echo "veldor wrote no output" >&2
    exit 1
  fi
  echo
  echo "== whole program on $1 (best of $runs runs)"
  awk -v b="$bytes" -v vw="$vWall" -v vr="$vRss" -v cw="$cWall" -v cr="$cRss" -v dw="$dWall" \
    -v dr="$dRss" -v tw="$tWall" -v tr="$tRss" 'BEGIN {
    printf "%-8s %10s %12s %14s\n", "program", "seconds", "MiB/s", "peak RSS KiB"
    printf "%-8s %10.3f %12.0f %14s\n", "veldor", vw, b / 1048576 / vw, vr
    printf "%-8s %10.3f %12.0f %14s\n", "cat", cw, b / 1048576 / cw, cr
    printf "%-8s %10.3f %12.0f %14s   (64 KiB copy, no conversion)\n", "dd", dw, b / 1048576 / dw, dr
    printf "%-8s %10.3f %12.0f %14s   (tr -d, a plain byte filter)\n", "tr", tw, b / 1048576 / tw, tr
    printf "veldor / cat: %.2f   veldor / dd: %.2f   veldor / tr: %.2f\n", vw / cw, vw / dw, vw / tw
  }'
}

story=story.txt
compare "a $((bytes / 1048576)) MiB story"

# The rule-dense story, of the same size.
awk 'BEGIN {
  srand(5)
  n = split("the council voted harbour ferry to keep running a for at least another five " \
            "years, said Mara Ellison. residents who packed hall on Monday night", w, " ")
  m = split("\" = == _- __ # \351 ___", s, " ")
  while (total < 1048576) {
    line = (rand() < 0.2) ? "     " : ""
    while (length(line) < 47) {
      line = line w[int(rand() * n) + 1]
      if (rand() < 0.33) { stop = s[int(rand() * m) + 1]; gsub(/_/, " ", stop); line = line stop }
      line = line " "
    }
    printf "%s\r\n", line
    total += length(line) + 2
  }
}' >dense-seed.txt
truncate -s 1048576 dense-seed.txt
cp dense-seed.txt dense.txt
size=1
while ((size < mib)); do
  cat dense.txt dense.txt >double.txt
  mv double.txt dense.txt
  size=$((size * 2))
done
story=dense.txt
compare "a $((bytes / 1048576)) MiB rule-dense story"
