#!/usr/bin/env bash
# The board beside a real tosser: crashmail is the board's tosser, and its
# netmail area is one directory that is at once Pelidor's NETMAIL (where the
# board's own mail goes out as Local stored messages) and Pelidor's MSGIN
# (where the tosser leaves the netmail that came in).
#  1. A caller's message exported by Pelidor: a Local n.msg in the directory.
#  2. A packet written with crashwrite holds netmail for the board and for
#     another node; crashmail (node two on its netmail area's IMPORT line) tosses both into the same directory.
#  3. pelidor --import posts exactly the board's message, with the sender's
#     FROM line and the reply hint, and sets its Received bit; every other
#     byte of the directory is as it was.
#  4. pelidor --import again posts nothing and changes nothing.
#  5. crashmail SCAN packs Pelidor's Local message once and neither of the
#     tossed ones; a second SCAN packs nothing.
# Every packet is made by crashwrite or crashmail, every stored message by
# Pelidor or crashmail.
#
# Usage: msgin_tosser_test.sh <pelidor binary> [<msgform binary>]
# Exit 77 (skipped) when crashmail cannot be had. Every tool's output is kept
# in the temporary directory and shown when a check fails; KEEP_FAILED=1
# keeps that directory after a failed run.
set -u
shopt -s nullglob

