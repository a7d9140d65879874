#!/usr/bin/env bash
# Pelidor's netmail read by a real tosser, crashmail, both ways:
#  - packets: Pelidor exports to its Binkley outbound; each packet goes to the
#    inbound of the system it is addressed to (several nodes, a node in
#    another zone reached from our AKA there, a node in a zone without an AKA,
#    a point of our own node), and crashmail there tosses it into a *.msg
#    netmail area;
#  - stored messages: Pelidor writes *.msg files with INTL lines into a
#    netmail directory, and crashmail, as our own tosser, scans that
#    directory and packs the messages for their destinations.
# Every message must arrive once, in no bad area, with the names (the
# configured SYSOP name is longer than a FidoNet name may be), subject, date,
# both addresses with zone and point, MSGID, attributes and text that the
# board's message calls for and that Pelidor logged and wrote.
#
# Usage: crashmail_test.sh <pelidor binary> [<msgform binary>]
set -u
shopt -s nullglob

[ $# -ge 1 ] || { echo "usage: $0 <pelidor> [<msgform>]"; exit 2; }
PELIDOR=$(readlink -f "$1")
HERE=$(cd "$(dirname "$0")" && pwd)
TOOLS="$HERE/fido_tools.py"
CHECKER="$HERE/crashmail_check.py"
NAME=crashmail_test
# shellcheck source=lib.sh
. "$HERE/lib.sh"
CLOCK='1992-01-15 10:30:00'

cleanup() {
  [ -n "${T:-}" ] && rm -rf "$T"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

[ -x "$PELIDOR" ] || die "no program at $1"
command -v python3 >/dev/null || die "python3 is needed"
install_missing crashmail crashmail || die "crashmail is missing and could not be installed"
install_missing timeout coreutils || die "timeout is missing"
RUN_CLOCKED=()
if install_missing faketime faketime; then
  RUN_CLOCKED=(faketime -f "$CLOCK")
fi

T=$(mktemp -d /tmp/pelidor-crashmail.XXXXXX) || die "no temporary directory"

# 47 characters: a FidoNet name field holds 35 and its byte 0.
SYSOP_NAME="Bartholomew Maximilian Featherstonehaugh-Smythe"
SYSOP_WRITTEN="Bartholomew Maximilian Featherstone"

# The board's messages (header fields, FROM, TO, SUBJECT, the destination
# line as typed, the text), and line for line what each must become: from,
# to, subject (all 25 characters), date, origin and destination as the log
# gives them, attributes. The first text line finds a message again.
MESSAGES=(
  'status=*|date=01-14-92|time=09:15:00|JOHN SMITH|SYSOP B|private to node one|TO: 1:234/1|Marker 1: own zone, private.|A second line.'
  'date=12-31-92|time=23:59:58|SYSOP|MARY JONES|RE: HELLO  THERE|TO: 1:234/2|Marker 2: from the sysop, whose name is too long.'
  'JOHN SMITH|SYSOP B|second to node one|to:   1:234/1 please|Marker 3: the second message for node one.'
  'date=03-07-92|time=14:05:09|sysop|FRED FIDO|to another zone|TO: 2:5020/1|Marker 4: zone 2, sent from our AKA there.'
  'PAUL POINT|POINT THREE|to our own point|TO: 1:234/567.3|Marker 5: a point of our own node.'
  "status=*|date=07-04-92|time=00:00:01|JEAN-LUC PICARD|ZONE THREE SYSOP|zone three, no aka|TO: 3:633/2|Marker 6: zone 3, where we have no AKA.|"$'\x01'"INTL 9:9/9 9:9/9 typed by the caller"
)
EXPECT=(
  'John Smith|Sysop B|Private To Node One      |14 Jan 92  09:15:00|1:234/567|1:234/1|Pvt'
  "$SYSOP_WRITTEN|Mary Jones|Re: Hello  There         |31 Dec 92  23:59:58|1:234/567|1:234/2|-"
  'John Smith|Sysop B|Second To Node One       |14 Jan 92  09:15:00|1:234/567|1:234/1|-'
  "$SYSOP_WRITTEN|Fred Fido|To Another Zone          |07 Mar 92  14:05:09|2:5020/999|2:5020/1|-"
  'Paul Point|Point Three|To Our Own Point         |14 Jan 92  09:15:00|1:234/567|1:234/567.3|-'
  'Jean-luc Picard|Zone Three Sysop|Zone Three, No Aka       |04 Jul 92  00:00:01|1:234/567|3:633/2|Pvt'
)
printf '%s\n' "${MESSAGES[@]}" >"$T/messages"
printf '%s\n' "${EXPECT[@]}" >"$T/expect"
declare -A PEER MISMATCHES  # by mode (toss, scan): crashmail's messages, differences

write_board() {  # write_board <dir> <flavour> <intl>
  mkdir -p "$1/board" "$1/netmail" "$1/outbound" || die "cannot lay out $1"
  printf '%s\r\n' \
    "SYSOP $SYSOP_NAME" \
    "MSGBASE $1/board/MESSAGES" \
    "ELVISMODE 0" \
    "EXPLETIVE Rats!" \
    "KILLSENT 0" \
    "NETMAIL $1/netmail" \
    "ADDRESS 1:234/567" \
    "FLAVOR $2" \
    "OUTBOUND $1/outbound" \
    "AKA1 2:5020/999" \
    "INTL $3" >"$1/board/PELIDOR.CFG"
  python3 "$TOOLS" msgbase "$1/board/MESSAGES" "${MESSAGES[@]}" || die "cannot write the message file"
}

run_pelidor() {  # run_pelidor <dir>: exit status of the run
  (cd "$1/board" && timeout 60 "${RUN_CLOCKED[@]}" "$PELIDOR" </dev/null >"$1/run.out" 2>&1)
}

show_run() {  # on failure: what the program said and logged
  echo "--- program output"; tail -30 "$1/run.out"
  echo "--- PELIDOR.LOG"; cat -v "$1/board/PELIDOR.LOG" 2>/dev/null | tail -20
}

# crashmail_system <dir> <main address> <line>...: a crashmail system with
# its own inbound, outbound and bad area; the lines add its addresses, its
# netmail area and its switches.
crashmail_system() {
  local d=$1 aka=$2; shift 2
  mkdir -p "$d/inbound" "$d/outbound" "$d/temp" "$d/netmail" "$d/bad" || die "cannot lay out $d"
  {
    echo "; crashmail for one system of the test: only what a toss or scan needs."
    echo "; Everything it does is logged in full; a failed check shows the trouble."
    echo "LOGFILE \"$d/crashmail.log\""
    echo "LOGLEVEL 6"
    echo "; Packets to toss wait here; unpacked bundles and new packets go to temp."
    echo "INBOUND \"$d/inbound\""
    echo "TEMPDIR \"$d/temp\""
    echo "CREATEPKTDIR \"$d/temp\""
    echo "; Its Binkley outbound (zone and point directories beside and below it)."
    echo "OUTBOUND \"$d/outbound\""
    echo "PACKETDIR \"$d/outbound\""
    echo "; It keeps statistics and will not run without a place for them."
    echo "STATSFILE \"$d/crashmail.stats\""
    printf '%s\n' "$@"
    echo "; Whatever crashmail cannot deliver or import lands here."
    echo "AREA \"BAD\" $aka MSG \"$d/bad\""
  } >"$d/crashmail.prefs"
}

run_crashmail() {  # run_crashmail <dir> <argument>...
  local d=$1; shift
  timeout 60 crashmail SETTINGS "$d/crashmail.prefs" "$@" >"$d/crashmail.out" 2>&1
}

crashmail_problems() {  # lines of the crashmail log that mean trouble
  grep -E '^! |[Ee]rror|[Ff]ailed|[Bb]ad|not to me|lost' "$1/crashmail.log" |
    grep -vE 'Bad messages: +0 +Duplicate messages: +0$' || true
}

# Runs the checker and keeps its counts for the summary.
compare() {  # compare <mode> <dir> --written <files> --peer <files>
  local mode=$1 d=$2; shift 2
  python3 "$CHECKER" "$mode" "$T/messages" "$T/expect" "$d/board/PELIDOR.LOG" "$@" >"$d/compare.out" 2>&1
  local rc=$?
  sed 's/^/     /' "$d/compare.out"
  PEER[$mode]=$(sed -n 's/^counts: .* peer=\([0-9]*\) .*/\1/p' "$d/compare.out")
  MISMATCHES[$mode]=$(sed -n 's/^counts: .* mismatches=\([0-9]*\)$/\1/p' "$d/compare.out")
  return $rc
}

files_under() {  # files_under <dir> <name>...: the files below, sorted
  (cd "$1" && find "${@:2}" -type f 2>/dev/null | LC_ALL=C sort)
}

# ------------------------------------------------------------------ packets
echo "== packets tossed by crashmail"
A=$T/a
write_board "$A" CUT 0
run_pelidor "$A"
rc=$?
check "Pelidor exits 0" [ "$rc" -eq 0 ]
check "one packet per node, named in lower case, zone and point directories made" \
  same_list "outbound.002/139c0001.cut
outbound.003/02790002.cut
outbound/00ea0001.cut
outbound/00ea0002.cut
outbound/00ea0237.pnt/00000003.cut" "$(files_under "$A" outbound outbound.002 outbound.003)"
check "nothing in the netmail directory" same_list "" "$(ls -A "$A/netmail")"
check "the caller's control-A was reported" \
  grep -qF "WARNING:  Attempt to hack system made by JEAN-LUC PICARD" "$A/board/PELIDOR.LOG"
[ "$FAILED" -eq 0 ] || show_run "$A"

# The receiving systems. Node B answers for every node and checks that each
# packet is addressed to one of its addresses.
crashmail_system "$A/node" 1:234/1 \
  "; Our addresses; netmail for any of them is imported." \
  "AKA 1:234/1" "AKA 1:234/2" "AKA 2:5020/1" "AKA 3:633/2" \
  "; Toss only packets addressed to one of our addresses." \
  "CHECKPKTDEST" \
  "NETMAIL \"NETMAIL\" 1:234/1 MSG \"$A/node/netmail\""
# The point is a system of its own. A type-2 packet header has no point
# field, so a packet for a point is addressed to its boss node; crashmail's
# CHECKPKTDEST would turn it away as "not to me", and the point imports by the
# TOPT line of each message instead.
crashmail_system "$A/point" 1:234/567.3 \
  "; Our address; netmail for it is imported." \
  "AKA 1:234/567.3" \
  "NETMAIL \"NETMAIL\" 1:234/567.3 MSG \"$A/point/netmail\""

# Hand each packet over as a mailer would, under a name crashmail tosses
# (eight hex digits and .pkt), whatever the letter case Pelidor chose.
n=0
mkdir -p "$A/written"
while IFS= read -r f; do
  n=$((n + 1))
  cp -p "$A/$f" "$A/written/$n.pkt"
  case "$f" in
    *.[pP][nN][tT]/*) sys=point ;;
    *) sys=node ;;
  esac
  cp -p "$A/$f" "$A/$sys/inbound/$(printf '%08x' "$n").pkt"
done < <(files_under "$A" outbound outbound.002 outbound.003)

for sys in node point; do
  run_crashmail "$A/$sys" TOSS
  rc=$?
  check "crashmail on the $sys tosses everything without complaint" \
    eval '[ "$rc" -eq 0 ] && [ -z "$(ls -A "$A/$sys/inbound")" ] && [ -z "$(crashmail_problems "$A/$sys")" ]' \
    || { ls -A "$A/$sys/inbound" | sed "s/^/     /"; crashmail_problems "$A/$sys" | sed 's/^/     /' | head -20; }
  check "nothing in the $sys's bad area" same_list "" "$(ls -A "$A/$sys/bad")"
done
check "every message arrived once, as Pelidor logged and wrote it" \
  compare toss "$A" --written "$A"/written/*.pkt --peer "$A"/node/netmail/*.msg "$A"/point/netmail/*.msg

# ---------------------------------------------------------- stored messages
echo "== stored messages scanned by crashmail"
B=$T/b
write_board "$B" MSG 1
run_pelidor "$B"
rc=$?
check "Pelidor exits 0" [ "$rc" -eq 0 ]
check "six stored messages from 2.msg on, in lower case" \
  same_list "2.msg 3.msg 4.msg 5.msg 6.msg 7.msg" "$(ls "$B/netmail" | LC_ALL=C sort -n | tr '\n' ' ' | sed 's/ $//')"
check "no packet in the outbound" same_list "" "$(files_under "$B" outbound)"
[ "$FAILED" -eq 0 ] || show_run "$B"
# crashmail marks what it exports; compare with the files as Pelidor left them.
cp -rp "$B/netmail" "$B/written"

# Our own system: the netmail directory is Pelidor's; each message goes
# straight to its destination, from our address in its zone.
crashmail_system "$B/own" 1:234/567 \
  "; Our addresses." \
  "AKA 1:234/567" "AKA 2:5020/999" \
  "; Pelidor's netmail directory is our netmail area." \
  "NETMAIL \"NETMAIL\" 1:234/567 MSG \"$B/netmail\"" \
  "; Every destination is called directly, zone 2 from our AKA there." \
  "ROUTE \"2:*/*.*\" \"*:*/*.*\" 2:5020/999" \
  "ROUTE \"*:*/*.*\" \"*:*/*.*\" 1:234/567"
run_crashmail "$B/own" SCAN
rc=$?
scanned=$(sed -n 's/^.* \([0-9]*\) messages\{0,1\} exported$/\1/p' "$B/own/crashmail.log" | tail -1)
echo "     crashmail exported ${scanned:-no} messages"
check "crashmail scans without complaint and exports six messages" \
  eval '[ "$rc" -eq 0 ] && [ "${scanned:-0}" -eq 6 ] && [ -z "$(crashmail_problems "$B/own")" ]' \
  || crashmail_problems "$B/own" | sed 's/^/     /' | head -20
check "nothing in the bad area" same_list "" "$(ls -A "$B/own/bad")"
mapfile -t PACKED < <(find "$B/own" -path "$B/own/outbound*" -type f -name '*.out' | LC_ALL=C sort)
echo "     crashmail's packets: ${PACKED[*]#$B/own/}"
check "every message was packed once, as Pelidor logged and wrote it" \
  compare scan "$B" --written "$B"/written/* --peer "${PACKED[@]}"

echo
echo "counts: messages in ${#MESSAGES[@]} per run; tossed ${PEER[toss]:-?}," \
     "scanned ${PEER[scan]:-?} (crashmail: ${scanned:-0} exported);" \
     "mismatches ${MISMATCHES[toss]:-?} tossed, ${MISMATCHES[scan]:-?} scanned"
finish
