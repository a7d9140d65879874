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
  sed 's/^[A-Z][a-z][a-z] [ 0-9:]* [^ ]* /       /' "$1/iflog" 2>/dev/null | cat -v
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
# Mails from the gateway's side to the caller: one in plain ASCII, one in
# Latin-1 (names, subject and text), which ifmail packs as it comes with a
# CHRS LATIN-1 kludge.
cat >"$D/reply1.eml" <<'EOF'
From: Eugene Crosser <Eugene.Crosser@f1.n234.z1.fidonet.org>
To: John Smith <John.Smith@f567.n234.z1.fidonet.org>
Subject: Reply from the gateway
Date: Wed, 15 Jan 1992 10:00:00 +0000
Message-ID: <reply-1@gate.example.org>

Marker import: the first line of the answer.
A second line of the answer.
EOF
printf '%s\n' \
  'From: =?iso-8859-1?Q?Jos=E9_M=FCller?= <Jose.Mueller@f1.n234.z1.fidonet.org>' \
  'To: John Smith <John.Smith@f567.n234.z1.fidonet.org>' \
  $'Subject: Gr\xfc\xdfe aus K\xf6ln' \
  'Date: Thu, 16 Jan 1992 11:22:33 +0000' \
  'Message-ID: <reply-2@gate.example.org>' \
  'Mime-Version: 1.0' \
  'Content-Type: text/plain; charset=iso-8859-1' \
  'Content-Transfer-Encoding: 8bit' \
  '' \
  $'Marker latin: Gr\xfc\xdfe aus K\xf6ln, caf\xe9 \xe0 la cr\xe8me.' \
  $'Price: 5\xa3, 10\xb0C, \xbd and \xe6.' >"$D/reply2.eml"
# Each mail: its file, its number on the board, the sender's name as the log
# gives it, then the header the board shows (from, subject, date, time).
IMPORTS=(
  'reply1|2|Eugene Crosser|EUGENE CROSSER|REPLY FROM THE GATEWAY|01-15-92|10:00.00'
  'reply2|3|Jos\xE9 M\xFCller|JOSE MULLER|GRUSSE AUS KOLN|01-16-92|11:22.33'
)

# check_posted <mail> <number> <header fields>: the board's message <number>
# is private, from the sender to the caller, with the header fields given;
# pelidor-dump --text shows the sender's address and name, the reply line
# and the mail's text, in the board's code page (CP437).
check_posted() {
  local mail=$1 number=$2; shift 2
  "$DUMP" --text "$number" "$D/board/MESSAGES" >"$D/dump$number.out" 2>&1
  python3 "$TOOLS" board "$D/board/MESSAGES" >"$D/board.json" 2>&1
  python3 - "$mail" "$D/dump$number.out" "$D/board.json" "$number" "$GATE_ADDR" "$@" <<'PY'
import email, email.header, json, sys
mail, dump, board, number, gate = sys.argv[1:6]
frm, subject, date, time = sys.argv[6:10]
msg = email.message_from_bytes(open(mail, "rb").read())
name = str(email.header.make_header(email.header.decode_header(msg["From"]))).split(" <")[0]
body = msg.get_payload(decode=True).decode("latin-1").rstrip("\n").split("\n")
def shown(line):  # as pelidor-dump shows a line of the board
    return "".join(chr(b) if 32 <= b <= 126 else "\\x%02X" % b for b in line.encode("cp437"))
want = [shown(l) for l in ["FROM: %s %s" % (gate, name),
                           "Reply: make the first line of your message   TO: %s" % gate, ""] + body]
got = open(dump, encoding="latin-1").read().rstrip("\n").split("\n")
bad = []
if got != want:
    bad.append("pelidor-dump --text %s:" % number)
    bad += ["  expected: %r" % l for l in want] + ["  got:      %r" % l for l in got]
msgs = [json.loads(l) for l in open(board)][1:]
new = msgs[-1] if msgs else {}
fields = {"number": int(number), "status": "*", "from": frm, "to": "JOHN SMITH",
          "subject": subject, "date": date, "time": time}
bad += ["%s: expected %r, got %r" % (k, v, new.get(k)) for k, v in fields.items() if new.get(k) != v]
if len(msgs) != int(number):
    bad.append("expected %s messages, got %d" % (number, len(msgs)))
for line in bad:
    print("     " + line)
sys.exit(1 if bad else 0)
PY
}

