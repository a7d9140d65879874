#!/usr/bin/env bash
# A caller's netmail there and back with real peers. Board A is Pelidor's
# demo board with binkd as its mailer, whose protected inbound for node B is
# Pelidor's INBOUND. Node B runs binkd and crashmail, linked to A with a
# packet password and routing all its netmail through A.
#  1. A caller's message exported by Pelidor reaches crashmail's netmail area
#     on B through both binkds.
#  2. A reply written on B with crashwrite is tossed by crashmail, routed into
#     B's outbound with the link's password and carried by binkd into INBOUND.
#  3. pelidor --import posts it to the caller, private, with the sender's
#     address and the line the caller answers with; the packet is gone.
#     The same packet carried again is known as a dupe and not posted.
#  4. The next export sends nothing: the imported message is not mailed back.
#  5. The caller's answer, whose first line is the one the reply told him,
#     reaches crashmail's netmail area on B the same way as the first.
# Nothing here writes a packet by hand: every packet is made by Pelidor or by
# crashmail and moved by binkd.
#
# Usage: roundtrip_test.sh <pelidor binary> <msgform binary>
# Exit 77 (skipped) when binkd or crashmail cannot be had. Every tool's
# output is kept in the temporary directory and shown when a check fails;
# KEEP_FAILED=1 keeps that directory after a failed run.
set -u
shopt -s nullglob

