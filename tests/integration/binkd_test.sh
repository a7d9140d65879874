#!/usr/bin/env bash
# Delivery through a real FidoNet mailer. Pelidor exports into the outbound of
# binkd node A (its own address); node A polls node B once over the loopback
# address, and B must receive exactly the bytes Pelidor wrote: for a node in
# the own zone (two messages, so one appended packet), a node in another zone
# and a point of the own node, with the zone and point directories made by
# binkd itself in lower case. A second run holds binkd's own lower-case busy
# flags and expects the stored-message fallback. Last, the demo board of
# make-demo-board is run and a third node sends its point packet, from the
# point directory the demo board made, to node B.
#
# Usage: binkd_test.sh <pelidor binary> [<msgform binary>]
set -u

[ $# -ge 1 ] || { echo "usage: $0 <pelidor> [<msgform>]"; exit 2; }
PELIDOR=$(readlink -f "$1")
HERE=$(cd "$(dirname "$0")" && pwd)
TOOLS="$HERE/fido_tools.py"
PATH="$PATH:/usr/sbin:/sbin"
NAME=binkd_test
# shellcheck source=lib.sh
. "$HERE/lib.sh"
CLOCK='1992-01-15 10:30:00'


cleanup() {
  stop_b
  [ -n "${T:-}" ] && rm -rf "$T"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

[ -x "$PELIDOR" ] || die "no program at $1"
command -v python3 >/dev/null || die "python3 is needed"

install_missing binkd binkd || die "binkd is missing and could not be installed"
install_missing timeout coreutils || die "timeout is missing"
# A fixed clock keeps the run reproducible; without faketime the run is plain.
RUN_CLOCKED=()
if install_missing faketime faketime; then
  RUN_CLOCKED=(faketime -f "$CLOCK")
fi

T=$(mktemp -d /tmp/pelidor-binkd.XXXXXX) || die "no temporary directory"
mkdir -p "$T/board" "$T/netmail" "$T/outbound" "$T/written" \
         "$T/a/inbound" "$T/a/insecure" \
         "$T/b/outbound" "$T/b/inbound" "$T/b/insecure" "$T/b/temp" \
  || die "cannot lay out $T"

PORT=$(free_port) \
  || die "no free port"

# Node A: Pelidor's address and outbound. Every node it knows is reached at
# node B's loopback port, so no call can leave the machine.
cat >"$T/a/binkd.cfg" <<EOF
domain fidonet $T/outbound 1
address 1:234/567@fidonet 2:5020/999@fidonet
sysname "Node A"
sysop "Sysop A"
location "Loopback"
nodeinfo 115200,TCP,BINKP
log $T/a/binkd.log
loglevel 6
conlog 4
bindaddr 127.0.0.1
# One call at a time: node B answers for all three addresses, and parallel
# sessions to it would turn each other away as busy.
maxclients 1
inbound $T/a/inbound
inbound-nonsecure $T/a/insecure
node 1:234/1@fidonet 127.0.0.1:$PORT s3cret
node 2:5020/1@fidonet 127.0.0.1:$PORT s3cret
node 1:234/567.3@fidonet 127.0.0.1:$PORT s3cret
EOF

# Node B: every destination of the test, as AKAs of one node (1:234/567.2 is
# the point of the demo board).
write_binkd_b "$T/b" "1:234/1@fidonet 2:5020/1@fidonet 1:234/567.3@fidonet 1:234/567.2@fidonet" "$PORT" \
  "1:234/567@fidonet 127.0.0.1:1 s3cret"

# Let binkd make the zone and point directories, as it does on a real system
# when it first queues something there; then drop the polls it queued.
timeout 20 binkd -n -P 2:5020/1 -P 1:234/567.3 "$T/a/binkd.cfg" >"$T/a/setup.out" 2>&1
[ -d "$T/outbound.002" ] || die "binkd made no outbound.002: $(tail -3 "$T/a/setup.out")"
[ -d "$T/outbound/00ea0237.pnt" ] || die "binkd made no outbound/00ea0237.pnt"
find "$T/outbound" "$T/outbound.002" -type f -name '*.?lo' -delete

# PELIDOR.CFG names the outbound in DOS upper case; the directory on disk is
# binkd's lower-case one.
write_config() {
  printf '%s\r\n' \
    "SYSOP Test Sysop" \
    "MSGBASE $T/board/MESSAGES" \
    "ELVISMODE 0" \
    "EXPLETIVE Rats!" \
    "KILLSENT 0" \
    "NETMAIL $T/netmail" \
    "ADDRESS 1:234/567" \
    "FLAVOR OUT" \
    "OUTBOUND $T/OUTBOUND" \
    "AKA1 2:5020/999" \
    "INTL 0" >"$T/board/PELIDOR.CFG"
}

run_pelidor() {  # run_pelidor <transcript>
  (cd "$T/board" && timeout 60 "${RUN_CLOCKED[@]}" "$PELIDOR" </dev/null >"$1" 2>&1)
}

show_run() {  # on failure: what the program said and logged
  echo "--- program output ($1)"; cat "$1" 2>/dev/null | tail -40
  echo "--- PELIDOR.LOG"; cat -v "$T/board/PELIDOR.LOG" 2>/dev/null | tail -20
}

outbound_files() {
  (cd "$T" && find outbound outbound.002 -type f | LC_ALL=C sort)
}

contains() {  # contains <file> <fixed text>
  grep -qF -- "$2" "$1"
}

count_lines() {  # count_lines <file> <fixed text> <expected count>
  [ "$(grep -cF -- "$2" "$1")" -eq "$3" ]
}

# ---------------------------------------------------------------- delivery
echo "== export to packets, delivery by binkd"
write_config
python3 "$TOOLS" msgbase "$T/board/MESSAGES" \
  'JOHN SMITH|SYSOP B|First to node one|TO: 1:234/1|Marker one-A: own zone, first message.' \
  'MARY JONES|SYSOP B|To another zone|TO: 2:5020/1|Marker two-A: another zone.' \
  'PAUL POINT|POINT THREE|To our own point|TO: 1:234/567.3|Marker three-A: a point of the own node.' \
  'JOHN SMITH|SYSOP B|Second to node one|TO: 1:234/1|Marker one-B: appended to the same packet.' \
  || die "cannot write the message file"

run_pelidor "$T/run1.out"
rc=$?
check "first run exits 0" [ "$rc" -eq 0 ]

expected="outbound.002/139c0001.out
outbound/00ea0001.out
outbound/00ea0237.pnt/00000003.out"
check "exactly the three packets in the outbound, no busy flag left" \
  same_list "$expected" "$(outbound_files)"
check "nothing in the netmail directory" same_list "" "$(ls -A "$T/netmail")"
check "four packet export lines, no problem line" \
  eval 'count_lines "$T/board/PELIDOR.LOG" "  From:  " 4 && ! contains "$T/board/PELIDOR.LOG" "problem?"'
[ "$FAILED" -eq 0 ] || show_run "$T/run1.out"

# What a mailer-independent reader makes of each packet.
declare -A PACKET_SUMMARY
for f in outbound/00ea0001.out outbound.002/139c0001.out outbound/00ea0237.pnt/00000003.out; do
  [ -f "$T/$f" ] || continue
  cp -p "$T/$f" "$T/written/$(basename "$f")"
  PACKET_SUMMARY[$f]=$(python3 "$TOOLS" packet "$T/$f" 2>&1) || \
    { check "$f is a well-formed type-2 packet" false; echo "${PACKET_SUMMARY[$f]}"; }
done
summary_has() {  # summary_has <packet> <fixed text>...
  local p=$1 s; shift
  for s in "$@"; do
    grep -qF -- "$s" <<<"${PACKET_SUMMARY[$p]:-}" || { echo "     $p lacks: $s"; return 1; }
  done
}
check "own-zone packet: 1:234/567 -> 1:234/1, two messages in order" \
  eval 'summary_has outbound/00ea0001.out "header 1:234/567 -> 1:234/1" "msg 234/567 -> 234/1" &&
        [ "$(grep -c "^msg " <<<"${PACKET_SUMMARY[outbound/00ea0001.out]}")" -eq 2 ] &&
        grep -A4 "^msg " <<<"${PACKET_SUMMARY[outbound/00ea0001.out]}" | grep -o "Marker one-[AB]" | tr "\n" " " | grep -qx "Marker one-A Marker one-B "'
check "other-zone packet: 2:5020/999 -> 2:5020/1" \
  summary_has outbound.002/139c0001.out "header 2:5020/999 -> 2:5020/1" "msg 5020/999 -> 5020/1" "Marker two-A"
check "point packet: 1:234/567 -> 1:234/567, TOPT 3" \
  summary_has outbound/00ea0237.pnt/00000003.out "header 1:234/567 -> 1:234/567" "msg 234/567 -> 234/567" \
    '\x01TOPT 3\r' "Marker three-A"

# Node B listens; node A polls it once.
start_listening_binkd "$T/b/binkd.cfg" "$T/b/binkd.log" "$T/b/stdout" "node B"
if command -v ss >/dev/null; then
  check "node B listens on 127.0.0.1 only" \
    eval '[ -n "$(ss -ltnH "sport = :$PORT")" ] && ! ss -ltnH "sport = :$PORT" | awk "{print \$4}" | grep -qv "^127\.0\.0\.1:"'
fi

timeout 60 binkd -p -P 1:234/1@fidonet "$T/a/binkd.cfg" >"$T/a/stdout" 2>&1
rc=$?
check "node A's poll ends by itself with status 0" [ "$rc" -eq 0 ]
stop_b

received=$(ls -A "$T/b/inbound")
check "node B received three files in its protected inbound, none unprotected" \
  eval '[ "$(ls -A "$T/b/inbound" | wc -l)" -eq 3 ] && [ -z "$(ls -A "$T/b/insecure")" ]'
echo "     node B's inbound: $(echo $received)"

# binkd renames netmail packets in transit (NNNNNNNN.OUT -> <unique>.pkt), so
# each written packet must equal exactly one received file, byte for byte.
matches_one() {  # matches_one <written copy>
  local r n=0
  for r in "$T"/b/inbound/*; do
    [ -f "$r" ] && cmp -s "$1" "$r" && n=$((n + 1))
  done
  [ "$n" -eq 1 ]
}
for w in 00ea0001.out 139c0001.out 00000003.out; do
  check "node B holds $w byte for byte" matches_one "$T/written/$w"
done

# binkd must have taken each file for the intended address.
sent_as() {  # sent_as <path under T> <address>
  grep -F "sent: $T/$1 (" "$T/a/binkd.log" | grep -qF "$2@fidonet)"
}
check "binkd sent 00ea0001.out as mail for 1:234/1" sent_as outbound/00ea0001.out 1:234/1
check "binkd sent 139c0001.out as mail for 2:5020/1" sent_as outbound.002/139c0001.out 2:5020/1
check "binkd sent 00000003.out as mail for 1:234/567.3" sent_as outbound/00ea0237.pnt/00000003.out 1:234/567.3
[ "$FAILED" -eq 0 ] || { echo "--- node A log"; grep -E 'sent:|call|error|busy|!' "$T/a/binkd.log" | tail -20; }

# ----------------------------------------------------------------- busy flags
echo "== binkd's busy flags: fallback to the netmail directory"
# The flags binkd itself created during the session, relative to $T: one for
# each address node B presents, the demo's point 1:234/567.2 included.
mapfile -t FLAGS < <(sed -n "s|.*created $T/\\(.*\\.bsy\\)\$|\\1|p" "$T/a/binkd.log" | LC_ALL=C sort -u)
echo "     binkd's busy flags: ${FLAGS[*]:-none}"
check "binkd names its busy flags in lower case" \
  same_list "outbound.002/139c0001.bsy outbound/00ea0001.bsy outbound/00ea0237.pnt/00000002.bsy outbound/00ea0237.pnt/00000003.bsy" "${FLAGS[*]:-}"

for f in outbound/00ea0001.bsy outbound/00ea0237.pnt/00000003.bsy; do
  echo "binkd $$" >"$T/$f"
  touch -d '2001-02-03 04:05:06' "$T/$f"
done
stat -c '%n %s %Y' "$T/outbound/00ea0001.bsy" "$T/outbound/00ea0237.pnt/00000003.bsy" >"$T/flags.before"

python3 "$TOOLS" msgbase "$T/board/MESSAGES" \
  'JOHN SMITH|SYSOP B|Busy node|TO: 1:234/1|Marker one-C: node one is busy.' \
  'PAUL POINT|POINT THREE|Busy point|TO: 1:234/567.3|Marker three-B: the point is busy.' \
  'MARY JONES|SYSOP B|Not busy|TO: 2:5020/1|Marker two-B: zone two is free.' \
  || die "cannot write the second message file"
: >"$T/board/PELIDOR.LOG"

run_pelidor "$T/run2.out"
rc=$?
check "second run exits 0" [ "$rc" -eq 0 ]
check "no packet beside a busy flag; the free node gets its packet; only the two flags remain" \
  same_list "outbound.002/139c0001.out
outbound/00ea0001.bsy
outbound/00ea0237.pnt/00000003.bsy" "$(outbound_files)"
check "the busy flags are untouched" \
  eval 'stat -c "%n %s %Y" "$T/outbound/00ea0001.bsy" "$T/outbound/00ea0237.pnt/00000003.bsy" | cmp -s - "$T/flags.before" &&
        grep -qx "binkd $$" "$T/outbound/00ea0001.bsy" && grep -qx "binkd $$" "$T/outbound/00ea0237.pnt/00000003.bsy"'
check "two stored messages, 2.msg and 3.msg" same_list "2.msg 3.msg" "$(ls "$T/netmail" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')"
stored_has() {  # stored_has <file> <fixed text>...
  local s out; out=$(python3 "$TOOLS" storedmsg "$T/netmail/$1" 2>&1) || { echo "     $out"; return 1; }
  shift
  for s in "$@"; do grep -qF -- "$s" <<<"$out" || { echo "     $out"; return 1; }; done
}
check "2.msg is the message to the busy node 1:234/1" stored_has 2.msg "dest=1:234/1.0 orig=1:234/567.0" "Marker one-C"
check "3.msg is the message to the busy point 1:234/567.3" stored_has 3.msg "dest=1:234/567.3 orig=1:234/567.0" "Marker three-B"
check "the free node's packet holds its message" \
  eval 'python3 "$TOOLS" packet "$T/outbound.002/139c0001.out" | grep -qF "Marker two-B"'
check "the log has two busy-flag lines, each followed by a stored-message export line" \
  eval 'count_lines "$T/board/PELIDOR.LOG" "* Pelidor detected a Binkley .BSY flag and wrote to Netmail area instead" 2 &&
        [ "$(grep -A1 -F "* Pelidor detected a Binkley .BSY flag" "$T/board/PELIDOR.LOG" | grep -c "^  From:  .*\.MSG)")" -eq 2 ]'
[ "$FAILED" -eq 0 ] || show_run "$T/run2.out"

# ----------------------------------------------------------------- demo board
echo "== the demo board's point packet, delivered by binkd"
MAKE_DEMO=$(dirname "$PELIDOR")/make-demo-board
[ -x "$MAKE_DEMO" ] || die "no make-demo-board beside $PELIDOR"
"$MAKE_DEMO" "$T/demo" >"$T/demo-make.out" 2>&1 || die "make-demo-board failed: $(cat "$T/demo-make.out")"
(cd "$T/demo" && timeout 60 "${RUN_CLOCKED[@]}" "$PELIDOR" </dev/null >"$T/demo-run.out" 2>&1)
rc=$?
# The demo holds a message without a TO: line: it is reported (exit 2).
check "the demo board's run exits 2" [ "$rc" -eq 2 ]
DEMO_POINT=outbound/00ea0237.pnt/00000002.out
check "the demo's point packet is in its lower-case point directory" [ -f "$T/demo/$DEMO_POINT" ]
cp -p "$T/demo/$DEMO_POINT" "$T/written/demo-00000002.out" 2>/dev/null

# Node C: the demo board's address, its outbound, and the point at node B.
mkdir -p "$T/c/inbound" "$T/c/insecure"
cat >"$T/c/binkd.cfg" <<EOF
domain fidonet $T/demo/outbound 1
address 1:234/567@fidonet 2:250/1@fidonet
sysname "Demo board"
sysop "Demo Sysop"
location "Loopback"
nodeinfo 115200,TCP,BINKP
log $T/c/binkd.log
loglevel 6
conlog 4
bindaddr 127.0.0.1
inbound $T/c/inbound
inbound-nonsecure $T/c/insecure
node 1:234/567.2@fidonet 127.0.0.1:$PORT s3cret
EOF
: >"$T/b/binkd.log"
start_listening_binkd "$T/b/binkd.cfg" "$T/b/binkd.log" "$T/b/stdout2" "node B (again)"
timeout 60 binkd -p -P 1:234/567.2@fidonet "$T/c/binkd.cfg" >"$T/c/stdout" 2>&1
rc=$?
stop_b
check "the demo board's poll ends by itself with status 0" [ "$rc" -eq 0 ]
check "binkd sent the demo's 00000002.out as mail for 1:234/567.2" \
  eval 'grep -F "sent: $T/demo/$DEMO_POINT (" "$T/c/binkd.log" | grep -qF "1:234/567.2@fidonet)"'
check "node B holds the demo's point packet byte for byte" matches_one "$T/written/demo-00000002.out"
[ "$FAILED" -eq 0 ] || { echo "--- demo node log"; grep -E 'sent:|call|error|busy|!' "$T/c/binkd.log" | tail -20; }

finish
