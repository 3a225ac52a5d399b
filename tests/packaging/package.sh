#!/usr/bin/env bash
# cpack -G DEB on a built tree makes veldor_VERSION_ARCH.deb: its files and their paths, its
# control fields and the libraries it depends on, its manual pages and changelog, its service
# unit (systemd-analyze verify, where present), and the programs, man -l and the example watch
# configuration run from the package unpacked into a scratch directory. Nothing is installed.
# Usage: package.sh BUILD_DIR VERSION
set -u
build=$(realpath "${1:?usage: $(basename "$0") BUILD_DIR VERSION}")
version=${2:?usage: $(basename "$0") BUILD_DIR VERSION}
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT

arch=$(dpkg --print-architecture) || fail "dpkg gives no architecture"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/cpack" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed"; }
deb="$work/cpack/veldor_${version}_${arch}.deb"
[ -f "$deb" ] || fail "no $(basename "$deb"); cpack made: $(ls "$work/cpack")"

# The control file: dpkg-deb reads it, and its fields are those of this build.
dpkg-deb --info "$deb" >/dev/null || fail "dpkg-deb cannot read the package"
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = veldor ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', want $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)'"
for name in Maintainer Section Priority Installed-Size; do
  [ -n "$(field $name)" ] || fail "the control file has no $name"
done
description=$(field Description)
[ "$(wc -l <<<"$description")" -ge 2 ] || fail "the description has no long part"
awk 'length > 80 { exit 1 }' <<<"$description" || fail "a description line is over 80 columns"
depends=$(field Depends)
for library in 'libicu[0-9]+ \(' 'libncursesw6 \(' 'libc6 \('; do
  grep -qE "(^|, )$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done
mkdir "$work/control"
dpkg-deb --ctrl-tarfile "$deb" | tar -x -C "$work/control" || fail "no control archive"
for maintainer in postinst prerm postrm; do
  [ -x "$work/control/$maintainer" ] || fail "no executable $maintainer"
  sh -n "$work/control/$maintainer" || fail "$maintainer is no valid shell script"
done

# The files, all under /usr, so removing the package removes every one of them.
expected="./usr/bin/veldor
./usr/bin/veldor-convert
./usr/lib/systemd/system/veldor-convert-watch@.service
./usr/share/bash-completion/completions/veldor
./usr/share/bash-completion/completions/veldor-convert
./usr/share/doc/veldor/changelog.Debian.gz
./usr/share/doc/veldor/copyright
./usr/share/doc/veldor/examples/watch.conf
./usr/share/man/man1/veldor-convert.1.gz
./usr/share/man/man1/veldor.1.gz"
files=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort)
[ "$files" = "$expected" ] || fail "the package holds:
$files
want:
$expected"
dpkg-deb --contents "$deb" | awk '$2 != "root/root" { exit 1 }' || fail "a file not owned by root"

root="$work/root"
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x failed"
for program in veldor veldor-convert; do
  out=$("$root/usr/bin/$program" --version) || fail "$program --version failed"
  [ "$out" = "$program $version" ] || fail "$program --version says '$out'"
  "$root/usr/bin/$program" --help | grep -q '^usage: ' || fail "$program --help shows no usage"
  page="$root/usr/share/man/man1/$program.1.gz"
  gzip -t "$page" || fail "$program.1.gz is not gzip"
  text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>"$work/man.err") || fail "man -l $program.1.gz failed"
  [ ! -s "$work/man.err" ] || fail "man -l $program.1.gz warns: $(cat "$work/man.err")"
  grep -q "^NAME" <<<"$text" || fail "man -l $program.1.gz shows no NAME"
  grep -qE "^veldor $version +2026" <<<"$text" || fail "$program.1's footer lacks veldor $version"
done
head -1 < <(gzip -dc "$root/usr/share/doc/veldor/changelog.Debian.gz") |
  grep -qE "^veldor \($version\) [a-z]+; urgency=" ||
  fail "changelog.Debian's first entry is not veldor ($version)"
grep -q '^License: ' "$root/usr/share/doc/veldor/copyright" || fail "the copyright has no License"
cmp -s "$root/usr/share/bash-completion/completions/veldor" \
  "$root/usr/share/bash-completion/completions/veldor-convert" ||
  fail "the two completion files differ"

# The service unit names the packaged program; systemd checks it in the unpacked tree, beside
# this machine's own units (the targets it needs), and finds its manual page there.
unit="$root/usr/lib/systemd/system/veldor-convert-watch@.service"
grep -qx 'ExecStart=/usr/bin/veldor-convert --watch ${WATCH} $OPTIONS' "$unit" ||
  fail "the unit's ExecStart: $(grep ExecStart "$unit")"
if command -v systemd-analyze >/dev/null && [ -d /usr/lib/systemd/system ]; then
  cp -rn /usr/lib/systemd/system/. "$root/usr/lib/systemd/system/"
  MANPATH="$root/usr/share/man" systemd-analyze verify --root="$root" \
    veldor-convert-watch@desk.service >"$work/verify.log" 2>&1 ||
    { cat "$work/verify.log" >&2; fail "systemd-analyze verify failed"; }
  [ ! -s "$work/verify.log" ] || fail "systemd-analyze verify warns: $(cat "$work/verify.log")"
else
  echo "SKIP: systemd-analyze is not installed; the unit is not verified"
fi

# The example configuration, read as systemd reads an environment file, drives the unit's
# command in a desk's tree: a story dropped in is converted and moved, SIGTERM ends it with 0,
# and every message is one line.
desk="$work/srv/veldor/desk"
mkdir -p "$desk"/{in,out,done,failed}
WATCH="" OPTIONS=""
while IFS= read -r line; do
  case $line in '' | '#'*) continue ;; esac
  printf -v "${line%%=*}" '%s' "${line#*=}"
done <"$root/usr/share/doc/veldor/examples/watch.conf"
[ -n "$WATCH" ] && [ -n "$OPTIONS" ] || fail "the example configuration sets no WATCH or OPTIONS"
(
  cd "$desk" || exit 1
  # shellcheck disable=SC2086  # OPTIONS is split into words, as systemd splits $OPTIONS
  exec env VELDOR_ROOT="$desk" "$root/usr/bin/veldor-convert" --watch "$WATCH" $OPTIONS
) 2>"$work/watch.log" &
watcher=$!
printf 'Caf\xc3\xa9 story.\r\n' >"$desk/in/.story.txt"
mv "$desk/in/.story.txt" "$desk/in/story.txt"
for _ in $(seq 100); do [ -f "$desk/done/story.txt" ] && break; sleep 0.1; done
kill -TERM "$watcher"
wait "$watcher"
status=$?
[ -f "$desk/done/story.txt" ] || fail "the example's watcher did not convert: $(cat "$work/watch.log")"
[ $status = 0 ] || fail "the watcher ended with $status after SIGTERM"
grep -q 'Cafe' "$desk/out/story.out" || fail "the output is not the UTF-8 story: $(cat "$desk/out/story.out")"
grep -vq '^veldor-convert: ' "$work/watch.log" && fail "a message is not one line: $(cat "$work/watch.log")"
grep -q 'in/story.txt: converted to .*; moved to done/story.txt$' "$work/watch.log" ||
  fail "no line for the story: $(cat "$work/watch.log")"
echo "PASS: veldor_${version}_${arch}.deb holds what it must, and runs unpacked"