[ $# -ge 2 ] || { echo "usage: $0 <pelidor> <msgform>"; exit 2; }
PELIDOR=$(readlink -f "$1")
MSGFORM=$(readlink -f "$2")
HERE=$(cd "$(dirname "$0")" && pwd)
TOOLS="$HERE/fido_tools.py"
PATH="$PATH:/usr/sbin:/sbin"
NAME=roundtrip_test
# shellcheck source=lib.sh
. "$HERE/lib.sh"
CLOCK='1992-01-15 10:30:00'

A_ADDR=1:234/567
B_ADDR=1:234/1
PKT_PASSWORD=TRIP42
SESSION_PASSWORD=s3ssion
CALLER="ALICE CALLER"

cleanup() {
  stop_b
  remove_test_dir
}
trap cleanup EXIT
trap 'exit 1' INT TERM

[ -x "$PELIDOR" ] || die "no program at $1"
[ -x "$MSGFORM" ] || die "no program at $2"
MAKE_DEMO=$(dirname "$PELIDOR")/make-demo-board
[ -x "$MAKE_DEMO" ] || die "no make-demo-board beside $PELIDOR"
command -v python3 >/dev/null || die "python3 is needed"
for tool in binkd:binkd crashmail:crashmail crashwrite:crashmail timeout:coreutils; do
  install_missing "${tool%%:*}" "${tool#*:}" || { echo "$NAME: SKIPPED: ${tool%%:*} is missing"; exit 77; }
done
RUN_CLOCKED=()
if install_missing faketime faketime; then
  RUN_CLOCKED=(faketime -f "$CLOCK")
fi

T=$(mktemp -d /tmp/pelidor-roundtrip.XXXXXX) || die "no temporary directory"
BOARD=$T/a/board
mkdir -p "$T/a/temp" "$T/a/insecure" \
         "$T/b/inbound" "$T/b/insecure" "$T/b/temp" "$T/b/outbound" \
         "$T/b/cm-temp" "$T/b/netmail" "$T/b/bad" "$T/b/written" \
  || die "cannot lay out $T"

# ------------------------------------------------------------------ board A
"$MAKE_DEMO" "$BOARD" >"$T/demo-make.out" 2>&1 || die "make-demo-board failed: $(cat "$T/demo-make.out")"
mkdir -p "$BOARD/inbound" "$BOARD/bad" || die "cannot make INBOUND and BADDIR"
# The import's keys beside the demo's, and the link to node B: its packets
# must carry the password, and Pelidor's packets to it carry it too.
printf '%s\r\n' \
  "INBOUND inbound" \
  "BADDIR bad" \
  "PKTPWD1 $B_ADDR $PKT_PASSWORD" >>"$BOARD/PELIDOR.CFG"

STEP=0
run_pelidor() {  # run_pelidor <name> [<option>...]: the run's exit status
  local name=$1; shift
  STEP=$((STEP + 1))
  cp "$BOARD/PELIDOR.LOG" "$T/$name.log-before" 2>/dev/null || : >"$T/$name.log-before"
  (cd "$BOARD" && timeout 60 "${RUN_CLOCKED[@]}" "$PELIDOR" "$@" </dev/null >"$T/$name.out" 2>&1)
  local rc=$?
  # The lines this run added to the log.
  tail -c +"$(($(stat -c %s "$T/$name.log-before") + 1))" "$BOARD/PELIDOR.LOG" | tr -d '\r' >"$T/$name.log"
  return $rc
}

# The caller writes to B: letter <n> posted into the board's message file as
# the board does for a caller, then the export run <run>, which must end 0
# with one export line, to B.
caller_writes_to_b() {  # caller_writes_to_b <n> <subject> <TO: line> <text> <what> <run>
  printf '%s\r\n' "$CALLER" "$2" "$3" "$4" "Alice" >"$T/letter$1.txt"
  timeout 60 "${RUN_CLOCKED[@]}" "$MSGFORM" "/LTR:$T/letter$1.txt" "/MSG:$BOARD/NETMAILM.DEF" /PRI /NET "/TO:SYSOP B" >"$T/msgform$1.out" 2>&1
  check "msgform posts $5" [ $? -eq 0 ] || show "$T/msgform$1.out"
  EXPORT_RUN=$6
  run_pelidor "$EXPORT_RUN"
  rc=$?
  check "the export exits 0 with one export line, to B" \
    eval '[ "$rc" -eq 0 ] && same_list "  From:  Alice Caller @ $A_ADDR To:  SYSOP B @ $B_ADDR" "$(grep "^  From:  " "$T/$EXPORT_RUN.log")"' \
    || show "$T/$EXPORT_RUN.out" "$T/$EXPORT_RUN.log"
}

# The demo board's own six messages go out first, as on any board that has
# been running; one of them has no TO: line (exit 2). Their packets are for
# other nodes and stay in the outbound: binkd A carries only B's.
run_pelidor demo
rc=$?
check "the demo board's messages are exported first (exit 2 for the one without TO:)" [ "$rc" -eq 2 ] \
  || show "$T/demo.out" "$T/demo.log"
outbound_files() {
  (cd "$BOARD" && find outbound outbound.* -type f | LC_ALL=C sort)
}
DEMO_OUTBOUND=$(outbound_files)

# ------------------------------------------------------------------ the mailers
PORT_A=$(free_port) || die "no free port"
PORT_B=$PORT_A
while [ "$PORT_B" = "$PORT_A" ]; do PORT_B=$(free_port) || die "no free port"; done

cat >"$T/a/binkd.cfg" <<EOF
domain fidonet $BOARD/outbound 1
address $A_ADDR@fidonet 2:250/1@fidonet
sysname "Board A"
sysop "Demo Sysop"
location "Loopback"
nodeinfo 115200,TCP,BINKP
log $T/a/binkd.log
loglevel 6
conlog 4
listen 127.0.0.1:$PORT_A
pid-file $T/a/binkd.pid
# Pelidor's INBOUND is the protected inbound: only a node that knows its
# session password delivers there; files arrive whole (temp-inbound).
inbound $BOARD/inbound
inbound-nonsecure $T/a/insecure
temp-inbound $T/a/temp
node $B_ADDR@fidonet 127.0.0.1:$PORT_B $SESSION_PASSWORD
EOF

write_binkd_b "$T/b" "$B_ADDR@fidonet" "$PORT_B" "$A_ADDR@fidonet 127.0.0.1:$PORT_A $SESSION_PASSWORD"

# crashmail on B tosses what binkd B received, imports netmail for B into
# its netmail area and routes everything else to A, packing it with the
# link's password into binkd B's outbound.
cat >"$T/b/crashmail.prefs" <<EOF
LOGFILE "$T/b/crashmail.log"
LOGLEVEL 6
INBOUND "$T/b/inbound"
TEMPDIR "$T/b/cm-temp"
CREATEPKTDIR "$T/b/cm-temp"
OUTBOUND "$T/b/outbound"
PACKETDIR "$T/b/outbound"
STATSFILE "$T/b/crashmail.stats"
AKA $B_ADDR
CHECKPKTDEST
NODE $A_ADDR "" $PKT_PASSWORD
ROUTE "*:*/*.*" $A_ADDR $B_ADDR
NETMAIL "NETMAIL" $B_ADDR MSG "$T/b/netmail"
AREA "BAD" $B_ADDR MSG "$T/b/bad"
EOF

run_crashmail() {  # run_crashmail <name> <argument>...
  local name=$1; shift
  timeout 60 crashmail SETTINGS "$T/b/crashmail.prefs" "$@" >"$T/b/$name.out" 2>&1
}

crashmail_problems() {  # lines of crashmail's log that mean trouble
  grep -E '^! |[Ee]rror|[Ff]ailed|[Bb]ad|not to me|lost|[Pp]assword' "$T/b/crashmail.log" |
    grep -vE 'Bad messages: +0 +Duplicate messages: +0$' || true
}

# One session: <caller> polls <called>, which listens meanwhile; both logs
# are kept whole in the temporary directory.
exchange() {  # exchange <name> <caller a|b> <called address>
  local name=$1 caller=$2 called=$3 listener
  listener=$([ "$caller" = a ] && echo b || echo a)
  start_listening_binkd "$T/$listener/binkd.cfg" "$T/$listener/binkd.log" "$T/$listener/$name.stdout" "node $listener"
  timeout 60 binkd -p -P "$called@fidonet" "$T/$caller/binkd.cfg" >"$T/$caller/$name.stdout" 2>&1
  local rc=$?
  stop_b
  return $rc
}

# ------------------------------------------------------------------ 1. out
echo "== 1. the caller's message reaches crashmail on node B"
caller_writes_to_b 1 "Question for B" "TO: $B_ADDR" "Marker out-1: does this reach node B?" \
  "the caller's message" export1
check "its packet for B is the only new file in the outbound" \
  same_list "$(printf '%s\n' "$DEMO_OUTBOUND" outbound/00ea0001.out | LC_ALL=C sort)" "$(outbound_files)"
check "the packet carries the link's password and the message" \
  has_message "$BOARD/outbound/00ea0001.out" -- packet_password=$PKT_PASSWORD \
    from="Alice Caller" to="Sysop B" orig=$A_ADDR.0 dest=$B_ADDR.0 "line=Marker out-1: does this reach node B?"
cp -p "$BOARD/outbound/00ea0001.out" "$T/b/written/out1.pkt" 2>/dev/null

exchange out1 a "$B_ADDR"
check "binkd A polls B and the session ends with status 0" [ $? -eq 0 ] || show "$T/a/out1.stdout" "$T/a/binkd.log"
check "the packet left A's outbound; the demo's packets for others stay" same_list "$DEMO_OUTBOUND" "$(outbound_files)"
received=("$T"/b/inbound/*)
check "node B received one packet in its protected inbound, byte for byte" \
  eval '[ ${#received[@]} -eq 1 ] && cmp -s "${received[0]}" "$T/b/written/out1.pkt" && [ -z "$(ls -A "$T/b/insecure")" ]' \
  || { ls -la "$T/b/inbound" "$T/b/insecure"; show "$T/b/binkd.log"; }

run_crashmail toss1 TOSS
rc=$?
check "crashmail tosses it without complaint" \
  eval '[ "$rc" -eq 0 ] && [ -z "$(ls -A "$T/b/inbound")" ] && [ -z "$(crashmail_problems)" ] && [ -z "$(ls -A "$T/b/bad")" ]' \
  || { crashmail_problems; show "$T/b/toss1.out"; }
check "B's netmail area holds the caller's message: from, to, subject, text" \
  has_message "$T"/b/netmail/*.msg -- from="Alice Caller" to="Sysop B" subject="$(printf "%-25s" "Question For B")" \
    orig=$A_ADDR.0 dest=$B_ADDR.0 "line=Marker out-1: does this reach node B?" line=Alice

# ------------------------------------------------------------------ 2. reply
echo "== 2. a reply written on B comes back into INBOUND"
mkdir -p "$T/b/written/reply"
printf '%s\n' "Hello Alice," "" "Marker back-1: yes, it reached node B." "" "Sysop B" >"$T/b/reply.txt"
(cd "$T/b" && timeout 60 crashwrite DIR "$T/b/written/reply" FROMNAME "Sysop B" FROMADDR "$B_ADDR" \
   TONAME "Alice Caller" TOADDR "$A_ADDR" SUBJECT "Your question" TEXT "$T/b/reply.txt" >"$T/b/crashwrite.out" 2>&1)
rc=$?
check "crashwrite writes the reply as a packet" \
  eval '[ "$rc" -eq 0 ] && [ "$(ls "$T/b/written/reply" | wc -l)" -eq 1 ]' || show "$T/b/crashwrite.out"

: >"$T/b/crashmail.log"
run_crashmail toss2 TOSSDIR "$T/b/written/reply" NOSECURITY
rc=$?
check "crashmail tosses the written reply without complaint" \
  eval '[ "$rc" -eq 0 ] && [ -z "$(crashmail_problems)" ] && [ -z "$(ls -A "$T/b/bad")" ]' \
  || { crashmail_problems; show "$T/b/toss2.out" "$T/b/crashmail.log"; }
b_outbound=("$T"/b/outbound/*.out)
check "it is routed to A: one packet in B's outbound, with the link's password" \
  eval '[ ${#b_outbound[@]} -eq 1 ] &&
        has_message "${b_outbound[0]}" -- packet_password=$PKT_PASSWORD from="Sysop B" to="Alice Caller" \
          subject="Your question" orig=$B_ADDR.0 dest=$A_ADDR.0 "line=Marker back-1: yes, it reached node B."' \
  || { find "$T/b/outbound" -type f; show "$T/b/crashmail.log"; }
[ ${#b_outbound[@]} -eq 1 ] && cp -p "${b_outbound[0]}" "$T/b/written/back1.pkt"

exchange back1 b "$A_ADDR"
check "binkd B polls A and the session ends with status 0" [ $? -eq 0 ] || show "$T/b/back1.stdout" "$T/b/binkd.log"
inbound=("$BOARD"/inbound/*)
check "INBOUND holds the reply's packet byte for byte, nothing arrived unprotected" \
  eval '[ ${#inbound[@]} -eq 1 ] && [[ "${inbound[0]}" == *.pkt ]] && cmp -s "${inbound[0]}" "$T/b/written/back1.pkt" &&
        [ -z "$(ls -A "$T/a/insecure")" ] && [ -z "$(find "$T/b/outbound" -type f -name "*.out")" ]' \
  || { ls -la "$BOARD/inbound" "$T/a/insecure"; show "$T/a/binkd.log"; }
PACKET_NAME=$(basename "${inbound[0]:-none}")

# ------------------------------------------------------------------ 3. import
echo "== 3. pelidor --import posts the reply to the caller"
python3 "$TOOLS" board "$BOARD/NETMAILM.DEF" >"$T/board-before.json" || die "cannot read the message file"
# What the import will do, said first and changing nothing.
tree() { (cd "$BOARD" && find . -type f -printf '%p %s %T@\n' | LC_ALL=C sort; cat NETMAILM.DEF | md5sum); }
tree >"$T/tree-before-check"
run_pelidor import-check --import --check
rc=$?
NEXT_NUMBER=$(($(python3 -c 'import json,sys; print(json.loads(open(sys.argv[1]).readline())["last_number"])' "$T/board-before.json") + 1))
check "--import --check exits 0, says it would post the reply as the next number and changes nothing" \
  eval '[ "$rc" -eq 0 ] && tree | cmp -s - "$T/tree-before-check" &&
        same_list "Pelidor would post the message from Sysop B @ $B_ADDR to $CALLER as #$NEXT_NUMBER ($PACKET_NAME)" \
          "$(grep "^Pelidor would" "$T/import-check.out")"' \
  || show "$T/import-check.out"
run_pelidor import --import
rc=$?
check "the import exits 0" [ "$rc" -eq 0 ] || show "$T/import.out" "$T/import.log"
check "the packet is gone from INBOUND and nothing is in BADDIR" \
  eval '[ -z "$(ls -A "$BOARD/inbound")" ] && [ -z "$(ls -A "$BOARD/bad")" ]' \
  || ls -la "$BOARD/inbound" "$BOARD/bad"
python3 "$TOOLS" board "$BOARD/NETMAILM.DEF" >"$T/board-import.json" 2>&1
check "the board sees one more message, numbered next, in 1-8 and below 75-81" \
  python3 - "$T/board-before.json" "$T/board-import.json" <<'PY'
import json, sys
before = [json.loads(l) for l in open(sys.argv[1])]
after = [json.loads(l) for l in open(sys.argv[2])]
new = after[-1]
# The messages there before are as they were; the new one follows them.
ok = len(after) == len(before) + 1 and after[1:-1] == before[1:] \
    and new["number"] == before[0]["last_number"] + 1 == after[0]["last_number"] \
    and new["record"] == before[0]["next_free"] and after[0]["next_free"] == new["record"] + new["blocks"]
if not ok:
    print("     before: %s\n     after:  %s" % (before[0], after[0]))
    print("     new:    %s" % new)
sys.exit(0 if ok else 1)
PY
REPLY_NUMBER=$(python3 -c 'import json,sys; print(json.loads(open(sys.argv[1]).readlines()[-1])["number"])' "$T/board-import.json" 2>/dev/null)
python3 "$TOOLS" records "$T/b/written/back1.pkt" >"$T/back1.json" 2>&1
check "the reply is a private message to the caller, from B's sysop, with the reply hint" \
  python3 - "$T/board-import.json" "$CALLER" "$B_ADDR" "$T/back1.json" <<'PY'
import json, sys, time
new = json.loads(open(sys.argv[1]).readlines()[-1])
caller, b = sys.argv[2], sys.argv[3]
# The date and time crashwrite gave the reply, as the board keeps them.
sent = time.strptime(json.loads(open(sys.argv[4]).readline())["date"], "%d %b %y  %H:%M:%S")
want = {"date": time.strftime("%m-%d-%y", sent), "time": time.strftime("%H:%M.%S", sent),
        "status": "*", "to": caller, "from": "SYSOP B", "subject": "YOUR QUESTION",
        "protection": "^READ^", "active": True,
        "lines": ["FROM: %s Sysop B" % b,
                  "Reply: make the first line of your message   TO: %s" % b,
                  "", "Hello Alice,", "", "Marker back-1: yes, it reached node B.", "", "Sysop B"]}
bad = ["%s: expected %r, got %r" % (k, v, new.get(k)) for k, v in want.items() if new.get(k) != v]
for line in bad:
    print("     " + line)
sys.exit(1 if bad else 0)
PY
check "the log has the reply's line, naming the packet" \
  same_list "  From:  Sysop B @ $B_ADDR To:  $CALLER @ $A_ADDR (#$REPLY_NUMBER, $PACKET_NAME)" "$(grep "^  From:  " "$T/import.log")"
[ "$FAILED" -eq 0 ] || show "$T/import.out" "$T/import.log" "$T/board-import.json"

echo "== 3b. binkd delivers the same packet again: a dupe, not posted twice"
# As after a session broken before binkd B saw it taken: the same packet
# waits in B's outbound once more and binkd carries it again.
cp -p "$T/b/written/back1.pkt" "$T/b/outbound/00ea0237.out"
exchange again b "$A_ADDR"
again=("$BOARD"/inbound/*)
check "binkd delivers it into INBOUND again" \
  eval '[ ${#again[@]} -eq 1 ] && cmp -s "${again[0]}" "$T/b/written/back1.pkt"' || show "$T/b/again.stdout" "$T/a/binkd.log"
AGAIN_NAME=$(basename "${again[0]:-none}")
REPLY_MSGID=$(python3 -c 'import json,sys; print(json.loads(open(sys.argv[1]).readline())["msgid"])' "$T/back1.json" 2>/dev/null)
cp "$BOARD/NETMAILM.DEF" "$T/board-before-dupe"
run_pelidor import-again --import
rc=$?
check "the import exits 0, logs the dupe and removes the packet" \
  eval '[ "$rc" -eq 0 ] && [ -z "$(ls -A "$BOARD/inbound")" ] && [ -z "$(ls -A "$BOARD/bad")" ] &&
        same_list "* Pelidor dupe from $B_ADDR (MSGID $REPLY_MSGID) in $AGAIN_NAME, not posted" "$(grep -E "^(\*|  From:) " "$T/import-again.log")"' \
  || show "$T/import-again.out" "$T/import-again.log"
check "the message file is unchanged byte for byte" cmp "$T/board-before-dupe" "$BOARD/NETMAILM.DEF"

# ------------------------------------------------------------------ 4. not back
echo "== 4. the next export sends nothing"
cp "$BOARD/NETMAILM.DEF" "$T/board-after-import"
run_pelidor export2
rc=$?
check "the export exits 0 with no export line and no problem line" \
  eval '[ "$rc" -eq 0 ] && ! grep -qE "^  From:  |^\* " "$T/export2.log"' || show "$T/export2.out" "$T/export2.log"
check "nothing new in the outbound or the netmail directory" \
  eval 'same_list "$DEMO_OUTBOUND" "$(outbound_files)" && same_list "" "$(ls -A "$BOARD/netmail")"'
python3 "$TOOLS" board "$BOARD/NETMAILM.DEF" >"$T/board-export2.json" 2>&1
# The import wrote the reply already marked as exported: the export finds
# nothing to do and writes nothing.
check "the message file is unchanged byte for byte" cmp "$T/board-after-import" "$BOARD/NETMAILM.DEF"

# ------------------------------------------------------------------ 5. answer
echo "== 5. the caller answers with the reply's TO: line"
HINT_TO=$(python3 -c '
import json, sys
line = json.loads(open(sys.argv[1]).readlines()[-1])["lines"][1]
print(line.split("   ", 1)[1])' "$T/board-import.json" 2>/dev/null)
check "the reply hint gives the line to begin with" same_list "TO: $B_ADDR" "$HINT_TO"
caller_writes_to_b 2 "Thanks" "$HINT_TO" "Marker out-2: thank you for the answer." \
  "the caller's answer" export3

exchange out2 a "$B_ADDR"
rc=$?
check "binkd A polls B again with status 0, and the packet left A" \
  eval '[ "$rc" -eq 0 ] && same_list "$DEMO_OUTBOUND" "$(outbound_files)"' || show "$T/a/out2.stdout" "$T/a/binkd.log"
: >"$T/b/crashmail.log"
run_crashmail toss3 TOSS
rc=$?
check "crashmail tosses it without complaint" \
  eval '[ "$rc" -eq 0 ] && [ -z "$(ls -A "$T/b/inbound")" ] && [ -z "$(crashmail_problems)" ] && [ -z "$(ls -A "$T/b/bad")" ]' \
  || { crashmail_problems; show "$T/b/toss3.out"; }
check "B's netmail area holds the answer: from, to, subject, text" \
  has_message "$T"/b/netmail/*.msg -- from="Alice Caller" to="Sysop B" subject="$(printf "%-25s" "Thanks")" \
    orig=$A_ADDR.0 dest=$B_ADDR.0 "line=Marker out-2: thank you for the answer."
check "and still the first message, once" \
  has_message "$T"/b/netmail/*.msg -- "line=Marker out-1: does this reach node B?"

finish
