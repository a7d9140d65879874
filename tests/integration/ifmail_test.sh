#!/usr/bin/env bash
# Pelidor beside ifmail's gateway (Debian package ifgate), a FidoNet <->
# RFC 822 gateway that Unix nodes run, both ways:
#  1. Export: a caller's netmail to the gateway node goes out in a packet
#     (FLAVOR OUT); iftoss, as the gateway, reads the packet and hands one
#     RFC 822 message to its mail transport (a stand-in that keeps it in a
#     file) with the caller's names, subject, date, text and MSGID. With a
#     packet password on both sides, with none on either, and with the
#     gateway wanting one the board does not send: iftoss turns that packet
#     away, so the first case shows the password Pelidor writes is right.
#  2. Import: a mail to the board's caller, fed to ifmail, becomes a packet
#     in the gateway's outbound for the board; in INBOUND, pelidor --import
#     posts it once with the sender's FidoNet address on its first line, and
#     the same packet delivered again is a dupe, not posted.
# ifgate is not installed: its package is unpacked into the test's own
# directory and its programs run from there with configurations of their
# own. The package comes from build/peers (scripts/setup.sh fetches it
# there), else from IFGATE_DEB, else apt-get download; without it the test
# is skipped (77).
#
# Usage: ifmail_test.sh <pelidor binary> [<msgform binary>]
set -u
shopt -s nullglob

