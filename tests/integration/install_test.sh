#!/usr/bin/env bash
# What an installation puts in place, from the build tree the programs were
# built in:
#  - cmake --install into a temporary prefix gives bin/pelidor, bin/msgform,
#    bin/pelidor-dump, bin/make-demo-board (which makes a board there),
#    every page of docs/man compressed in share/man/man1, and the sample
#    configuration, copyright, changelog and examples in share/doc/pelidor,
#    each the same bytes as built or written;
#  - every manual page renders with groff and with man -l without a warning,
#    passes mandoc's lint, and man finds the pages in the installed tree;
#  - cpack builds a .deb whose listing holds the same files under /usr, with
#    stripped programs that run, and lintian finds no error in it.
#
# Usage: install_test.sh <pelidor binary> [<msgform binary>]
# The build tree is the directory of the pelidor binary.
set -u

[ $# -ge 1 ] || { echo "usage: $0 <pelidor> [<msgform>]"; exit 2; }
PELIDOR=$(readlink -f "$1")
BUILD=$(dirname "$PELIDOR")
HERE=$(cd "$(dirname "$0")" && pwd)
SOURCE=$(cd "$HERE/../.." && pwd)
NAME=install_test
# shellcheck source=lib.sh
. "$HERE/lib.sh"

cleanup() { [ -n "${T:-}" ] && rm -rf "$T"; }
trap cleanup EXIT
trap 'exit 1' INT TERM

[ -f "$BUILD/cmake_install.cmake" ] || die "$BUILD is no configured build tree"
[ -f "$BUILD/CPackConfig.cmake" ] || die "$BUILD has no CPackConfig.cmake"
command -v cmake >/dev/null && command -v cpack >/dev/null || die "cmake and cpack are needed"
install_missing groff groff-base || die "groff is missing and could not be installed"
install_missing man man-db || die "man is missing and could not be installed"
install_missing mandoc mandoc || die "mandoc is missing and could not be installed"
install_missing lintian lintian || die "lintian is missing and could not be installed"
command -v dpkg >/dev/null || die "dpkg is needed"

T=$(mktemp -d /tmp/pelidor-install.XXXXXX) || die "no temporary directory"
PREFIX=$T/prefix

PAGES=()
for page in "$SOURCE"/docs/man/*.1; do
  [ -e "$page" ] && PAGES+=("$(basename "$page")")
done
check "docs/man holds the manual pages of pelidor, msgform, pelidor-dump and make-demo-board" \
  bash -c '[[ " $* " == *" pelidor.1 "* && " $* " == *" msgform.1 "* && " $* " == *" pelidor-dump.1 "* &&
             " $* " == *" make-demo-board.1 "* ]]' _ "${PAGES[@]}"

# --- cmake --install -------------------------------------------------------

# quiet <output file> <command...>: the command's output goes to the file,
# and is shown when the command fails.
quiet() {
  local out=$1; shift
  "$@" >"$out" 2>&1 && return 0
  sed 's/^/     /' "$out"
  return 1
}

check "cmake --install into a temporary prefix" \
  quiet "$T/install.out" cmake --install "$BUILD" --prefix "$PREFIX"

PROGRAMS=(pelidor msgform pelidor-dump make-demo-board)
for program in "${PROGRAMS[@]}"; do
  check "bin/$program is the built program, executable" \
    bash -c '[ -x "$1" ] && cmp -s "$1" "$2"' _ "$PREFIX/bin/$program" "$BUILD/$program"
done
# The installed poster runs: without arguments it refuses with its usage.
"$PREFIX/bin/msgform" >"$T/msgform.out" 2>&1
check "installed msgform runs and refuses to post without arguments (exit 1, usage)" \
  bash -c '[ "$1" = 1 ] && grep -q "^usage: msgform /LTR:" "$2"' _ "$?" "$T/msgform.out"

# The installed demo-board tool makes a board, its message file and all.
(cd "$T" && "$PREFIX/bin/make-demo-board" installed-demo >"$T/demo.out" 2>&1)
check "installed make-demo-board makes a demo board (exit 0)" \
  bash -c '[ "$1" = 0 ] && [ -f "$2/PELIDOR.CFG" ] && [ -f "$2/NETMAILM.DEF" ]' _ "$?" "$T/installed-demo"

# gunzipped <compressed file> <plain file>: the one unpacks to the other.
gunzipped() { gzip -dc "$1" 2>/dev/null | cmp -s - "$2"; }

for page in "${PAGES[@]}"; do
  check "share/man/man1/$page.gz is docs/man/$page compressed" \
    gunzipped "$PREFIX/share/man/man1/$page.gz" "$SOURCE/docs/man/$page"
done
check "no uncompressed page in share/man/man1" \
  bash -c '[ -z "$(find "$1" -type f ! -name "*.gz")" ]' _ "$PREFIX/share/man/man1"
DOCS=(PELIDOR.CFG.sample copyright)
for doc in "${DOCS[@]}"; do
  from=$SOURCE/docs/$doc
  [ "$doc" = copyright ] && from=$SOURCE/docs/package/copyright
  check "share/doc/pelidor/$doc is ${from#"$SOURCE"/}" cmp -s "$PREFIX/share/doc/pelidor/$doc" "$from"
done
check "share/doc/pelidor/changelog.gz is docs/package/changelog compressed" \
  gunzipped "$PREFIX/share/doc/pelidor/changelog.gz" "$SOURCE/docs/package/changelog"
EXAMPLES=()
for example in "$SOURCE"/docs/examples/*; do
  EXAMPLES+=("$(basename "$example")")
  check "share/doc/pelidor/examples/$(basename "$example") is docs/examples/$(basename "$example")" \
    cmp -s "$PREFIX/share/doc/pelidor/examples/$(basename "$example")" "$example"
done
check "the examples are the systemd units, the cron file and the logrotate file" \
  same_list "pelidor.cron pelidor.logrotate pelidor.path pelidor.service pelidor.timer" "${EXAMPLES[*]}"

# --- the manual pages ------------------------------------------------------

# silent <output file> <command...>: the command succeeds and says nothing
# on standard error.
silent() {
  local out=$1; shift
  if "$@" 2>"$out.err" >"$out" && [ ! -s "$out.err" ]; then return 0; fi
  sed 's/^/     /' "$out.err"
  return 1
}

# man_renders <output file> <page file> <title>: man -l with groff's
# warnings on is silent, and the text opens with NAME and the title.
man_renders() {
  silent "$1" env MANWIDTH=80 man --warnings=all -l "$2" &&
    grep -q "^NAME" "$1" && grep -q "^ *$3 " "$1"
}

man_finds() {  # man_finds <man directory> <title>
  [ "$(MANPATH='' man -M "$1" -w "$2")" = "$1/man1/$2.1.gz" ]
}

for page in "${PAGES[@]}"; do
  file=$PREFIX/share/man/man1/$page.gz
  title=$(basename "$page" .1)
  check "$page renders with groff -wall without a warning" \
    silent "$T/$title.groff" groff -wall -man -Tutf8 "$SOURCE/docs/man/$page"
  check "$page renders with man -l without a warning, NAME section first" \
    man_renders "$T/$title.man" "$file" "$title"
  check "$page passes mandoc -T lint" silent "$T/$title.lint" mandoc -T lint "$SOURCE/docs/man/$page"
  check "man finds $title in the installed tree" man_finds "$PREFIX/share/man" "$title"
done

# --- the Debian package ----------------------------------------------------

check "cpack builds a .deb" \
  quiet "$T/cpack.out" cpack -G DEB -B "$T/pkg" --config "$BUILD/CPackConfig.cmake"
DEBS=("$T"/pkg/*.deb)
one_deb() { [ ${#DEBS[@]} -eq 1 ] && [ -f "${DEBS[0]}" ]; }
check "exactly one .deb" one_deb || die "no package to look into"
DEB=${DEBS[0]}

dpkg -c "$DEB" 2>/dev/null | awk '{print $NF}' >"$T/listing"
listed() { grep -qx "./usr/$1" "$T/listing"; }
for program in "${PROGRAMS[@]}"; do
  check "the package holds /usr/bin/$program" listed "bin/$program"
done
for page in "${PAGES[@]}"; do
  check "the package holds /usr/share/man/man1/$page.gz" listed "share/man/man1/$page.gz"
done
for doc in "${DOCS[@]}" changelog.gz "${EXAMPLES[@]/#/examples/}"; do
  check "the package holds /usr/share/doc/pelidor/$doc" listed "share/doc/pelidor/$doc"
done
check "the package is named pelidor and has a maintainer" \
  bash -c '[ "$(dpkg-deb -f "$1" Package)" = pelidor ] && [ -n "$(dpkg-deb -f "$1" Maintainer)" ]' \
  _ "$DEB"

mkdir -p "$T/unpacked" && dpkg-deb -x "$DEB" "$T/unpacked"
# stripped <program>: no symbol table and no debugging sections left.
stripped() {
  local sections
  sections=$(LC_ALL=C readelf -S -W "$1" 2>/dev/null) || return 1
  grep -q ' \.text ' <<<"$sections" || return 1
  ! grep -qE ' \.(symtab|debug_[a-z]+) ' <<<"$sections" || { grep -oE ' \.(symtab|debug_[a-z]+) ' <<<"$sections" | sed 's/^/     has/'; return 1; }
}
for program in "${PROGRAMS[@]}"; do
  check "/usr/bin/$program in the package is stripped" stripped "$T/unpacked/usr/bin/$program"
done
# lintian's errors (E:) fail the check; warnings and notes are shown.
lintian_clean() {
  lintian --tag-display-limit 0 "$DEB" >"$T/lintian.out" 2>&1
  sed -e '/running with root privileges/d' -e 's/^/     /' "$T/lintian.out"
  ! grep -q '^E: ' "$T/lintian.out"
}
check "lintian reports no error on the package" lintian_clean
"$T/unpacked/usr/bin/msgform" >"$T/unpacked-msgform.out" 2>&1
check "msgform from the package runs (exit 1, usage)" \
  bash -c '[ "$1" = 1 ] && grep -q "^usage: msgform /LTR:" "$2"' _ "$?" "$T/unpacked-msgform.out"
check "the sample in the package is docs/PELIDOR.CFG.sample" \
  cmp -s "$T/unpacked/usr/share/doc/pelidor/PELIDOR.CFG.sample" "$SOURCE/docs/PELIDOR.CFG.sample"

finish