for row in "${IMPORTS[@]}"; do
  IFS='|' read -r mail number logname header_from header_subject header_date header_time <<<"$row"
  echo "-- $mail.eml: through ifmail into INBOUND, posted as #$number"
  : >"$D/gate/iflog"; rm -f "$D/gate/iferr"
  timeout 60 "$IFLIB/ifmail" -I "$D/gate/config" -r f567.n234.z1.fidonet \
    John.Smith@f567.n234.z1.fidonet.org <"$D/$mail.eml" >"$D/$mail-ifmail.out" 2>&1
  rc=$?
  show_gateway_log "$D/gate"
  made=()
  while IFS= read -r f; do made+=("$f"); done < <(cd "$D/gate/outbound" && find . -type f | sed 's|^\./||')
  check "ifmail exits 0 and writes one packet for the board, 00ea0237.out" \
    eval '[ "$rc" -eq 0 ] && grep -q "end input 1, output 1 messages" "$D/gate/iflog" &&
          [ -z "$(gateway_problems "$D/gate")" ] && same_list 00ea0237.out "${made[*]}"' \
    || show "$D/$mail-ifmail.out" "$D/gate/iflog" "$D/gate/iferr"
  [ -f "$D/gate/outbound/00ea0237.out" ] || die "no packet from ifmail to import"
  # The mailer takes it from the gateway's outbound and leaves it in INBOUND
  # under a packet's name.
  mv "$D/gate/outbound/00ea0237.out" "$D/$mail.pkt"
  python3 "$TOOLS" records "$D/$mail.pkt" >"$D/$mail.json" 2>&1
  echo "     ifmail's packet: $(cat "$D/$mail.json")"
  inbound_name=5e1f0a0$number.pkt
  cp -p "$D/$mail.pkt" "$D/board/inbound/$inbound_name"
  run_pelidor "$D" "$mail-import" --import
  rc=$?
  check "the import exits 0, logs the message as #$number and leaves INBOUND and BADDIR empty" \
    eval '[ "$rc" -eq 0 ] && [ -z "$(find "$D/board/inbound" "$D/board/bad" -mindepth 1)" ] &&
          same_list "  From:  $logname @ $GATE_ADDR To:  JOHN SMITH @ $BOARD_ADDR (#$number, $inbound_name)" "$(grep -E "^(\*|  From:) " "$D/$mail-import.log")"' \
    || { show "$D/$mail-import.out" "$D/$mail-import.log"; ls -la "$D/board/inbound" "$D/board/bad"; }
  check "#$number: a private message to the caller, its text and first line as the mail's" \
    check_posted "$D/$mail.eml" "$number" "$header_from" "$header_subject" "$header_date" "$header_time"
done

echo "-- the first packet delivered again"
REPLY_MSGID=$(python3 -c 'import json,sys; print(json.loads(open(sys.argv[1]).readline())["msgid"])' "$D/reply1.json" 2>/dev/null)
cp "$D/board/MESSAGES" "$D/messages-before-dupe"
cp -p "$D/reply1.pkt" "$D/board/inbound/5e1f0a09.pkt"
run_pelidor "$D" again --import
rc=$?
check "the import exits 0, logs the dupe by ifmail's MSGID and removes the packet" \
  eval '[ "$rc" -eq 0 ] && [ -z "$(find "$D/board/inbound" "$D/board/bad" -mindepth 1)" ] &&
        same_list "* Pelidor dupe from $GATE_ADDR (MSGID $REPLY_MSGID) in 5e1f0a09.pkt, not posted" "$(grep -E "^(\*|  From:) " "$D/again.log")"' \
  || show "$D/again.out" "$D/again.log"
check "the message file is unchanged byte for byte" cmp "$D/messages-before-dupe" "$D/board/MESSAGES"

finish