[ $# -ge 1 ] || { echo "usage: $0 <pelidor> [<msgform>]"; exit 2; }
PELIDOR=$(readlink -f "$1")
HERE=$(cd "$(dirname "$0")" && pwd)
TOOLS="$HERE/fido_tools.py"
NAME=msgin_tosser_test
# shellcheck source=lib.sh
. "$HERE/lib.sh"
CLOCK='1992-01-15 10:30:00'

BOARD_ADDR=1:234/567
SENDER_ADDR=1:234/1
OTHER_ADDR=1:234/2

cleanup() {
  remove_test_dir
}
trap cleanup EXIT
trap 'exit 1' INT TERM

[ -x "$PELIDOR" ] || die "no program at $1"
command -v python3 >/dev/null || die "python3 is needed"
for tool in crashmail:crashmail crashwrite:crashmail timeout:coreutils; do
  install_missing "${tool%%:*}" "${tool#*:}" || { echo "$NAME: SKIPPED: ${tool%%:*} is missing"; exit 77; }
done
RUN_CLOCKED=()
if install_missing faketime faketime; then
  RUN_CLOCKED=(faketime -f "$CLOCK")
fi

T=$(mktemp -d /tmp/pelidor-msgin.XXXXXX) || die "no temporary directory"
BOARD=$T/board
NETDIR=$T/netmail
CM=$T/crashmail
mkdir -p "$BOARD" "$NETDIR" "$T/outbound" "$T/written" \
         "$CM/inbound" "$CM/outbound" "$CM/temp" "$CM/bad" \
  || die "cannot lay out $T"

# ------------------------------------------------------------------ the board
# One caller's message for another node waits in the message file. NETMAIL
# and MSGIN name the tosser's netmail area.
printf '%s\r\n' \
  "SYSOP Sysop Pelidor" \
  "MSGBASE $BOARD/MESSAGES" \
  "ELVISMODE 0" \
  "KILLSENT 0" \
  "NETMAIL $NETDIR" \
  "MSGIN $NETDIR" \
  "ADDRESS $BOARD_ADDR" \
  "FLAVOR MSG" \
  "OUTBOUND $T/outbound" \
  "INTL 1" >"$BOARD/PELIDOR.CFG"
python3 "$TOOLS" msgbase "$BOARD/MESSAGES" \
  "ALICE CALLER|SYSOP B|question for b|TO: $SENDER_ADDR|Marker out: a caller asks node one." \
  || die "cannot write the message file"

run_pelidor() {  # run_pelidor <name> [<option>...]: the run's exit status
  local name=$1; shift
  cp "$BOARD/PELIDOR.LOG" "$T/$name.log-before" 2>/dev/null || : >"$T/$name.log-before"
  (cd "$BOARD" && timeout 60 "${RUN_CLOCKED[@]}" "$PELIDOR" "$@" </dev/null >"$T/$name.out" 2>&1)
  local rc=$?
  # The lines this run added to the log.
  tail -c +"$(($(stat -c %s "$T/$name.log-before") + 1))" "$BOARD/PELIDOR.LOG" | tr -d '\r' >"$T/$name.log"
  return $rc
}

# ------------------------------------------------------------------ crashmail
# The board's tosser: its address is the board's. Netmail for node two is
# imported into the netmail area too (its IMPORT line), as Pelidor's own
# mail must be left there by a tosser that keeps it for another; everything
# else it packs, each destination called directly. (NOROUTE would import
# Pelidor's Local message again at the scan instead of packing it.)
cat >"$CM/crashmail.prefs" <<EOF
LOGFILE "$CM/crashmail.log"
LOGLEVEL 6
INBOUND "$CM/inbound"
TEMPDIR "$CM/temp"
CREATEPKTDIR "$CM/temp"
OUTBOUND "$CM/outbound"
PACKETDIR "$CM/outbound"
STATSFILE "$CM/crashmail.stats"
AKA $BOARD_ADDR
ROUTE "*:*/*.*" "*:*/*.*" $BOARD_ADDR
NETMAIL "NETMAIL" $BOARD_ADDR MSG "$NETDIR"
IMPORT $OTHER_ADDR
AREA "BAD" $BOARD_ADDR MSG "$CM/bad"
EOF

run_crashmail() {  # run_crashmail <name> <argument>...
  local name=$1; shift
  timeout 60 crashmail SETTINGS "$CM/crashmail.prefs" "$@" >"$CM/$name.out" 2>&1
}

crashmail_problems() {  # lines of crashmail's log that mean trouble
  grep -E '^! |[Ee]rror|[Ff]ailed|[Bb]ad|not to me|lost' "$CM/crashmail.log" |
    grep -vE 'Bad messages: +0 +Duplicate messages: +0$' || true
}

netdir_list() {  # the names in the netmail area, in number order
  ls -A "$NETDIR" | LC_ALL=C sort -n | tr '\n' ' ' | sed 's/ $//'
}

# ------------------------------------------------------------------ 1. export
echo "== 1. the caller's message goes out as a Local stored message"
run_pelidor export
rc=$?
check "the export exits 0 with one export line" \
  eval '[ "$rc" -eq 0 ] && same_list "  From:  Alice Caller @ $BOARD_ADDR To:  SYSOP B @ $SENDER_ADDR (2.MSG)" "$(grep "^  From:  " "$T/export.log")"' \
  || show "$T/export.out" "$T/export.log"
check "it is 2.msg in the netmail area, the only file there" same_list "2.msg" "$(netdir_list)"
LOCAL_ATTR=$(python3 -c 'import sys; d = open(sys.argv[1], "rb").read(); print(d[186] | d[187] << 8)' "$NETDIR/2.msg" 2>/dev/null)
check "2.msg is Local and not Received" eval '[ -n "$LOCAL_ATTR" ] && [ $((LOCAL_ATTR & 0x0100)) -ne 0 ] && [ $((LOCAL_ATTR & 0x0004)) -eq 0 ]' \
  || echo "     attribute word: ${LOCAL_ATTR:-unreadable}"
cp -p "$NETDIR/2.msg" "$T/written/2.msg"
python3 "$TOOLS" board "$BOARD/MESSAGES" >"$T/board-before.json" 2>&1 || die "cannot read the message file: $(cat "$T/board-before.json")"

# ------------------------------------------------------------------ 2. toss
echo "== 2. crashmail tosses a packet with mail for the board and for another node"
printf '%s\n' "Hello Alice," "" "Marker board: node one answers the board." "" "Sysop B" >"$T/board.txt"
printf '%s\n' "Marker other: this one is for node two, not the board." >"$T/other.txt"
mkdir -p "$T/cw-board" "$T/cw-other"
(cd "$T" && timeout 60 crashwrite DIR "$T/cw-board" FROMNAME "Sysop B" FROMADDR "$SENDER_ADDR" \
   TONAME "Alice Caller" TOADDR "$BOARD_ADDR" SUBJECT "Your question" TEXT "$T/board.txt" >"$T/crashwrite-board.out" 2>&1 &&
 timeout 60 crashwrite DIR "$T/cw-other" FROMNAME "Sysop B" FROMADDR "$SENDER_ADDR" \
   TONAME "Sysop Two" TOADDR "$OTHER_ADDR" SUBJECT "Not for the board" TEXT "$T/other.txt" >"$T/crashwrite-other.out" 2>&1)
rc=$?
cw_board=("$T"/cw-board/*) cw_other=("$T"/cw-other/*)
check "crashwrite writes each message as a packet" \
  eval '[ "$rc" -eq 0 ] && [ ${#cw_board[@]} -eq 1 ] && [ ${#cw_other[@]} -eq 1 ]' \
  || show "$T/crashwrite-board.out" "$T/crashwrite-other.out"
# crashwrite packs one message a packet: the two packed messages are joined
# under the first packet's header into one packet, as a node that sent both
# at once would have packed them.
mkdir -p "$T/toss"
python3 - "${cw_board[0]:-none}" "${cw_other[0]:-none}" "$T/toss/00000001.pkt" <<'PY'
import sys
first, second = (open(p, "rb").read() for p in sys.argv[1:3])
# A packet: a 58-byte header, the packed messages, two zero bytes.
for p in (first, second):
    assert len(p) > 60 and p[-2:] == b"\0\0" and p[58:60] == b"\2\0", "not a type-2 packet"
open(sys.argv[3], "wb").write(first[:-2] + second[58:])
PY
check "the two are joined into one packet holding both" \
  eval 'has_message "$T/toss/00000001.pkt" -- to="Alice Caller" "line=Marker board: node one answers the board." >/dev/null &&
        has_message "$T/toss/00000001.pkt" -- to="Sysop Two" "line=Marker other: this one is for node two, not the board." &&
        [ "$(python3 "$TOOLS" records "$T/toss/00000001.pkt" | wc -l)" -eq 2 ]'
cp -p "$T/toss/00000001.pkt" "$T/written/"

run_crashmail toss TOSSDIR "$T/toss" NOSECURITY
rc=$?
check "crashmail tosses it without complaint, nothing in its bad area or outbound" \
  eval '[ "$rc" -eq 0 ] && [ -z "$(ls -A "$T/toss")" ] && [ -z "$(crashmail_problems)" ] &&
        [ -z "$(ls -A "$CM/bad")" ] && [ -z "$(find "$CM/outbound" -type f)" ]' \
  || { crashmail_problems; ls -A "$T/toss" "$CM/bad"; find "$CM/outbound" -type f; show "$CM/toss.out" "$CM/crashmail.log"; }
check "both landed in the netmail area beside Pelidor's 2.msg" same_list "2.msg 3.msg 4.msg" "$(netdir_list)"
check "2.msg is as Pelidor wrote it" cmp "$T/written/2.msg" "$NETDIR/2.msg"
BOARD_MSG=$(grep -l 'Marker board:' "$NETDIR"/[34].msg 2>/dev/null | xargs -r -n1 basename)
OTHER_MSG=$(grep -l 'Marker other:' "$NETDIR"/[34].msg 2>/dev/null | xargs -r -n1 basename)
check "one stored message for the board, one for node two" \
  eval 'has_message "$NETDIR/${BOARD_MSG:-none}" -- from="Sysop B" to="Alice Caller" orig=$SENDER_ADDR.0 dest=$BOARD_ADDR.0 >/dev/null &&
        has_message "$NETDIR/${OTHER_MSG:-none}" -- from="Sysop B" to="Sysop Two" orig=$SENDER_ADDR.0 dest=$OTHER_ADDR.0'

# ------------------------------------------------------------------ 3. import
echo "== 3. pelidor --import posts the board's message and marks it Received"
rm -rf "$T/msgin-before"
cp -rp "$NETDIR" "$T/msgin-before"
run_pelidor import --import
rc=$?
check "the import exits 0" [ "$rc" -eq 0 ] || show "$T/import.out" "$T/import.log"
python3 "$TOOLS" board "$BOARD/MESSAGES" >"$T/board-import.json" 2>&1
check "the board sees one more message, the board's, numbered next; the others as they were" \
  python3 - "$T/board-before.json" "$T/board-import.json" "$T/written/00000001.pkt" "$TOOLS" <<'PY'
import json, subprocess, sys, time
before = [json.loads(l) for l in open(sys.argv[1])]
after = [json.loads(l) for l in open(sys.argv[2])]
bad = []
if len(after) != len(before) + 1 or after[1:-1] != before[1:]:
    bad.append("expected the messages before and one more; before %d, after %d" % (len(before), len(after)))
else:
    new = after[-1]
    # The date and time crashwrite gave the message, as the board keeps them.
    packed = [json.loads(l) for l in subprocess.run(
        [sys.executable, sys.argv[4], "records", sys.argv[3]], capture_output=True, text=True).stdout.splitlines()]
    sent = time.strptime([r for r in packed if r["to"] == "Alice Caller"][0]["date"], "%d %b %y  %H:%M:%S")
    # This message file keeps its next free record in 82-88 (75-81 blank):
    # a message goes in there, the number after the highest one, and only
    # 82-88 of the checkpoint moves.
    want = {"number": max(m["number"] for m in before[1:]) + 1, "record": before[0]["next_free"],
            "date": time.strftime("%m-%d-%y", sent), "time": time.strftime("%H:%M.%S", sent),
            "status": "*", "to": "ALICE CALLER", "from": "SYSOP B", "subject": "YOUR QUESTION",
            "protection": "^READ^", "active": True,
            "lines": ["FROM: 1:234/1 Sysop B",
                      "Reply: make the first line of your message   TO: 1:234/1",
                      "", "Hello Alice,", "", "Marker board: node one answers the board.", "", "Sysop B"]}
    bad += ["%s: expected %r, got %r" % (k, v, new.get(k)) for k, v in want.items() if new.get(k) != v]
    moved = dict(before[0], next_free=new["record"] + new["blocks"], records=before[0]["records"] + new["blocks"])
    if after[0] != moved:
        bad.append("checkpoint: expected %s, got %s" % (moved, after[0]))
for line in bad:
    print("     " + line)
sys.exit(1 if bad else 0)
PY
REPLY_NUMBER=$(python3 -c 'import json,sys; print(json.loads(open(sys.argv[1]).readlines()[-1])["number"])' "$T/board-import.json" 2>/dev/null)
check "the log has one line for it, naming the stored message, and no problem line" \
  eval 'same_list "  From:  Sysop B @ $SENDER_ADDR To:  ALICE CALLER @ $BOARD_ADDR (#$REPLY_NUMBER, $BOARD_MSG)" "$(grep -E "^(  From:  |\* )" "$T/import.log")"'
check "the netmail area differs only in the Received bit of the board's message" \
  python3 - "$T/msgin-before" "$NETDIR" "${BOARD_MSG:-none}" <<'PY'
import os, sys
old_dir, new_dir, board = sys.argv[1:4]
bad = []
names = sorted(os.listdir(old_dir)), sorted(os.listdir(new_dir))
if names[0] != names[1]:
    bad.append("names before %s, after %s" % names)
for name in names[0]:
    old = open(os.path.join(old_dir, name), "rb").read()
    try:
        new = open(os.path.join(new_dir, name), "rb").read()
    except OSError as err:
        bad.append("%s: %s" % (name, err)); continue
    want = old
    if name == board:
        # The attribute word, little-endian at 186: Received is 0x0004.
        attr = old[186] | old[187] << 8
        if attr & 0x0004:
            bad.append("%s was Received before the import" % name)
        attr |= 0x0004
        want = old[:186] + bytes([attr & 0xFF, attr >> 8]) + old[188:]
    if new != want:
        diff = [i for i in range(max(len(new), len(want))) if new[i:i + 1] != want[i:i + 1]]
        bad.append("%s: %d bytes, expected %d; differs at %s" % (name, len(new), len(want), diff[:10]))
for line in bad:
    print("     " + line)
sys.exit(1 if bad else 0)
PY
[ "$FAILED" -eq 0 ] || show "$T/import.out" "$T/import.log" "$T/board-import.json"

# ------------------------------------------------------------------ 4. again
echo "== 4. pelidor --import again posts nothing"
cp "$BOARD/MESSAGES" "$T/board-after-import"
rm -rf "$T/msgin-after-import"
cp -rp "$NETDIR" "$T/msgin-after-import"
run_pelidor import-again --import
rc=$?
check "the import exits 0 with no message line and no problem line" \
  eval '[ "$rc" -eq 0 ] && ! grep -qE "^(  From:  |\* )" "$T/import-again.log"' \
  || show "$T/import-again.out" "$T/import-again.log"
check "the message file is unchanged byte for byte" cmp "$T/board-after-import" "$BOARD/MESSAGES"
check "the netmail area is unchanged byte for byte" diff -r "$T/msgin-after-import" "$NETDIR"

# ------------------------------------------------------------------ 5. scan
echo "== 5. crashmail SCAN sends Pelidor's Local message once"
: >"$CM/crashmail.log"
run_crashmail scan SCAN
rc=$?
mapfile -t PACKED < <(find "$CM/outbound" -type f -name '*.out' | LC_ALL=C sort)
echo "     crashmail's packets: ${PACKED[*]#$CM/}"
check "crashmail scans without complaint into one packet" \
  eval '[ "$rc" -eq 0 ] && [ -z "$(crashmail_problems)" ] && [ ${#PACKED[@]} -eq 1 ]' \
  || { crashmail_problems; find "$CM/outbound" -type f; show "$CM/scan.out" "$CM/crashmail.log"; }
python3 "$TOOLS" records "${PACKED[@]}" >"$T/scanned.json" 2>&1
check "the packet holds Pelidor's message once, and only it" \
  eval '[ ${#PACKED[@]} -eq 1 ] && [ "$(wc -l <"$T/scanned.json")" -eq 1 ] &&
        has_message "${PACKED[0]}" -- from="Alice Caller" to="Sysop B" orig=$BOARD_ADDR.0 dest=$SENDER_ADDR.0 \
          "line=Marker out: a caller asks node one."' \
  || show "$T/scanned.json"
cp -p "${PACKED[@]}" "$T/written/" 2>/dev/null
: >"$CM/crashmail.log"
run_crashmail scan-again SCAN
rc=$?
check "a second SCAN packs nothing more" \
  eval '[ "$rc" -eq 0 ] && [ -z "$(crashmail_problems)" ] &&
        same_list "${PACKED[*]}" "$(find "$CM/outbound" -type f -name "*.out" | LC_ALL=C sort | tr "\n" " " | sed "s/ $//")" &&
        cmp -s "${PACKED[0]}" "$T/written/$(basename "${PACKED[0]:-none}")"' \
  || { find "$CM/outbound" -type f; show "$CM/scan-again.out" "$CM/crashmail.log"; }
check "the scans left the two tossed messages as the import did, and added no file" \
  eval 'same_list "2.msg 3.msg 4.msg" "$(netdir_list)" &&
        cmp "$T/msgin-after-import/3.msg" "$NETDIR/3.msg" && cmp "$T/msgin-after-import/4.msg" "$NETDIR/4.msg"'
check "an import after the scans posts nothing" \
  eval 'run_pelidor import-last --import && ! grep -qE "^(  From:  |\* )" "$T/import-last.log" &&
        cmp -s "$T/board-after-import" "$BOARD/MESSAGES"' \
  || show "$T/import-last.out" "$T/import-last.log"

finish
