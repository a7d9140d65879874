#!/usr/bin/env bash
# make-demo-board's command line: --help prints the usage and makes
# nothing; an unknown option, or a wrong number of operands, is refused with
# the usage on standard error and exit 64, and makes no directory; "--"
# lets a directory name start with "-"; a plain DIR still gets a board, with
# lower-case directories, also where an older board had upper-case ones.
#
# Usage: demo_board_test.sh <pelidor binary> [<msgform binary>]
# make-demo-board is taken from the directory of the pelidor binary.
set -u

[ $# -ge 1 ] || { echo "usage: $0 <pelidor> [<msgform>]"; exit 2; }
MAKE=$(dirname "$(readlink -f "$1")")/make-demo-board
HERE=$(cd "$(dirname "$0")" && pwd)
NAME=demo_board_test
# shellcheck source=lib.sh
. "$HERE/lib.sh"

cleanup() { [ -n "${T:-}" ] && rm -rf "$T"; }
trap cleanup EXIT
trap 'exit 1' INT TERM

[ -x "$MAKE" ] || die "no make-demo-board beside $1"
T=$(mktemp -d /tmp/pelidor-demo.XXXXXX) || die "no temporary directory"

run() {  # run <case> <arguments...>: in an empty directory $T/<case>
  local name=$1; shift
  mkdir "$T/$name"
  (cd "$T/$name" && "$MAKE" "$@" >"$T/$name.out" 2>"$T/$name.err")
  echo $? >"$T/$name.rc"
}
exits() { [ "$(cat "$T/$1.rc")" = "$2" ]; }
empty_dir() { [ -z "$(ls -A "$T/$1")" ]; }

run help --help
check "--help exits 0" exits help 0
check "--help prints the usage on standard output, nothing on standard error" \
  bash -c 'grep -q "^usage: make-demo-board" "$1.out" && [ ! -s "$1.err" ]' _ "$T/help"
check "--help makes nothing" empty_dir help

# Each refused command line: exit 64, the usage on standard error, nothing
# on standard output, no directory made.
refused() {  # refused <case> <arguments...>
  local name=$1; shift
  local what="make-demo-board ${*:-without arguments}"
  run "$name" "$@"
  check "$what exits 64" exits "$name" 64
  check "$what: usage on standard error only" \
    bash -c 'grep -q "^usage: make-demo-board" "$1.err" && [ ! -s "$1.out" ]' _ "$T/$name"
  check "$what makes nothing" empty_dir "$name"
}
refused unknown-long --verbose board
refused unknown-short -x
refused help-after-dir board --version
refused none
refused three a b c

run dashdash -- -board
check "-- -board exits 0" exits dashdash 0
check "-- -board makes the board in -board" [ -f "$T/dashdash/-board/PELIDOR.CFG" ]

run plain board
check "a plain DIR exits 0 and gets PELIDOR.CFG and the message file" \
  bash -c '[ "$(cat "$1.rc")" = 0 ] && [ -f "$1/board/PELIDOR.CFG" ] && [ -f "$1/board/NETMAILM.DEF" ]' \
  _ "$T/plain"
check "the board's directories are in lower case, as binkd reads them" \
  same_list "NETMAILM.DEF PELIDOR.CFG netmail/ outbound.002/ outbound/ outbound/00ea0237.pnt/" \
  "$(cd "$T/plain/board" && find . -mindepth 1 \( -type d -printf '%P/\n' -o -printf '%P\n' \) | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')"

# A board made before the directories were in lower case is reset to the
# lower-case ones, with no name left twice in different letter case.
mkdir -p "$T/old/board/NETMAIL" "$T/old/board/OUTBOUND/00EA0237.PNT" "$T/old/board/OUTBOUND.002"
printf '; Pelidor demo board\r\n' >"$T/old/board/PELIDOR.CFG"
: >"$T/old/board/NETMAIL.DEF"
: >"$T/old/board/OUTBOUND/00EA0237.PNT/00000002.OUT"
(cd "$T/old" && "$MAKE" board >/dev/null 2>&1)
check "an old upper-case demo board is reset to the lower-case layout" \
  same_list "NETMAILM.DEF PELIDOR.CFG netmail/ outbound.002/ outbound/ outbound/00ea0237.pnt/" \
  "$(cd "$T/old/board" && find . -mindepth 1 \( -type d -printf '%P/\n' -o -printf '%P\n' \) | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')"

finish
