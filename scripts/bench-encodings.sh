#!/usr/bin/env bash
# The input encodings against the code page 437 path and iconv, in one command:
#   scripts/bench-encodings.sh
# builds a Release veldor-convert (build/bench, or $BENCH_BUILD), makes three stories of 256 MiB
# ($BENCH_MIB): news text in UTF-8 (about 3% of its bytes beyond ASCII: typographic quotes,
# dashes, accented names), dense accented UTF-8 (about 19%: French, German, Polish words) and the
# news text in Windows-1252, and times on each, in alternating runs: veldor-convert with the
# encoding, veldor-convert on the same bytes as code page 437, iconv -t ascii//TRANSLIT, and
# ("ascii") veldor-convert as code page 437 on iconv's ASCII text of the story, which for the
# UTF-8 and Windows-1252 stories is the very text the decoding hands the rules (read as
# ISO-8859-1, the C1 controls differ): new/ascii is then the decoding's own cost, and ascii/cp437
# what the rules spend more on the quotes and dashes it gives them.
# Windows-1252 bytes are also read as ISO-8859-1. It prints medians of $BENCH_RUNS runs (5), the
# ratios, and the peak resident memory of veldor-convert. With BENCH_OLD set to another
# veldor-convert binary, that one runs in the same rounds, for figures before and after.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD:-$here/build/bench}
mib=${BENCH_MIB:-256}
runs=${BENCH_RUNS:-5}
old=${BENCH_OLD:-}

generator=()
if command -v ninja >/dev/null; then generator=(-G Ninja); fi
cmake -S "$here" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DVELDOR_TESTS=OFF \
  -DVELDOR_BENCHMARKS=ON >/dev/null
cmake --build "$build" --parallel --target veldor-convert >/dev/null
convert=$build/veldor-convert

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf '\005\003<P>\001[\000\000]\032\000\000\000\000\000\000\000\000' >VELDOR.INI

# One MiB of CR LF lines of about 70 characters from the words given, doubled up to the size.
story() {
  local out=$1 words=$2
  awk -v words="$words" 'BEGIN {
    srand(7)
    n = split(words, w, " ")
    line = "     "
    while (total < 1048576) {
      line = line w[int(rand() * n) + 1]
      if (length(line) > 66) {
        printf "%s\r\n%s", line, (rand() < 0.15) ? "     " : ""
        total += length(line) + 2
        line = ""
      } else {
        line = line " "
      }
    }
  }' >"$out"
  truncate -s 1048576 "$out"
  local size=1
  while ((size < mib)); do
    cat "$out" "$out" >double.tmp
    mv double.tmp "$out"
    size=$((size * 2))
  done
}

news="the council voted on the harbour ferry and said it would keep running for at least \
another five years said Mara Ellison residents who packed the hall on Monday night heard the \
decision from the board which met in private before the vote and the mayor said that the town \
had waited long enough for an answer about the service that links the island to the mainland \
\342\200\234we will\342\200\235 council\342\200\231s \342\200\223 Jos\303\251 M\303\274ller"
dense="\303\251t\303\251 d\303\251j\303\240 ch\303\242teau fa\303\247ade na\303\257ve \
co\303\273t \305\223uvre tr\303\250s \303\274ber Gr\303\266\303\237e M\303\244dchen \
Stra\303\237e sch\303\266n f\303\274r \305\274\303\263\305\202w \305\233wi\304\231ty \
\305\202\303\263d\305\272 g\305\202\304\231boko\305\233\304\207 zi\304\231\304\207 le cas \
de la ville der Rat und die Stadt miasto rada le conseil municipal a vot\303\251 pour le projet et la maire a dit que nous avons attendu der Stadtrat hat am Montag \
entschieden dass die F\303\244hre bleibt rada miasta zdecydowa\305\202a w poniedzia\305\202ek"
story news.txt "$news"
story dense.txt "$dense"
iconv -f utf-8 -t cp1252 news.txt >news1252.txt

# Seconds of one command (standard input from $1, output to out.txt) and its peak RSS in KiB.
measure() {
  local in=$1
  shift
  local start end
  rm -f out.txt # the last command's output is freed before the clock starts, not charged to this one
  start=$EPOCHREALTIME
  /usr/bin/time -f %M -o rss.txt "$@" <"$in" >out.txt
  end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" -v r="$(cat rss.txt)" 'BEGIN { printf "%.4f %s\n", e - s, r }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One case: the story, veldor-convert's encoding name and iconv's.
bench() {
  local name=$1 file=$2 encoding=$3 iconvName=$4
  local -a labels=(new cp437 ascii iconv)
  local -A times=() rss=()
  [[ -n $old ]] && labels=(old new cp437 ascii iconv)
  iconv -f "$iconvName" -t ascii//TRANSLIT <"$file" >decoded.txt
  cat "$file" >/dev/null
  for ((i = 0; i < runs; i++)); do
    for label in "${labels[@]}"; do
      case $label in
        new) cmd=("$convert" --quiet --settings VELDOR.INI --input-encoding "$encoding" -) ;;
        old) cmd=("$old" --quiet --settings VELDOR.INI --input-encoding "$encoding" -) ;;
        cp437 | ascii) cmd=("$convert" --quiet --settings VELDOR.INI -) ;;
        iconv) cmd=(iconv -f "$iconvName" -t ascii//TRANSLIT) ;;
      esac
      local input=$file
      [[ $label == ascii ]] && input=decoded.txt
      read -r wall kib <<<"$(measure "$input" "${cmd[@]}")"
      times[$label]+="$wall "
      rss[$label]=$kib
    done
  done
  local -A med=()
  for label in "${labels[@]}"; do med[$label]=$(tr ' ' '\n' <<<"${times[$label]}" | grep . | median); done
  printf '%-24s' "$name"
  for label in "${labels[@]}"; do printf ' %s %6.3f s' "$label" "${med[$label]}"; done
  printf '   new/cp437 %.2f  iconv/new %.1f' "$(awk -v a="${med[new]}" -v b="${med[cp437]}" 'BEGIN { print a / b }')" \
    "$(awk -v a="${med[iconv]}" -v b="${med[new]}" 'BEGIN { print a / b }')"
  printf '  new/ascii %.2f  ascii/cp437 %.2f' "$(awk -v a="${med[new]}" -v b="${med[ascii]}" 'BEGIN { print a / b }')" \
    "$(awk -v a="${med[ascii]}" -v b="${med[cp437]}" 'BEGIN { print a / b }')"
  [[ -n $old ]] && printf '  old/cp437 %.2f' "$(awk -v a="${med[old]}" -v b="${med[cp437]}" 'BEGIN { print a / b }')"
  printf '  peak RSS new %s KiB\n' "${rss[new]}"
}

echo "== $mib MiB stories, medians of $runs alternating runs"
bench "UTF-8 news text" news.txt utf-8 utf-8
bench "UTF-8 dense accented" dense.txt utf-8 utf-8
bench "Windows-1252 news text" news1252.txt windows-1252 cp1252
bench "ISO-8859-1 (same bytes)" news1252.txt iso-8859-1 iso-8859-1
