#!/usr/bin/env bash
# A leaf board that sends everything through its uplink, with real peers.
#
# The board 1:234/567 routes all netmail through 1:234/1 with a packet
# password. Its mailer (binkd, node A) delivers the uplink's packet to the
# uplink's binkd (node B) byte for byte; crashmail on the uplink, with that
# password for the board and CHECKPKTDEST on, tosses every message to its
# real destination (imported when it is for the uplink, packed for the other
# nodes otherwise); with a wrong password it refuses the packet. A packet to
# one of the board's own points is refused by crashmail at the point with
# CHECKPKTDEST when its header is type 2 (which cannot name a point) and
# accepted with PKTTYPE 2+. A board that is itself a point routes through
# its boss with a 2+ header whose origin follows FSC-0048 (net 0xFFFF, the
# real net beside it), and crashmail at the boss finds the point and its
# password. No password shows in --check, the log or pelidor-dump.
#
# Usage: links_test.sh <pelidor binary> [<msgform binary>]
# pelidor-dump is taken from the directory of the pelidor binary.
set -u
shopt -s nullglob

[ $# -ge 1 ] || { echo "usage: $0 <pelidor> [<msgform>]"; exit 2; }
PELIDOR=$(readlink -f "$1")
DUMP=$(dirname "$PELIDOR")/pelidor-dump
HERE=$(cd "$(dirname "$0")" && pwd)
TOOLS="$HERE/fido_tools.py"
PATH="$PATH:/usr/sbin:/sbin"
NAME=links_test
# shellcheck source=lib.sh
. "$HERE/lib.sh"
CLOCK='1992-01-15 10:30:00'
PASSWORD=Up5ecret
cleanup() {
  stop_b
  [ -n "${T:-}" ] && rm -rf "$T"
}
trap cleanup EXIT
[ -n "${KEEP:-}" ] && trap - EXIT
trap 'exit 1' INT TERM

[ -x "$PELIDOR" ] || die "no program at $1"
[ -x "$DUMP" ] || die "no pelidor-dump beside $1"
command -v python3 >/dev/null || die "python3 is needed"
install_missing binkd binkd || die "binkd is missing and could not be installed"
install_missing crashmail crashmail || die "crashmail is missing and could not be installed"
install_missing timeout coreutils || die "timeout is missing"
RUN_CLOCKED=()
if install_missing faketime faketime; then
  RUN_CLOCKED=(faketime -f "$CLOCK")
fi

T=$(mktemp -d /tmp/pelidor-links.XXXXXX) || die "no temporary directory"

# The board's messages: to a node of another net, to another zone (sent from
# the board's AKA there), to a zone without an AKA, to the uplink itself,
# with 8-bit text, and to one of the board's own points.
MESSAGES=(
  'JOHN SMITH|ANN OTHER|to another net|TO: 1:100/5|Marker 1: another net, through the uplink.'
  'MARY JONES|FRED FIDO|to zone two|TO: 2:5020/1|Marker 2: zone 2, from our AKA there.'
  'JOHN SMITH|ZONE THREE|to zone three|TO: 3:633/2.4|Marker 3: a point in zone 3.'
  'PAUL UPLINK|UPLINK SYSOP|to the uplink|TO: 1:234/1|Marker 4: the uplink itself.'
  'JOHN SMITH|ANN OTHER|café|TO: 1:100/5|Marker 5: café au lait, an 8-bit byte.'
  'PAUL POINT|POINT THREE|to our own point|TO: 1:234/567.3|Marker 6: a point of our own node.'
)

write_board() {  # write_board <dir> <extra config line>...
  local d=$1; shift
  mkdir -p "$d/board" "$d/netmail" "$d/outbound" || die "cannot lay out $d"
  printf '%s\r\n' \
    "SYSOP Test Sysop" \
    "MSGBASE $d/board/MESSAGES" \
    "ELVISMODE 0" \
    "EXPLETIVE Rats!" \
    "NETMAIL $d/netmail" \
    "ADDRESS 1:234/567" \
    "FLAVOR OUT" \
    "OUTBOUND $d/outbound" \
    "AKA1 2:5020/999" \
    "ROUTE1 * 1:234/1" \
    "PKTPWD1 1:234/1 $PASSWORD" \
    "CHRS CP437 2" \
    "$@" >"$d/board/PELIDOR.CFG"
  python3 "$TOOLS" msgbase "$d/board/MESSAGES" "${MESSAGES[@]}" || die "cannot write the message file"
}

run_pelidor() {  # run_pelidor <dir> [--check]
  (cd "$1/board" && timeout 60 "${RUN_CLOCKED[@]}" "$PELIDOR" ${2:+"$2"} </dev/null >"$1/run${2:-}.out" 2>&1)
}

show_run() {
  echo "--- program output"; tail -30 "$1/run.out"
  echo "--- PELIDOR.LOG"; cat -v "$1/board/PELIDOR.LOG" 2>/dev/null | tail -20
}

files_under() {  # files_under <dir> <name>...: the files below, sorted
  (cd "$1" && find "${@:2}" -type f 2>/dev/null | LC_ALL=C sort)
}

# crashmail_system <dir> <main address> <line>...: as in crashmail_test.sh.
crashmail_system() {
  local d=$1 aka=$2; shift 2
  rm -rf "$d"
  mkdir -p "$d/inbound" "$d/outbound" "$d/temp" "$d/netmail" "$d/bad" || die "cannot lay out $d"
  {
    echo "LOGFILE \"$d/crashmail.log\""
    echo "LOGLEVEL 6"
    echo "INBOUND \"$d/inbound\""
    echo "TEMPDIR \"$d/temp\""
    echo "CREATEPKTDIR \"$d/temp\""
    echo "OUTBOUND \"$d/outbound\""
    echo "PACKETDIR \"$d/outbound\""
    echo "STATSFILE \"$d/crashmail.stats\""
    echo "; Toss only packets addressed to one of our addresses."
    echo "CHECKPKTDEST"
    printf '%s\n' "$@"
    echo "AREA \"BAD\" $aka MSG \"$d/bad\""
  } >"$d/crashmail.prefs"
}

toss() {  # toss <dir> <packet>: crashmail tosses one packet
  cp -p "$2" "$1/inbound/00000001.pkt"
  timeout 60 crashmail SETTINGS "$1/crashmail.prefs" TOSS >"$1/crashmail.out" 2>&1
}

# The uplink: our packets come from 1:234/567 with the given password;
# mail for others goes straight on to its destination.
uplink() {  # uplink <dir> <password>
  crashmail_system "$1" 1:234/1 \
    "AKA 1:234/1" "AKA 2:5020/9" \
    "NODE 1:234/567 \"\" \"$2\"" \
    "NETMAIL \"NETMAIL\" 1:234/1 MSG \"$1/netmail\"" \
    "ROUTE \"*:*/*.*\" \"*:*/*.*\" 1:234/1"
}

point_system() {  # point_system <dir>
  crashmail_system "$1" 1:234/567.3 \
    "AKA 1:234/567.3" \
    "NETMAIL \"NETMAIL\" 1:234/567.3 MSG \"$1/netmail\""
}

# ------------------------------------------------------------ the leaf board
echo "== a leaf board routing everything through its uplink"
A=$T/a
write_board "$A"
run_pelidor "$A" --check
check "--check exits 0 and tells the route and the masked password of each message" \
  eval 'grep -qF "via 1:234/1 (ROUTE1 *), packet from 1:234/567, packet password ********" "$A/run--check.out" &&
        grep -qF "PKTPWD1: \"1:234/1 ********\"" "$A/run--check.out" &&
        grep -qF "CHRS: CP437 2" "$A/run--check.out"' || tail -20 "$A/run--check.out"
run_pelidor "$A"
rc=$?
check "Pelidor exits 0" [ "$rc" -eq 0 ]
check "one packet for the uplink, and the own point's packet in its point directory" \
  same_list "outbound/00ea0001.out
outbound/00ea0237.pnt/00000003.out" "$(files_under "$A" outbound)"
check "the log names the via node for every routed message" \
  eval '[ "$(tr -d "\r" <"$A/board/PELIDOR.LOG" | grep -c " via 1:234/1$")" -eq 4 ]'
[ "$FAILED" -eq 0 ] || show_run "$A"
"$DUMP" "$A/outbound/00ea0001.out" >"$A/dump.out" 2>&1
check "pelidor-dump shows the uplink packet's password as ********" \
  grep -qx "  password      \*\*\*\*\*\*\*\*" "$A/dump.out"
check "no password in --check, the log, the transcript or pelidor-dump" \
  eval '! grep -lF "$PASSWORD" "$A/run--check.out" "$A/run.out" "$A/board/PELIDOR.LOG" "$A/dump.out"'
check "the uplink packet is from 1:234/567 to 1:234/1 and carries the password" \
  eval 'python3 "$TOOLS" packet "$A/outbound/00ea0001.out" | grep -x "header 1:234/567 -> 1:234/1" >/dev/null &&
        [ "$(head -c 34 "$A/outbound/00ea0001.out" | tail -c 8 | tr -d "\0")" = "$PASSWORD" ]'

# ------------------------------------------------------------------- binkd
echo "== binkd delivers the uplink's packet"
cp -p "$A/outbound/00ea0001.out" "$T/uplink.pkt"
cp -p "$A/outbound/00ea0237.pnt/00000003.out" "$T/point2.pkt"
mkdir -p "$T/na/inbound" "$T/na/insecure" "$T/nb/outbound" "$T/nb/inbound" "$T/nb/insecure" "$T/nb/temp" \
  || die "cannot lay out the mailers"
PORT=$(free_port) \
  || die "no free port"
cat >"$T/na/binkd.cfg" <<EOF
domain fidonet $A/outbound 1
address 1:234/567@fidonet 2:5020/999@fidonet
sysname "Leaf"
sysop "Sysop A"
location "Loopback"
nodeinfo 115200,TCP,BINKP
log $T/na/binkd.log
loglevel 6
bindaddr 127.0.0.1
inbound $T/na/inbound
inbound-nonsecure $T/na/insecure
node 1:234/1@fidonet 127.0.0.1:$PORT s3ssion
EOF
cat >"$T/nb/binkd.cfg" <<EOF
domain fidonet $T/nb/outbound 1
address 1:234/1@fidonet
sysname "Uplink"
sysop "Sysop B"
location "Loopback"
nodeinfo 115200,TCP,BINKP
log $T/nb/binkd.log
loglevel 6
listen 127.0.0.1:$PORT
pid-file $T/nb/binkd.pid
inbound $T/nb/inbound
inbound-nonsecure $T/nb/insecure
temp-inbound $T/nb/temp
node 1:234/567@fidonet 127.0.0.1:1 s3ssion
EOF
start_listening_binkd "$T/nb/binkd.cfg" "$T/nb/binkd.log" "$T/nb/stdout" "the uplink's binkd"
timeout 60 binkd -p -P 1:234/1@fidonet "$T/na/binkd.cfg" >"$T/na/stdout" 2>&1
rc=$?
stop_b
check "the leaf's poll ends with status 0" [ "$rc" -eq 0 ]
received=("$T"/nb/inbound/*)
check "the uplink received exactly the packet Pelidor wrote, in its protected inbound" \
  eval '[ "${#received[@]}" -eq 1 ] && cmp -s "$T/uplink.pkt" "${received[0]}" && [ -z "$(ls -A "$T/nb/insecure")" ]' \
  || { ls -l "$T/nb/inbound" "$T/nb/insecure"; grep -E "sent|rcvd|error|!" "$T/na/binkd.log" | tail; }

# ------------------------------------------------------- crashmail, uplink
echo "== crashmail on the uplink"
U=$T/uplink
uplink "$U" "$PASSWORD"
toss "$U" "${received[0]:-$T/uplink.pkt}"
rc=$?
check "crashmail tosses the packet (right password, CHECKPKTDEST)" \
  eval '[ "$rc" -eq 0 ] && [ -z "$(ls -A "$U/inbound")" ] && [ -z "$(ls -A "$U/bad")" ]' \
  || { cat "$U/crashmail.out"; tail -20 "$U/crashmail.log"; }
python3 "$TOOLS" records "$U"/netmail/*.msg $(find "$U/outbound"* -type f -name '*.[oOcChH]ut' | LC_ALL=C sort) \
  >"$U/records" 2>&1
# destination as a reader of each message sees it, and where it lies
arrived() {  # arrived <marker> <destination> <where: netmail | packet to <address>>
  python3 - "$U/records" "$1" "$2" "$3" <<'EOF'
import json, sys
records, marker, dest, where = sys.argv[1:]
found = []
for line in open(records, encoding="latin-1"):
    r = json.loads(line)
    if r["lines"][:1] != [marker]:
        continue
    place = "netmail" if r["file"].lower().endswith(".msg") else "packet to " + r["packet"].split(" -> ")[1]
    found.append((r["dest"], place, r["kludges"]))
ok = len(found) == 1 and found[0][0] == dest and found[0][1] == where
if not ok:
    print("     %s: %r" % (marker, found))
sys.exit(0 if ok else 1)
EOF
}
check "the message to another net goes on to 1:100/5" arrived "Marker 1: another net, through the uplink." 1:100/5.0 "packet to 1:100/5.0"
check "the message to zone 2 goes on to 2:5020/1" arrived "Marker 2: zone 2, from our AKA there." 2:5020/1.0 "packet to 2:5020/1.0"
# crashmail writes 2+ headers itself: its packet names the point.
check "the message to a point in zone 3 goes on to 3:633/2.4" arrived "Marker 3: a point in zone 3." 3:633/2.4 "packet to 3:633/2.4"
check "the message to the uplink is imported there" arrived "Marker 4: the uplink itself." 1:234/1.0 netmail
check "the 8-bit message goes on to 1:100/5 with its CHRS line" \
  eval 'arrived "Marker 5: café au lait, an 8-bit byte." 1:100/5.0 "packet to 1:100/5.0" &&
        grep -F "Marker 5" "$U/records" | grep -qF "\"CHRS: CP437 2\""'

echo "== crashmail on the uplink, with another password for the board"
W=$T/wrong
uplink "$W" "Wr0ngPw"
toss "$W" "$T/uplink.pkt"
check "crashmail refuses the packet: nothing imported or packed" \
  eval '[ -z "$(ls -A "$W/netmail")" ] && [ -z "$(find "$W/outbound"* -type f -name "*.?ut")" ]'
check "crashmail says the password is wrong" grep -qi "password" "$W/crashmail.log" \
  || tail -5 "$W/crashmail.log"

# ------------------------------------------------- crashmail at the point
echo "== crashmail at the board's own point, CHECKPKTDEST on"
P=$T/point2
point_system "$P"
toss "$P" "$T/point2.pkt"
check "a type-2 header cannot name the point: the packet is refused" \
  eval '[ -z "$(ls -A "$P/netmail")" ] && grep -qi "not to me\|not addressed" "$P/crashmail.log"' \
  || tail -5 "$P/crashmail.log"

B2=$T/b
write_board "$B2" "PKTTYPE 2+"
run_pelidor "$B2"
rc=$?
check "with PKTTYPE 2+ Pelidor exits 0 and writes the same two packets" \
  eval '[ "$rc" -eq 0 ] && [ "$(files_under "$B2" outbound | tr "\n" " ")" = "outbound/00ea0001.out outbound/00ea0237.pnt/00000003.out " ]'
P=$T/point2plus
point_system "$P"
toss "$P" "$B2/outbound/00ea0237.pnt/00000003.out"
check "a 2+ header names the point: the packet is tossed and the message imported" \
  eval '[ "$(ls "$P/netmail" | wc -l)" -ge 1 ] && [ -z "$(ls -A "$P/bad")" ] &&
        python3 "$TOOLS" records "$P"/netmail/*.msg | grep -qF "Marker 6: a point of our own node."' \
  || tail -5 "$P/crashmail.log"
"$DUMP" "$B2/outbound/00ea0237.pnt/00000003.out" >"$B2/dump.out" 2>&1
check "pelidor-dump reads the 2+ header with both points" \
  eval 'grep -qx "packet header, type 2+ (offset 0, 58 bytes)" "$B2/dump.out" &&
        grep -qx "  destination   1:234/567.3" "$B2/dump.out"'
U=$T/uplink2plus
uplink "$U" "$PASSWORD"
toss "$U" "$B2/outbound/00ea0001.out"
check "crashmail on the uplink tosses the 2+ packet as well" \
  eval '[ -z "$(ls -A "$U/inbound")" ] && [ -z "$(ls -A "$U/bad")" ] && [ "$(ls "$U/netmail" | wc -l)" -ge 1 ]' \
  || tail -5 "$U/crashmail.log"

# ------------------------------------------------ a board that is a point
echo "== a board that is a point, through its boss node, with a 2+ header"
# FSC-0048: the header's origin net is 0xFFFF and the real net lies beside
# it; crashmail at the boss must find the point, its password and itself.
C=$T/c
mkdir -p "$C/board" "$C/netmail" "$C/outbound" || die "cannot lay out $C"
printf '%s\r\n' \
  "MSGBASE $C/board/MESSAGES" "EXPLETIVE Rats!" "NETMAIL $C/netmail" "FLAVOR OUT" \
  "OUTBOUND $C/outbound" "ADDRESS 1:234/567.3" "AKA1 1:234/567.3" \
  "ROUTE1 * 1:234/567" "PKTPWD1 1:234/567 $PASSWORD" "PKTTYPE 2+" >"$C/board/PELIDOR.CFG"
python3 "$TOOLS" msgbase "$C/board/MESSAGES" \
  'POINT USER|ANN OTHER|from the point|TO: 1:100/5|Marker 7: from a point, through its boss.' \
  'POINT USER|BOSS SYSOP|to the boss|TO: 1:234/567|Marker 8: from a point to its boss.' \
  || die "cannot write the message file"
run_pelidor "$C"
rc=$?
check "the point board exits 0 and writes one packet, for its boss" \
  eval '[ "$rc" -eq 0 ] && [ "$(files_under "$C" outbound)" = "outbound/00ea0237.out" ]'
U=$T/boss
crashmail_system "$U" 1:234/567 \
  "AKA 1:234/567" \
  "NODE 1:234/567.3 \"\" \"$PASSWORD\"" \
  "NETMAIL \"NETMAIL\" 1:234/567 MSG \"$U/netmail\"" \
  "ROUTE \"*:*/*.*\" \"*:*/*.*\" 1:234/567"
toss "$U" "$C/outbound/00ea0237.out"
python3 "$TOOLS" records "$U"/netmail/*.msg $(find "$U/outbound"* -type f -name '*.[oOcChH]ut' | LC_ALL=C sort) \
  >"$U/records" 2>&1
check "crashmail at the boss takes the point's packet, password and all" \
  eval '[ -z "$(ls -A "$U/inbound")" ] && [ -z "$(ls -A "$U/bad")" ] && ! grep -q "^!" "$U/crashmail.log"' \
  || grep "^!" "$U/crashmail.log"
check "the message from the point goes on to 1:100/5" \
  arrived "Marker 7: from a point, through its boss." 1:100/5.0 "packet to 1:100/5.0"
check "the message to the boss is imported there" \
  arrived "Marker 8: from a point to its boss." 1:234/567.0 netmail

finish