[ $# -ge 1 ] || { echo "usage: $0 <pelidor> [<msgform>]"; exit 2; }
PELIDOR=$(readlink -f "$1")
BIN_DIR=$(dirname "$PELIDOR")
DUMP=$BIN_DIR/pelidor-dump
HERE=$(cd "$(dirname "$0")" && pwd)
TOOLS="$HERE/fido_tools.py"
NAME=ifmail_test
# shellcheck source=lib.sh
. "$HERE/lib.sh"
CLOCK='1992-01-15 10:30:00'

BOARD_ADDR=1:234/567
GATE_ADDR=1:234/1
PKT_PASSWORD=GATE42
# The caller's message to the gateway's sysop, and what the board's text
# lines are (the first text line after the TO: line).
CALLER_MESSAGE='status=*|date=01-14-92|time=09:15:00|JOHN SMITH|EUGENE CROSSER|gateway test message|TO: 1:234/1|Marker export: the first line, to the gateway.|A second line: with punctuation, (brackets) & 100% more.'
CALLER_LINES=$'Marker export: the first line, to the gateway.\nA second line: with punctuation, (brackets) & 100% more.'

cleanup() {
  remove_test_dir
}
trap cleanup EXIT
trap 'exit 1' INT TERM

[ -x "$PELIDOR" ] || die "no program at $1"
[ -x "$DUMP" ] || die "no pelidor-dump beside $PELIDOR"
command -v python3 >/dev/null || die "python3 is needed"
command -v dpkg-deb >/dev/null || die "dpkg-deb is needed"
install_missing timeout coreutils || die "timeout is missing"
RUN_CLOCKED=()
if install_missing faketime faketime; then
  RUN_CLOCKED=(faketime -f "$CLOCK")
fi

T=$(mktemp -d /tmp/pelidor-ifmail.XXXXXX) || die "no temporary directory"

# ------------------------------------------------------------------ ifgate
DEBS=("$BIN_DIR"/peers/ifgate_*.deb)
if [ -n "${IFGATE_DEB:-}" ]; then
  DEB=$IFGATE_DEB
  [ -f "$DEB" ] || die "IFGATE_DEB=$DEB names no file"
elif [ ${#DEBS[@]} -gt 0 ]; then
  DEB=${DEBS[0]}
else
  mkdir -p "$T/deb"
  (cd "$T/deb" && timeout 60 apt-get download ifgate) >"$T/download.out" 2>&1
  DEBS=("$T"/deb/ifgate_*.deb)
  if [ ${#DEBS[@]} -eq 0 ]; then
    echo "$NAME: SKIPPED: the ifgate package cannot be had: none in $BIN_DIR/peers (scripts/setup.sh fetches it there), IFGATE_DEB unset, and apt-get download ifgate failed: $(grep -v '^W:' "$T/download.out" | tail -1)"
    exit 77
  fi
  DEB=${DEBS[0]}
fi
dpkg-deb -x "$DEB" "$T/ifgate" || die "cannot unpack $DEB"
IFLIB=$T/ifgate/usr/lib/ifmail
# ifmail comes setuid to the package's own account; run here it is the
# test's own program.
chmod 0755 "$IFLIB/ifmail" "$IFLIB/iftoss" || die "no ifmail or iftoss in $DEB"
"$IFLIB/iftoss" -h >"$T/iftoss-h.out" 2>&1 ||
  die "iftoss from $DEB does not start (scripts/setup.sh installs libgdbm-compat4): $(tail -2 "$T/iftoss-h.out")"
echo "ifgate: $(basename "$DEB"), $(head -1 "$T/iftoss-h.out")"

# gateway <dir> <line>...: an ifgate system at GATE_ADDR in <dir>, with its
# logs, outbound and databases there and a stand-in for sendmail that keeps
# each message it is given (its arguments on a first ARGS: line) in
# mail/<n>.eml; the lines add its switches.
gateway() {
  local g=$1; shift
  mkdir -p "$g/inbound" "$g/outbound" "$g/mail" || die "cannot lay out $g"
  cat >"$g/sendmail" <<'EOF'
#!/bin/sh
d=$(dirname "$0")/mail
n=$(ls "$d" | wc -l)
{ echo "ARGS: $*"; cat; } >"$d/$((n + 1)).eml"
EOF
  chmod +x "$g/sendmail"
  : >"$g/Areas"
  {
    echo "logfile $g/iflog"
    echo "errfile $g/iferr"
    echo "debugfile $g/ifdebug"
    echo "verbose 0"
    echo "address $GATE_ADDR"
    echo "myfqdn gate.example.org"
    echo "inbound $g/inbound"
    echo "listinbound $g/inbound"
    echo "protinbound $g/inbound"
    echo "outbound $g/outbound"
    echo "domtrans .z1.fidonet .z1.fidonet.org"
    echo "database $g/ifdbm"
    echo "msgidbm $g/ifmsgids"
    echo "sequencer $g/seq"
    echo "areas $g/Areas"
    echo "maptabdir $IFLIB/maptabs"
    echo "defaultftnchar cp437"
    echo "defaultrfcchar iso-8859-1"
    echo "sendmail $g/sendmail -oi -f \$F \$T"
    echo "rnews /bin/false"
    printf '%s\n' "$@"
  } >"$g/config"
}

show_gateway_log() {  # what ifgate logged, errors (its errfile) marked
  echo "     ifgate's log:"
  sed 's/^[A-Z][a-z][a-z] [ 0-9:]* [^ ]* /       /' "$1/iflog" 2>/dev/null
  sed 's/^[A-Z][a-z][a-z] [ 0-9:]* [^ ]* /       error: /' "$1/iferr" 2>/dev/null
}

gateway_problems() {  # lines of the gateway's logs that mean trouble
  cat "$1/iferr" 2>/dev/null
  grep -iE 'bad|error|abort|unable|password got|cannot|fail' "$1/iflog" 2>/dev/null || true
}

# board <dir> <line>...: a board at BOARD_ADDR exporting FLAVOR OUT to its
# outbound and importing from inbound; the lines add to PELIDOR.CFG.
board() {
  local b=$1/board; shift
  mkdir -p "$b/outbound" "$b/inbound" "$b/bad" || die "cannot lay out $b"
  printf '%s\r\n' \
    "SYSOP Board Sysop" \
    "MSGBASE $b/MESSAGES" \
    "ELVISMODE 0" \
    "EXPLETIVE Rats!" \
    "KILLSENT 0" \
    "ADDRESS $BOARD_ADDR" \
    "FLAVOR OUT" \
    "OUTBOUND $b/outbound" \
    "INBOUND $b/inbound" \
    "BADDIR $b/bad" \
    "$@" >"$b/PELIDOR.CFG"
  python3 "$TOOLS" msgbase "$b/MESSAGES" "$CALLER_MESSAGE" || die "cannot write the message file"
}

run_pelidor() {  # run_pelidor <dir> <name> [<option>...]: the run's exit status; its log lines in <dir>/<name>.log
  local d=$1 name=$2; shift 2
  local before=0
  [ -f "$d/board/PELIDOR.LOG" ] && before=$(stat -c %s "$d/board/PELIDOR.LOG")
  (cd "$d/board" && timeout 60 "${RUN_CLOCKED[@]}" "$PELIDOR" "$@" </dev/null >"$d/$name.out" 2>&1)
  local rc=$?
  tail -c +"$((before + 1))" "$d/board/PELIDOR.LOG" 2>/dev/null | tr -d '\r' >"$d/$name.log"
  return $rc
}

# The RFC 822 message the gateway handed over for the caller's message, field
# by field against the packet Pelidor wrote.
check_mail() {  # check_mail <mail file> <packet>
  python3 "$TOOLS" records "$2" >"$T/packet.json" 2>&1 || { cat "$T/packet.json"; return 1; }
  python3 - "$1" "$T/packet.json" "$CALLER_LINES" <<'PY'
import email, json, sys
raw = open(sys.argv[1], "rb").read().decode("latin-1")
args, _, text = raw.partition("\n")
msg = email.message_from_string(text)
packed = json.loads(open(sys.argv[2]).readline())
serial = packed["msgid"].split()[1]
want = {
    "ARGS": "ARGS: -oi -f John.Smith@f567.n234.z1.fidonet.org Eugene.Crosser@f1.n234.z1.fidonet.org",
    "From": "John Smith <John.Smith@f567.n234.z1.fidonet.org>",
    "To": "Eugene Crosser <Eugene.Crosser@f1.n234.z1.fidonet.org>",
    # The board's subject in FidoNet's capitals, all 25 characters.
    "Subject": "Gateway Test Message     ",
    "Date": "Tue, 14 Jan 1992 09:15:00 +0000",
    "X-FTN-FLAGS": "PVT",
    "X-FTN-MSGID": "1:234/567 " + serial,
    "Message-ID": "<%d@f567.n234.z1.ftn>" % int(serial, 16),
}
got = {k: (args if k == "ARGS" else msg.get(k)) for k in want}
bad = ["%s: expected %r, got %r" % (k, v, got[k]) for k, v in want.items() if got[k] != v]
if packed["msgid"].split()[0] != "1:234/567":
    bad.append("the packed MSGID is %r, not of 1:234/567" % packed["msgid"])
lines = msg.get_payload().split("\n")
caller = sys.argv[3].split("\n")
if lines[:len(caller)] != caller:
    bad.append("text: expected %r first, got %r" % (caller, lines[:len(caller)]))
# The rest: the board's tear line and nothing after it but line ends.
rest = [l for l in lines[len(caller):] if l.strip()]
if len(rest) != 1 or not rest[0].startswith("---Pelidor "):
    bad.append("after the text: expected the tear line alone, got %r" % rest)
for line in bad:
    print("     " + line)
sys.exit(1 if bad else 0)
PY
}

# ------------------------------------------------------------------ 1. export
echo "== 1. export: iftoss reads Pelidor's packet as the gateway"
# Case: the board's PELIDOR.CFG line, the gateway's lines, what iftoss does.
CASES=(
  "PKTPWD1 $GATE_ADDR $PKT_PASSWORD|password $BOARD_ADDR $PKT_PASSWORD;paranoid 1|delivered"
  "|-|delivered"
  "|password $BOARD_ADDR $PKT_PASSWORD;paranoid 1|refused"
)
n=0
for c in "${CASES[@]}"; do
  n=$((n + 1))
  IFS='|' read -r pktpwd gate_lines outcome <<<"$c"
  D=$T/export$n
  what="board: ${pktpwd:-no PKTPWD}; gateway: ${gate_lines/#-/no password}"
  echo "-- $what: $outcome"
  cfg=(); [ -n "$pktpwd" ] && cfg=("$pktpwd")
  board "$D" "${cfg[@]}"
  IFS=';' read -r -a glines <<<"$gate_lines"
  [ "$gate_lines" = - ] && glines=()
  gateway "$D/gate" "${glines[@]}"
  run_pelidor "$D" export
  rc=$?
  packets=("$D"/board/outbound/*)
  check "Pelidor exits 0 with one export line and one packet, 00ea0001.out" \
    eval '[ "$rc" -eq 0 ] && [ ${#packets[@]} -eq 1 ] && [ "${packets[0]##*/}" = 00ea0001.out ] &&
          same_list "  From:  John Smith @ $BOARD_ADDR To:  EUGENE CROSSER @ $GATE_ADDR" "$(grep "^  From:  " "$D/export.log")"' \
    || { show "$D/export.out" "$D/export.log"; ls -la "$D/board/outbound"; continue; }
  timeout 60 "$IFLIB/iftoss" -I "$D/gate/config" <"${packets[0]}" >"$D/iftoss.out" 2>&1
  rc=$?
  show_gateway_log "$D/gate"
  mails=("$D"/gate/mail/*.eml)
  if [ "$outcome" = delivered ]; then
    check "iftoss exits 0, tosses 1 netmail and logs no trouble" \
      eval '[ "$rc" -eq 0 ] && grep -q "end 0 echomail, 1 netmail messages processed, rc=0" "$D/gate/iflog" &&
            [ -z "$(gateway_problems "$D/gate")" ]' \
      || show "$D/iftoss.out" "$D/gate/iflog" "$D/gate/iferr"
    check "one RFC 822 message is handed to the mail transport" [ ${#mails[@]} -eq 1 ] || continue
    check "its sender, recipient, subject, date, flags, MSGID and text are the caller's" \
      check_mail "${mails[0]}" "${packets[0]}" || show "${mails[0]}"
  else
    check "iftoss turns the packet away for its password (exit 4) and hands over no mail" \
      eval '[ "$rc" -eq 4 ] && grep -q "bad password, aborting" "$D/gate/iferr" && [ ${#mails[@]} -eq 0 ]' \
      || show "$D/iftoss.out" "$D/gate/iflog" "$D/gate/iferr"
  fi
done

# ------------------------------------------------------------------ 2. import
echo "== 2. import: ifmail's packet posted by pelidor --import"
# The board and gateway of the first case, linked by the packet password.
D=$T/export1
cat >"$D/reply.eml" <<'EOF'
From: Eugene Crosser <Eugene.Crosser@f1.n234.z1.fidonet.org>
To: John Smith <John.Smith@f567.n234.z1.fidonet.org>
Subject: Reply from the gateway
Date: Wed, 15 Jan 1992 10:00:00 +0000
Message-ID: <reply-1@gate.example.org>

Marker import: the first line of the answer.
A second line of the answer.
EOF
: >"$D/gate/iflog"; rm -f "$D/gate/iferr"
timeout 60 "$IFLIB/ifmail" -I "$D/gate/config" -r f567.n234.z1.fidonet \
  John.Smith@f567.n234.z1.fidonet.org <"$D/reply.eml" >"$D/ifmail.out" 2>&1
rc=$?
show_gateway_log "$D/gate"
made=()
while IFS= read -r f; do made+=("$f"); done < <(cd "$D/gate/outbound" && find . -type f | sed 's|^\./||')
check "ifmail exits 0 and writes one packet for the board, 00ea0237.out" \
  eval '[ "$rc" -eq 0 ] && grep -q "end input 1, output 1 messages" "$D/gate/iflog" &&
        [ -z "$(gateway_problems "$D/gate")" ] && same_list 00ea0237.out "${made[*]}"' \
  || show "$D/ifmail.out" "$D/gate/iflog" "$D/gate/iferr"
REPLY_PKT=$D/gate/outbound/00ea0237.out
[ -f "$REPLY_PKT" ] || die "no packet from ifmail to import"
python3 "$TOOLS" records "$REPLY_PKT" >"$D/reply.json" 2>&1
REPLY_MSGID=$(python3 -c 'import json,sys; print(json.loads(open(sys.argv[1]).readline())["msgid"])' "$D/reply.json" 2>/dev/null)
echo "     ifmail's packet: $(cat "$D/reply.json")"

# A mailer leaves it in INBOUND under a packet's name.
cp -p "$REPLY_PKT" "$D/board/inbound/5e1f0a01.pkt"
run_pelidor "$D" import --import
rc=$?
check "the import exits 0, logs the message as #2 and leaves INBOUND and BADDIR empty" \
  eval '[ "$rc" -eq 0 ] && [ -z "$(find "$D/board/inbound" "$D/board/bad" -mindepth 1)" ] &&
        same_list "  From:  Eugene Crosser @ $GATE_ADDR To:  JOHN SMITH @ $BOARD_ADDR (#2, 5e1f0a01.pkt)" "$(grep -E "^(\*|  From:) " "$D/import.log")"' \
  || { show "$D/import.out" "$D/import.log"; ls -la "$D/board/inbound" "$D/board/bad"; }
check "pelidor-dump --text 2 shows the sender's address and name first, then the answer" \
  same_list "FROM: $GATE_ADDR Eugene Crosser
Reply: make the first line of your message   TO: $GATE_ADDR

Marker import: the first line of the answer.
A second line of the answer." "$("$DUMP" --text 2 "$D/board/MESSAGES" 2>&1)"
python3 "$TOOLS" board "$D/board/MESSAGES" >"$D/board.json" 2>&1
check "the board has it as a private message from the gateway's sysop to the caller" \
  python3 - "$D/board.json" <<'PY'
import json, sys
msgs = [json.loads(l) for l in open(sys.argv[1])][1:]
want = {"number": 2, "status": "*", "from": "EUGENE CROSSER", "to": "JOHN SMITH",
        "subject": "REPLY FROM THE GATEWAY", "date": "01-15-92", "time": "10:00.00"}
new = msgs[-1] if msgs else {}
bad = ["%s: expected %r, got %r" % (k, v, new.get(k)) for k, v in want.items() if new.get(k) != v]
if len(msgs) != 2:
    bad.append("expected 2 messages, got %d" % len(msgs))
for line in bad:
    print("     " + line)
sys.exit(1 if bad else 0)
PY

echo "-- the same packet delivered again"
cp "$D/board/MESSAGES" "$D/messages-before-dupe"
cp -p "$REPLY_PKT" "$D/board/inbound/5e1f0a02.pkt"
run_pelidor "$D" again --import
rc=$?
check "the import exits 0, logs the dupe by ifmail's MSGID and removes the packet" \
  eval '[ "$rc" -eq 0 ] && [ -z "$(find "$D/board/inbound" "$D/board/bad" -mindepth 1)" ] &&
        same_list "* Pelidor dupe from $GATE_ADDR (MSGID $REPLY_MSGID) in 5e1f0a02.pkt, not posted" "$(grep -E "^(\*|  From:) " "$D/again.log")"' \
  || show "$D/again.out" "$D/again.log"
check "the message file is unchanged byte for byte" cmp "$D/messages-before-dupe" "$D/board/MESSAGES"

finish
