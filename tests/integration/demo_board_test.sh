#!/usr/bin/env bash
# make-demo-board's command line: --help prints the usage and makes
# nothing; an unknown option, or a wrong number of operands, is refused with
# the usage on standard error and exit 64, and makes no directory; "--"
# lets a directory name start with "-"; a plain DIR still gets a board, with
# lower-case directories, also where an older board had upper-case ones.
# --records N sets the message file's size as the checkpoint says it, and a
# number the board cannot have is refused in words (exit 64); --reply puts a
# type-2 packet from the uplink into the board's inbound, and only into a
# demo board. Last, the demo itself (scripts/demo.sh, with the programs of
# this build): the export, then the reply posted once by pelidor --import
# (exit 0) and read back by pelidor-dump --text, also when the demo is run
# again on the same board.
#
# Usage: demo_board_test.sh <pelidor binary> [<msgform binary>]
# make-demo-board and pelidor-dump are taken from the directory of the
# pelidor binary.
set -u

[ $# -ge 1 ] || { echo "usage: $0 <pelidor> [<msgform>]"; exit 2; }
BUILD=$(dirname "$(readlink -f "$1")")
MAKE=$BUILD/make-demo-board
HERE=$(cd "$(dirname "$0")" && pwd)
SOURCE=$(cd "$HERE/../.." && pwd)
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
refused reply-two --reply a b
refused reply-records --reply --records 400 board

run dashdash -- -board
check "-- -board exits 0" exits dashdash 0
check "-- -board makes the board in -board" [ -f "$T/dashdash/-board/PELIDOR.CFG" ]

LAYOUT="NETMAILM.DEF PELIDOR.CFG bad/ inbound/ netmail/ outbound.002/ outbound/ outbound/00ea0237.pnt/"
run plain board
check "a plain DIR exits 0 and gets PELIDOR.CFG and the message file" \
  bash -c '[ "$(cat "$1.rc")" = 0 ] && [ -f "$1/board/PELIDOR.CFG" ] && [ -f "$1/board/NETMAILM.DEF" ]' \
  _ "$T/plain"
check "the board's directories are in lower case, as binkd reads them, inbound and bad among them" \
  same_list "$LAYOUT" \
  "$(cd "$T/plain/board" && find . -mindepth 1 \( -type d -printf '%P/\n' -o -printf '%P\n' \) | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')"

# A board made before the directories were in lower case is reset to the
# lower-case ones, with no name left twice in different letter case.
mkdir -p "$T/old/board/NETMAIL" "$T/old/board/OUTBOUND/00EA0237.PNT" "$T/old/board/OUTBOUND.002"
printf '; Pelidor demo board\r\n' >"$T/old/board/PELIDOR.CFG"
: >"$T/old/board/NETMAIL.DEF"
: >"$T/old/board/OUTBOUND/00EA0237.PNT/00000002.OUT"
(cd "$T/old" && "$MAKE" board >/dev/null 2>&1)
check "an old upper-case demo board is reset to the lower-case layout" \
  same_list "$LAYOUT" \
  "$(cd "$T/old/board" && find . -mindepth 1 \( -type d -printf '%P/\n' -o -printf '%P\n' \) | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')"

check "the board's configuration names its inbound and bad directories" \
  eval 'tr -d "\r" <"$T/plain/board/PELIDOR.CFG" | grep -qx "INBOUND inbound" &&
        tr -d "\r" <"$T/plain/board/PELIDOR.CFG" | grep -qx "BADDIR bad"'

# --- --records N: the checkpoint's last record (82-88) and most messages
# (89-95), as the board's BASIC writes numbers, and the file that long.
checkpoint_field() {  # checkpoint_field <file> <position> <width>: its number
  head -c 128 "$1" 2>/dev/null | cut -c "$2-$(($2 + $3 - 1))" | tr -d ' '
}
sized() {  # sized <case> <last record> <most messages>
  local file=$T/$1/board/NETMAILM.DEF
  [ "$(cat "$T/$1.rc")" = 0 ] && [ "$(checkpoint_field "$file" 82 7)" = "$2" ] &&
    [ "$(checkpoint_field "$file" 89 7)" = "$3" ] && [ "$(stat -c %s "$file")" = $(($2 * 128)) ] ||
    { echo "     exit $(cat "$T/$1.rc"), last record $(checkpoint_field "$file" 82 7)," \
           "most $(checkpoint_field "$file" 89 7), $(stat -c %s "$file" 2>/dev/null) bytes"; return 1; }
}
while read -r name last most args; do
  # shellcheck disable=SC2086
  run "$name" $args board
  check "make-demo-board ${args:-without --records}: last record $last, at most $most messages" \
    sized "$name" "$last" "$most"
done <<'ROWS'
records-default  100    100
records-fewest   17     17    --records 17
records-many     2000   999   --records=2000
records-most     32767  999   --records 32767
ROWS

# A number the board cannot have, or none: exit 64, the reason in words
# naming --records, the usage, nothing made.
while read -r name args; do
  # shellcheck disable=SC2086
  run "$name" $args
  check "make-demo-board $args: refused (exit 64) in words, nothing made" \
    eval 'exits "$name" 64 && grep -q "^make-demo-board: --records" "$T/$name.err" &&
          grep -q "^usage: make-demo-board" "$T/$name.err" && empty_dir "$name"'
done <<'ROWS'
records-too-few   --records 16 board
records-too-many  --records 32768 board
records-zero      --records 0 board
records-word      --records many board
records-sign      --records=+400 board
records-empty     --records= board
records-missing   board --records
ROWS
check "the refusal says which numbers the board can have" \
  grep -qF "a number from 17 (the demo's messages end at record 14" "$T/records-too-few.err"

# --- --reply: a packet as the mailer leaves one in the board's inbound.
run reply-board board
(cd "$T/reply-board" && "$MAKE" --reply board >"$T/reply.out" 2>"$T/reply.err")
echo $? >"$T/reply.rc"
PACKETS=("$T"/reply-board/board/inbound/*.pkt)
check "--reply exits 0 and leaves one .pkt in the board's inbound" \
  eval 'exits reply 0 && [ ${#PACKETS[@]} -eq 1 ] && [ -f "${PACKETS[0]}" ]'
"$BUILD/pelidor-dump" --packet "${PACKETS[0]}" >"$T/reply.dump" 2>&1
echo $? >"$T/reply-dump.rc"
check "the reply is a whole type-2 packet from the uplink 1:234/1 to the board, 1:234/567, no password" \
  eval 'exits reply-dump 0 && grep -qE "^  origin +1:234/1\$" "$T/reply.dump" &&
        grep -qE "^  destination +1:234/567\$" "$T/reply.dump" && grep -qE "^  type +2\$" "$T/reply.dump" &&
        grep -qE "^  password +\(none\)\$" "$T/reply.dump" &&
        grep -q "^packet end at offset [0-9]*, 1 message\$" "$T/reply.dump"'
check "its message: private, from Bob Jones at 100/200 to John Smith at 234/567, with an MSGID" \
  eval 'grep -qE "^  origin +100/200\$" "$T/reply.dump" && grep -qE "^  destination +234/567\$" "$T/reply.dump" &&
        grep -qF "\"John Smith\"" "$T/reply.dump" && grep -qF "\"Bob Jones\"" "$T/reply.dump" &&
        grep -q "attribute .*Private" "$T/reply.dump" && grep -qF "    ^AMSGID: 1:100/200 " "$T/reply.dump"'

# Only into a demo board: not into a directory of something else, nor one
# that is not there.
mkdir -p "$T/reply-other/dir" && echo keep >"$T/reply-other/dir/file"
for dir in "$T/reply-other/dir" "$T/reply-other/missing"; do
  "$MAKE" --reply "$dir" >"$T/reply-other.out" 2>"$T/reply-other.err"
  rc=$?
  check "--reply into $(basename "$dir") (no demo board): exit 1 in words, nothing written" \
    eval '[ "$rc" = 1 ] && grep -q "is no demo board" "$T/reply-other.err" && [ ! -e "$dir/inbound" ] &&
          [ ! -e "$T/reply-other/missing" ]'
done

# --- the demo as scripts/demo.sh shows it, with this build's programs, twice
# on the same board: each time the reply is posted once and read back.
if [ -x "$BUILD/pelidor-dump" ] && [ -x "$BUILD/msgform" ]; then
  for round in 1 2; do
    PELIDOR_BUILD=$BUILD PELIDOR_DEMO=$T/demo timeout 120 bash "$SOURCE/scripts/demo.sh" \
      >"$T/demo$round.out" 2>&1
    echo $? >"$T/demo$round.rc"
    imports=$(tr -d '\r' <"$T/demo/PELIDOR.LOG" 2>/dev/null | grep -c '^  From:  .* (#[0-9]*, [^)]*)$')
    check "demo.sh (run $round): the export ends 2, the import 0, the demo 0" \
      eval 'exits demo$round 0 && grep -qx -- "--- pelidor ended with exit status 2" "$T/demo$round.out" &&
            grep -qx -- "--- pelidor --import ended with exit status 0" "$T/demo$round.out"' \
      || tail -20 "$T/demo$round.out" | sed 's/^/     | /'
    check "demo.sh (run $round): the reply posted once, as message 7, from Bob Jones to JOHN SMITH" \
      eval '[ "$imports" = 1 ] && tr -d "\r" <"$T/demo/PELIDOR.LOG" |
            grep -qxF "  From:  Bob Jones @ 1:100/200 To:  JOHN SMITH @ 1:234/567 (#7, 0badcafe.pkt)" &&
            [ -z "$(find "$T/demo/inbound" "$T/demo/bad" -mindepth 1)" ]'
    check "demo.sh (run $round): pelidor-dump --text 7 shows the reply as the caller reads it" \
      eval 'sed -n "/^--- message 7 as the caller reads it/,\$p" "$T/demo$round.out" | sed 1d |
            cmp -s - <(printf "%s\n" "FROM: 1:100/200 Bob Jones" \
              "Reply: make the first line of your message   TO: 1:100/200" "" "Hi John," "" \
              "Friday suits me: noon at the usual place?" "" "Bob")'
  done
  check "the board's listing shows the reply as received" \
    eval '"$BUILD/pelidor-dump" --msgbase "$T/demo/NETMAILM.DEF" | grep -q "received"'
  # The same reply again, without a new board: a dupe, not posted twice.
  cp "$T/demo/NETMAILM.DEF" "$T/demo-before-again"
  (cd "$T/demo" && "$MAKE" --reply . >/dev/null 2>&1 && "$BUILD/pelidor" --import >"$T/again.out" 2>&1)
  echo $? >"$T/again.rc"
  check "the reply given again is a dupe: logged, not posted, its packet gone (exit 0)" \
    eval 'exits again 0 && cmp -s "$T/demo-before-again" "$T/demo/NETMAILM.DEF" && [ -z "$(ls -A "$T/demo/inbound")" ] &&
          tr -d "\r" <"$T/demo/PELIDOR.LOG" | grep -q "^\* Pelidor dupe from 1:100/200 (MSGID 1:100/200 [0-9a-f]*) in 0badcafe.pkt, not posted\$"'
else
  check "pelidor-dump and msgform are built beside $1 for the demo" false
fi

finish
