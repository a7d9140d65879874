#!/usr/bin/env bash
# Every example the README and the manual pages show is tried as written, in
# a scratch board: the paths they name (/srv/bbs, /var/spool/ftn,
# /var/backups) point into a temporary directory, and the programs are those
# of the package, unpacked, at the /usr/bin paths the examples call. A block
# that no case here tries fails the test, so a new example needs a check.
#
# Besides the blocks: each program answers --help, -h and --version; the
# README, the manual page and --help agree on the exit codes, the report
# codes, the phases and the gate; the inline commands for the letter poster
# link, the manual in the source tree and uninstalling work.
#
# Usage: docs_test.sh <pelidor binary> [<msgform binary>]
# The build tree is the directory of the pelidor binary.
set -u

[ $# -ge 1 ] || { echo "usage: $0 <pelidor> [<msgform>]"; exit 2; }
PELIDOR=$(readlink -f "$1")
BUILD=$(dirname "$PELIDOR")
HERE=$(cd "$(dirname "$0")" && pwd)
SOURCE=$(cd "$HERE/../.." && pwd)
TOOLS="$HERE/fido_tools.py"
NAME=docs_test
# shellcheck source=lib.sh
. "$HERE/lib.sh"

# What a run does with a message without a TO: line, as the documents say
# it: `pelidor --check` exits 2 on such a board (so the gate runs pelidor),
# and the run's log names the message. A program that exits 1 from --check
# there and logs nothing about such a message would need 1 and no here.
CHECK_EXIT_WITH_REFUSED=2
LOG_NAMES_REFUSED=yes

cleanup() { [ -n "${T:-}" ] && rm -rf "$T"; }
trap cleanup EXIT
trap 'exit 1' INT TERM

[ -f "$BUILD/CPackConfig.cmake" ] || die "$BUILD has no CPackConfig.cmake"
for tool in cpack dpkg-deb python3 faketime logrotate systemd-analyze man; do
  command -v "$tool" >/dev/null || die "$tool is needed"
done

# The release's version: set once, in the build.
VERSION=$(sed -n 's/^project(pelidor VERSION \([0-9][0-9.]*\) .*/\1/p' "$SOURCE/CMakeLists.txt")
[ -n "$VERSION" ] || die "CMakeLists.txt names no version in project()"

T=$(mktemp -d /tmp/pelidor-docs.XXXXXX) || die "no temporary directory"
chmod 700 "$T"

# --- the package, unpacked where the examples expect the programs -----------

cpack -G DEB -B "$T/pkg" --config "$BUILD/CPackConfig.cmake" >"$T/cpack.out" 2>&1 \
  || { cat "$T/cpack.out"; die "cpack failed"; }
DEBS=("$T"/pkg/*.deb)
[ ${#DEBS[@]} -eq 1 ] && [ -f "${DEBS[0]}" ] || die "no single .deb"
ROOT=$T/root
dpkg-deb -x "${DEBS[0]}" "$ROOT" || die "cannot unpack the package"
BIN=$ROOT/usr/bin

# subst: the example's paths, pointed into the scratch directory.
subst() {
  sed -e "s|/srv/bbs|$T/bbs|g" -e "s|/var/spool/ftn|$T/ftn|g" \
      -e "s|/var/backups|$T/backups|g" -e "s|/usr/bin/|$BIN/|g" \
      -e "s|/etc/crashmail/|$T/crashmail/|g"
}

# --- scratch boards ---------------------------------------------------------

GOOD='JOHN SMITH|BOB JONES|Lunch|TO: 1:100/200|Hi Bob, lunch on Friday?'
REFUSED='TOM GREEN|BOB JONES|No address|Hi Bob, this names no address.'
# With AKA1 written without its zone, mail to another zone waits for
# PELIDOR.CFG to be fixed (exit 3).
CFGWAIT='MARY BROWN|IVAN PETROV|Greetings|TO: 2:5020/1|Hello Ivan'

# new_board <message>...: the sample configuration with its paths in the
# scratch directory, its message file holding the messages given.
new_board() {
  rm -rf "$T/bbs" "$T/ftn" "$T/backups"
  mkdir -p "$T/bbs" "$T/ftn/netmail" "$T/ftn/outbound" "$T/backups"
  subst <"$SOURCE/docs/PELIDOR.CFG.sample" >"$T/bbs/PELIDOR.CFG"
  python3 "$TOOLS" msgbase "$T/bbs/NETMAILM.DEF" "$@" || die "cannot write a message file"
  cp "$T/bbs/NETMAILM.DEF" "$T/NETMAILM.DEF.before"
}
unmarked() { cmp -s "$T/bbs/NETMAILM.DEF" "$T/NETMAILM.DEF.before" || { echo "     the message file changed"; return 1; }; }
config_line() {  # config_line <KEY value>: replaces the key's line
  local key=${1%% *}
  sed -i "s|^$key .*|$1|" "$T/bbs/PELIDOR.CFG"
}

# run_block <block file> <case>: the block with its paths substituted, run by
# bash in the board directory with the package's programs first on PATH;
# <case>.out, .err and .rc in $T.
run_block() {
  subst <"$1" >"$T/$2.sh"
  (cd "$T/bbs" && PATH="$BIN:$PATH" timeout 60 bash "$T/$2.sh" </dev/null \
     >"$T/$2.out" 2>"$T/$2.err")
  echo $? >"$T/$2.rc"
}
rc_is() { [ "$(cat "$T/$1.rc")" = "$2" ] || { echo "     exit status $(cat "$T/$1.rc"), not $2"; sed 's/^/     | /' "$T/$1.err" | head -5; return 1; }; }
run_pelidor() {  # run_pelidor <case> [args]: in the board, output in $T/<case>.*
  local name=$1; shift
  (cd "$T/bbs" && timeout 60 "$BIN/pelidor" "$@" </dev/null >"$T/$name.out" 2>"$T/$name.err")
  echo $? >"$T/$name.rc"
}
exported() { [ -f "$T/ftn/outbound/006400c8.out" ] && grep -qF "Hi Bob, lunch" "$T/ftn/outbound/006400c8.out"; }
no_file() { [ ! -e "$1" ] || { echo "     $1 exists"; return 1; }; }
# Log lines other than the begin, end and export lines.
other_log_lines() { tr -d '\r' <"$T/bbs/PELIDOR.LOG" | grep -vE '^[0-9-]+ [0-9:]+ PELI Pelidor \(1\.01\) (Begin|End)|^  From:  '; }

# --- one check per kind of block --------------------------------------------

# The gate: runs pelidor when nothing would stop the run, and only then.
try_gate() {  # try_gate <block file>
  local what="gate ($2)"
  new_board "$GOOD"
  run_block "$1" gate-good
  check "$what: a sound board is exported (exit 0)" eval 'rc_is gate-good 0 && exported'

  new_board "$GOOD" "$REFUSED"
  run_pelidor gate-check --check
  check "$what: --check exits $CHECK_EXIT_WITH_REFUSED with a message that would be refused" \
    rc_is gate-check "$CHECK_EXIT_WITH_REFUSED"
  run_block "$1" gate-refused
  if [ "$CHECK_EXIT_WITH_REFUSED" = 1 ]; then
    check "$what: today --check's 1 keeps the run from starting" \
      eval 'rc_is gate-refused 1 && ! exported'
  else
    check "$what: a board with a message that would be refused is run (exit 2)" \
      eval 'rc_is gate-refused 2 && exported'
  fi

  new_board "$GOOD" "$CFGWAIT"
  config_line "AKA1 250/1"
  run_pelidor gate-cfg-check --check
  check "$what: --check exits 3 with mail that waits for PELIDOR.CFG" rc_is gate-cfg-check 3
  run_block "$1" gate-cfg
  check "$what: a board with mail waiting for PELIDOR.CFG is run (exit 3), the rest goes out" \
    eval 'rc_is gate-cfg 3 && exported'

  new_board "$GOOD"
  rmdir "$T/ftn/outbound"
  run_block "$1" gate-stop
  check "$what: a board with no outbound is not run (no log, nothing marked)" \
    eval 'rc_is gate-stop 1 && no_file "$T/bbs/PELIDOR.LOG" && unmarked'
}

# The TO: line as the callers are told to write it.
try_to_line() {  # try_to_line <block file> <where>
  local lines=() line
  while IFS= read -r line; do lines+=("$line"); done <"$1"
  local IFS='|'
  new_board "MARY BROWN|IVAN PETROV|Greetings|${lines[*]}"
  unset IFS
  run_pelidor to-line
  local packet=$T/ftn/outbound.002/139c0001.out
  check "TO: example ($2) goes out to 2:5020/1 with its text" \
    eval 'rc_is to-line 0 && python3 "$TOOLS" packet "$packet" | grep -F -- "-> 2:5020/1" >/dev/null &&
          grep -qF -- "${lines[1]}" "$packet"'
}

# A reply waiting in INBOUND, as the mailer leaves it: from the node the
# board's caller wrote to, for the board, to that caller.
REPLY='BOB JONES|MARY BROWN|Re: Lunch|Friday suits me, Mary.'

# with_import: the board takes replies, through the sample's own INBOUND and
# BADDIR lines, and both directories exist (empty).
with_import() {
  sed -i -e 's/^;INBOUND /INBOUND /' -e 's/^;BADDIR /BADDIR /' "$T/bbs/PELIDOR.CFG"
  INBOUND_DIR=$(sed -n 's/^INBOUND //p' "$T/bbs/PELIDOR.CFG")
  BAD_DIR=$(sed -n 's/^BADDIR //p' "$T/bbs/PELIDOR.CFG")
  [ -n "$INBOUND_DIR" ] && [ -n "$BAD_DIR" ] || die "the sample shows no INBOUND or BADDIR line"
  mkdir -p "$INBOUND_DIR" "$BAD_DIR"
}
reply_packet() {  # reply_packet <name> <destination>: the reply, from 1:100/200
  python3 "$TOOLS" inpacket "$INBOUND_DIR/$1" 1:100/200 "$2" "$REPLY" || die "cannot write a packet"
}
# The board shows the reply to its caller, as the import writes it.
reply_posted() {
  python3 "$TOOLS" board "$T/bbs/NETMAILM.DEF" | grep -F '"to": "MARY BROWN"' |
    grep -F '"FROM: 1:100/200 BOB JONES"' | grep -qF 'Friday suits me, Mary.' ||
    { echo "     the board shows no reply to MARY BROWN"; return 1; }
}
no_reply_posted() { ! python3 "$TOOLS" board "$T/bbs/NETMAILM.DEF" | grep -qF '"to": "MARY BROWN"'; }
empty_dir() { [ -z "$(ls -A "$1")" ] || { echo "     $1 holds $(ls -A "$1" | tr '\n' ' ')"; return 1; }; }

# The batch file: each exit status gives the line the example promises. An
# example that runs the import first runs on a board that takes replies; its
# export lines are those of its last case.
try_batch() {  # try_batch <block file> <where>
  local refused waiting stopped export_part=$T/batch-export-part
  # The export's case: everything after the import's, when there is one.
  if grep -q -- '--import' "$1"; then
    sed '1,/^esac$/d' "$1" >"$export_part"
  else
    cp "$1" "$export_part"
  fi
  refused=$(sed -n 's/^ *2) echo "\(.*\)" ;;.*/\1/p' "$export_part")
  waiting=$(sed -n 's/^ *3) echo "\(.*\)" ;;.*/\1/p' "$export_part")
  stopped=$(sed -n 's/^ *\*) echo "\(.*\)" ;;.*/\1/p' "$export_part")
  check "batch example ($2) has a line for 2, one for 3 and one for the rest" \
    eval '[ -n "$refused" ] && [ -n "$waiting" ] && [ -n "$stopped" ]'
  local board=new_board
  grep -q -- '--import' "$1" && board=new_import_board

  $board "$GOOD"
  run_block "$1" batch-good
  check "batch example ($2): all sent, nothing said, the transcript in pelidor.out" \
    eval 'rc_is batch-good 0 && [ ! -s "$T/batch-good.out" ] && exported &&
          grep -q "Netmail Packet for 1:100/200" "$T/bbs/pelidor.out"'

  $board "$GOOD" "$REFUSED"
  run_block "$1" batch-refused
  check "batch example ($2): a refused message says \"$refused\"" \
    eval '[ "$(cat "$T/batch-refused.out")" = "$refused" ] && exported'
  if [ "$LOG_NAMES_REFUSED" = yes ]; then
    check "batch example ($2): PELIDOR.LOG names the refused message" \
      eval 'other_log_lines | grep -q "TOM GREEN"'
  fi

  $board "$GOOD" "$CFGWAIT"
  config_line "AKA1 250/1"
  run_block "$1" batch-cfg
  check "batch example ($2): mail left for PELIDOR.CFG says \"$waiting\", the log names the key" \
    eval '[ "$(cat "$T/batch-cfg.out")" = "$waiting" ] && exported && grep -q "set AKA1 right in PELIDOR.CFG" "$T/bbs/PELIDOR.LOG"'

  $board "$GOOD"
  rmdir "$T/ftn/outbound"
  run_block "$1" batch-stopped
  check "batch example ($2): a stopped run says \"$stopped\", the log tells why" \
    eval '[ "$(cat "$T/batch-stopped.out")" = "$stopped" ] && grep -q "problem?" "$T/bbs/PELIDOR.LOG"'
}
new_import_board() { new_board "$@"; with_import; }

# The import's lines of a batch example that runs it before the export: a
# reply waiting is posted and the export goes on; what cannot be posted, and
# an import that stops, are said in the example's words, and the export
# runs all the same.
try_batch_import() {  # try_batch_import <block file> <where>
  local import_part=$T/batch-import-part set_aside import_stopped
  sed -n '1,/^esac$/p' "$1" >"$import_part"
  set_aside=$(sed -n 's/^ *2) echo "\(.*\)" ;;.*/\1/p' "$import_part")
  import_stopped=$(sed -n 's/^ *\*) echo "\(.*\)" ;;.*/\1/p' "$import_part")
  check "batch example ($2): the import comes first, with a line for 2 and one for the rest" \
    eval 'grep -q "^pelidor --import " "$import_part" && [ -n "$set_aside" ] && [ -n "$import_stopped" ]'

  new_import_board "$GOOD"
  reply_packet 0000abcd.pkt 1:234/567
  run_block "$1" batch-reply
  check "batch example ($2): a reply is posted to its caller, its packet removed, the export goes out, nothing said" \
    eval 'rc_is batch-reply 0 && [ ! -s "$T/batch-reply.out" ] && reply_posted && empty_dir "$INBOUND_DIR" &&
          empty_dir "$BAD_DIR" && exported'
  check "batch example ($2): the log has the posting before the export, pelidor.out both runs" \
    eval 'tr -d "\r" <"$T/bbs/PELIDOR.LOG" | grep "^  From:  " | sed -n "1s/ (#.*//p;2p" | cmp -s - <(printf "%s\n" \
            "  From:  BOB JONES @ 1:100/200 To:  MARY BROWN @ 1:234/567" "  From:  John Smith @ 1:234/567 To:  BOB JONES @ 1:100/200") &&
          [ "$(grep -c "Turns RBBS-PC netmail" "$T/bbs/pelidor.out")" = 2 ]'

  new_import_board "$GOOD"
  reply_packet 0000abce.pkt 1:234/999
  run_block "$1" batch-ntu
  check "batch example ($2): a packet for another system says \"$set_aside\", goes to BADDIR whole, the export goes out" \
    eval '[ "$(cat "$T/batch-ntu.out")" = "$set_aside" ] && no_reply_posted && empty_dir "$INBOUND_DIR" &&
          [ -f "$BAD_DIR/0000abce.ntu" ] && exported && grep -q "0000abce" "$T/bbs/PELIDOR.LOG"'

  new_import_board "$GOOD"
  reply_packet 0000abcf.pkt 1:234/567
  rmdir "$BAD_DIR"
  run_block "$1" batch-import-stopped
  check "batch example ($2): a stopped import says \"$import_stopped\", its packet stays, the export goes out" \
    eval '[ "$(cat "$T/batch-import-stopped.out")" = "$import_stopped" ] && no_reply_posted &&
          [ -f "$INBOUND_DIR/0000abcf.pkt" ] && exported'
}

# An example file shown in the README is the file the package installs.
same_as_example() {  # same_as_example <block file> <example name>
  cmp -s "$1" "$SOURCE/docs/examples/$2" && cmp -s "$1" "$ROOT/usr/share/doc/pelidor/examples/$2" \
    || { diff "$1" "$SOURCE/docs/examples/$2" | sed 's/^/     /' | head -10; return 1; }
}

try_cron() {  # try_cron <block file>
  check "cron file in the README is examples/pelidor.cron" same_as_example "$1" pelidor.cron
  local entry command
  entry=$(grep -v '^#' "$1")
  check "cron entry: five time fields, a user, a command" \
    eval '[[ "$entry" =~ ^([0-9*/,-]+\ ){5}[a-z]+\ . ]]'
  command=$(cut -d' ' -f7- <<<"$entry")
  new_board "$GOOD"
  printf '%s\n' "$command" >"$T/cron-command"
  run_block "$T/cron-command" cron
  check "cron command runs the board from anywhere and appends to pelidor.out" \
    eval 'rc_is cron 0 && exported && [ -s "$T/bbs/pelidor.out" ]'
}

UNITS=()
try_unit() {  # try_unit <block file>
  local name
  name=$(sed -n '1s|^# /etc/systemd/system/||p' "$1")
  check "$name in the README is examples/$name" same_as_example "$1" "$name"
  UNITS+=("$name")
}

# The report as the screen (here the transcript) shows it.
try_report() {  # try_report <block file> <where>
  local first second third
  first=$(sed -n 1p "$1"); second=$(sed -n 2p "$1"); third=$(sed -n 3p "$1" | subst)
  new_board "$GOOD"
  config_line "FLAVOR MSG"
  rmdir "$T/ftn/netmail"
  run_pelidor report
  check "problem report ($2): three lines as shown, the message left unmarked (exit 1)" \
    eval 'rc_is report 1 &&
          grep -A2 -E "^${first%% on message*} on message +[0-9]+ *\$" "$T/report.out" | tail -2 |
            cmp -s - <(printf "%s\n%s\n" "$second" "$third") && unmarked'
  # The words that lead to the example say what such a run does: it stops.
  local file=${2%%:*} line=${2##*:} lead
  [ "$file" = README.md ] && file=$SOURCE/README.md || file=$SOURCE/docs/man/$file
  lead=$(head -n "$((line - 1))" "$file" | tail -n 12 | tr '\n' ' ' | tr -s ' ')
  check "problem report ($2): the words before it say such a failure stops the run, not that it goes on" \
    eval '[[ "$lead" == *"stops the run"* && "$lead" != *"the run goes on with the next message:"* &&
            "$lead" != *"and the run goes on with the next message. Every report"* ]]' || echo "     $lead"
}

try_install() {  # try_install <block file>
  local block=$1
  check "install example: the dpkg line names the package of version $VERSION, which cpack made" \
    eval 'grep -qF "dpkg -i build/pelidor_${VERSION}_*.deb" "$block" &&
          ls "$T"/pkg/pelidor_"$VERSION"_*.deb >/dev/null'
  local line
  line=$(grep -- '--prefix /usr/local' "$1")
  line=${line%%#*}
  line=${line//--prefix \/usr\/local/--prefix $T/usr/local}
  line=${line//install build/install $BUILD}
  (eval "$line") >"$T/install.out" 2>&1
  check "install example: cmake --install puts a stripped pelidor in bin/ that runs" \
    eval '"$T/usr/local/bin/pelidor" --version | grep -qx "Pelidor $VERSION" &&
          ! readelf -S "$T/usr/local/bin/pelidor" | grep -q " \.symtab "'
  # Uninstalling after cmake --install, as the Operating section says.
  local uninstall
  uninstall=$(grep -o 'xargs rm -f <build/install_manifest.txt' "$SOURCE/README.md")
  check "README shows how to uninstall after cmake --install" [ -n "$uninstall" ]
  (cd "$BUILD/.." && eval "${uninstall/<build\//<$BUILD/}") >"$T/uninstall.out" 2>&1
  check "uninstall example: nothing installed is left" \
    eval '[ -z "$(find "$T/usr/local" -type f)" ]'
}

try_backup() {  # try_backup <block file> <where>
  new_board "$GOOD"
  run_pelidor before-backup
  run_block "$1" backup
  check "backup example ($2): the archive holds the configuration, the serial, the log and the message file" \
    eval 'rc_is backup 0 && same_list "NETMAILM.DEF PELIDOR.CFG PELIDOR.LOG PELIDOR.MID" \
          "$(tar -tzf "$T/backups/pelidor-board.tar.gz" | LC_ALL=C sort | tr "\n" " " | sed "s/ \$//")"'
}

try_logrotate() {  # try_logrotate <block file>
  check "logrotate file in the README is examples/pelidor.logrotate" \
    same_as_example "$1" pelidor.logrotate
  new_board "$GOOD"
  run_pelidor before-rotate
  echo "transcript" >"$T/bbs/pelidor.out"
  subst <"$1" >"$T/logrotate.conf"
  logrotate -s "$T/logrotate.state" -f "$T/logrotate.conf" >"$T/logrotate.out" 2>&1
  check "logrotate renames PELIDOR.LOG and pelidor.out and makes no new log" \
    eval '[ -s "$T/bbs/PELIDOR.LOG.1" ] && [ -s "$T/bbs/pelidor.out.1" ] && no_file "$T/bbs/PELIDOR.LOG"' \
    || sed 's/^/     /' "$T/logrotate.out"
  new_board "$GOOD"
  run_pelidor after-rotate
  check "the next run starts a new PELIDOR.LOG" \
    eval 'head -1 "$T/bbs/PELIDOR.LOG" | grep -q "PELI Pelidor (1.01) Begin"'
}

# The MSGFORM command line as Pelidor runs it: a stand-in poster records it.
try_msgform_line() {  # try_msgform_line <block file>
  new_board "$REFUSED"
  config_line "ELVISMODE 1"
  printf '#!/bin/sh\nprintf "%%s\\n" "$0" "$@" >"%s"\n' "$T/msgform.args" >"$T/bbs/MSGFORM"
  chmod +x "$T/bbs/MSGFORM"
  run_pelidor msgform-line
  local expected
  expected=$(sed -e "s|/MSG:messagefile|/MSG:$T/bbs/NETMAILM.DEF|" -e 's|/TO:name|/TO:TOM GREEN|' \
               -e 's| /|\n/|g' "$1")
  check "MSGFORM's command line is as msgform(1) shows it" \
    eval 'same_list "$expected" "$(sed "1s|.*/||" "$T/msgform.args")"'
}

try_msgform_example() {  # try_msgform_example <block file>
  new_board
  run_block "$1" msgform-example
  run_pelidor after-note
  check "msgform example: the note is posted and the next run sends it to 1:100/200" \
    eval 'rc_is msgform-example 0 && rc_is after-note 0 &&
          grep -qF "Hello JOHN, all is well." "$T/ftn/outbound/006400c8.out"'
}

try_dump_find() {  # try_dump_find <block file>
  new_board "$GOOD" 'ANN LEE|IVAN|Zone two|TO: 2:5020/1|Hello Ivan' \
    'ANN LEE|SAM|A point|TO: 1:234/567.2|Hello Sam' 'ANN LEE|BUSY|Busy node|TO: 1:100/201|Hello busy'
  echo "$$" >"$T/ftn/outbound/006400c9.bsy"
  run_pelidor before-dump
  echo "transcript" >"$T/bbs/pelidor.out"
  run_block "$1" dump-find
  check "pelidor-dump example: the three packets and the stored message, cleanly (exit 0)" \
    eval 'rc_is dump-find 0 && same_list "00000002.out 006400c8.out 139c0001.out 2.msg" \
          "$(sed -n "s|^== .*/\([^/]*\): .*|\1|p" "$T/dump-find.out" | LC_ALL=C sort | tr "\n" " " | sed "s/ \$//")"'
}

try_dump_msgbase() {  # try_dump_msgbase <block file>
  new_board "$GOOD" "$REFUSED"
  run_block "$1" dump-msgbase
  check "pelidor-dump --msgbase example: the message file is whole (exit 0)" \
    eval 'rc_is dump-msgbase 0 && grep -q "unsent" "$T/dump-msgbase.out"'
}

# The uplink configuration of pelidor(1): every message goes into the
# uplink's packet, which carries the password, and the log says "via".
try_uplink() {  # try_uplink <block file>
  new_board "$GOOD"
  local line
  while IFS= read -r line; do
    sed -i "/^${line%% *} /d" "$T/bbs/PELIDOR.CFG"
    printf '%s\n' "$line" >>"$T/bbs/PELIDOR.CFG"
  done <"$1"
  local password
  password=$(sed -n 's/^PKTPWD1 [^ ]* //p' "$1")
  run_pelidor uplink
  local packet=$T/ftn/outbound/00ea0001.out
  check "uplink example: the message goes into 1:234/1's packet with the password, logged via 1:234/1" \
    eval 'rc_is uplink 0 && grep -qF "Hi Bob, lunch" "$packet" && [ -n "$password" ] &&
          grep -aqF -- "$password" "$packet" && grep -q "^  From:  .* via 1:234/1" "$T/bbs/PELIDOR.LOG" &&
          no_file "$T/ftn/outbound/006400c8.out"'
}

# The log of the manual page, produced: a packet, a busy node's stored
# message beside 4.msg, and a message with a control-A byte.
try_log_example() {  # try_log_example <block file>
  new_board 'ANN LEE|BOB|Hi|TO: 1:100/200|Hello Bob' 'ANN LEE|IVAN|Hi|TO: 2:5020/1|Hello Ivan' \
    "EVE|BOB|Hi|TO: 1:100/200|$(printf '\001')INTL 1:1/1 2:2/2"
  config_line "AKA1 2:250/1"
  mkdir -p "$T/ftn/outbound.002"
  : >"$T/ftn/netmail/4.msg"
  echo "$$" >"$T/ftn/outbound.002/139c0001.bsy"
  local stamp
  stamp=$(sed -n '1s/^\([0-9]*\)-\([0-9]*\)-\([0-9]*\) \([0-9:]*\) .*/\3-\1-\2 \4/p' "$1")
  (cd "$T/bbs" && TZ=UTC faketime -f "$stamp" "$BIN/pelidor" </dev/null >"$T/log-example.out" 2>&1)
  local example=$1
  check "the run log example of pelidor(1) is what such a run logs" \
    eval 'diff <(tr -d "\r" <"$T/bbs/PELIDOR.LOG" | sed "s/ *\$//") "$example" >"$T/log-example.diff" ||
          { sed "s/^/     /" "$T/log-example.diff"; false; }'
}

# The layout's picture: each arrow says what a part may use, as the floor
# check's table allows it (platform and text left out of the picture).
try_layout() {
  check "README.md's picture of the parts says what the floor check's table allows" \
    python3 - "$1" "$SOURCE/tests/platform/floor_check.sh" <<'PY'
import re, sys
picture = open(sys.argv[1], encoding="utf-8").read()
table = open(sys.argv[2], encoding="utf-8").read()
allowed = {m.group(1): set(m.group(2).split()) - {"platform", "text"}
           for m in re.finditer(r"^  '([a-z]+)\|([a-z ]*)'$", table, re.M)}
shown = {}
for line in picture.splitlines():
    for part in line.split(";"):
        left, _, right = part.partition("\u25ba")
        if not right:
            continue
        names = [n.strip(" \u2500,") for n in left.split(",")]
        uses = {u.strip() for u in right.split(",")} - {"platform", "text"}
        for n in names:
            if n and not right.strip().startswith("every part"):
                shown.setdefault(n, set()).update(u for u in uses if re.fullmatch(r"[a-z]+", u))
bad = [n for n in allowed if n != "run" and shown.get(n, set()) != allowed[n]]
for n in bad:
    print("%s: picture %s, table %s" % (n, sorted(shown.get(n, set())), sorted(allowed[n])))
sys.exit(1 if bad else 0)
PY
}

# The requeue's log line: a message sent, requeued, and the message file as
# it was before the run.
try_requeue() {  # try_requeue <block file>
  local pattern
  pattern=$(sed -e 's/[().*]/\\&/g' -e 's/message [0-9]*/message [0-9]+/' -e 's/record [0-9]*/record [0-9]+/' "$1")
  new_board "$GOOD"
  run_pelidor requeue-sent
  run_pelidor requeue --requeue 1
  check "pelidor(1)'s requeue line is what pelidor --requeue logs; the message is unsent again" \
    eval 'rc_is requeue-sent 0 && rc_is requeue 0 && unmarked &&
          tr -d "\r" <"$T/bbs/PELIDOR.LOG" | grep -qxE "$pattern"'
}

# The tosser beside Pelidor, as the README sets it up: crashmail's
# configuration, the lines of PELIDOR.CFG and the batch file, run as
# written. A reply from the uplink, with its password, waits in binkd's
# secure inbound; crashmail tosses it, the import posts it to its caller,
# the export writes the caller's message as a Local stored message, and
# crashmail packs that for the uplink, with the password.
try_tosser() {  # try_tosser <prefs block> <PELIDOR.CFG block> <batch block>
  if ! install_missing crashmail crashmail; then
    check "crashmail is there to try the tosser example" false
    return
  fi
  new_board "$GOOD"
  local line prefs
  while IFS= read -r line; do
    sed -i "/^${line%% *} /d" "$T/bbs/PELIDOR.CFG"
    printf '%s\n' "$line" >>"$T/bbs/PELIDOR.CFG"
  done < <(subst <"$2")
  prefs=$(sed -n '1s|^; \([^:]*\):.*|\1|p' "$1" | subst)
  mkdir -p "$(dirname "$prefs")"
  subst <"$1" >"$prefs"
  # The directories the configuration names, made first as the README says.
  sed -n -e 's/^\(INBOUND\|OUTBOUND\|PACKETDIR\|TEMPDIR\|CREATEPKTDIR\) "\([^"]*\)"$/\2/p' \
    -e 's/^\(NETMAIL\|AREA\) .* MSG "\([^"]*\)"$/\2/p' \
    -e 's/^\(LOGFILE\|STATSFILE\|DUPEFILE\) "\([^"]*\)\/[^/"]*".*/\2/p' "$prefs" | xargs mkdir -p
  local inbound password log
  inbound=$(sed -n 's/^INBOUND "\(.*\)"$/\1/p' "$prefs")
  password=$(sed -n 's/^NODE 1:234\/1 "[^"]*" "\([^"]*\)".*/\1/p' "$prefs")
  log=$(sed -n 's/^LOGFILE "\(.*\)"$/\1/p' "$prefs")
  python3 "$TOOLS" inpacket "$inbound/0000abcd.pkt" 1:234/1 1:234/567 --password "$password" \
    'SYSOP UPLINK|MARY BROWN|Re: Lunch|Friday suits me, Mary.' || die "cannot write a packet"
  run_block "$3" tosser
  check "tosser example: crashmail tosses, pelidor posts and exports, crashmail packs (exit 0), no complaint" \
    eval 'rc_is tosser 0 && [ -n "$password" ] && ! grep -E "^! |[Ee]rror|[Ff]ailed" "$log" &&
          [ -z "$(ls -A "$inbound")" ]' || sed 's/^/     | /' "$T/tosser.out" "$log" 2>/dev/null | tail -20
  check "tosser example: the uplink's reply is posted to MARY BROWN from its stored message" \
    eval 'python3 "$TOOLS" board "$T/bbs/NETMAILM.DEF" | grep -F "\"to\": \"MARY BROWN\"" |
            grep -F "\"FROM: 1:234/1 SYSOP UPLINK\"" | grep -qF "Friday suits me, Mary." &&
          tr -d "\r" <"$T/bbs/PELIDOR.LOG" | grep -qE "^  From:  SYSOP UPLINK @ 1:234/1 To:  MARY BROWN @ 1:234/567 \(#[0-9]+, [0-9]+\.(MSG|msg)\)\$"'
  local packed
  packed=$(find "$T/ftn" -path "*/outbound*" -type f -exec grep -lF "Hi Bob, lunch" {} + 2>/dev/null)
  check "tosser example: the caller's message leaves in crashmail's packet for the uplink, with its password" \
    eval '[ -n "$packed" ] && grep -qaF -- "$password" $packed' || find "$T/ftn" -path "*/outbound*" -type f | sed 's/^/     | /'
}

# USERLIST from the board's user file: the README's line on a user file of
# 128-byte records, some empty, one with a name no caller can have.
try_userlist() {  # try_userlist <block file>
  new_board
  python3 - "$T/bbs/USERS" <<'EOF'
import sys
names = [b"JOHN SMITH", b"", b"MARY BROWN", b"bad\x01name", b"SYSOP", b"\0" * 31, b"SMITH-JONES, J.R. 2ND"]
with open(sys.argv[1], "wb") as f:
    for n in names:
        # The name, blanks to 31, then the rest of the record (binary, with
        # a LF and blanks in it).
        f.write(n.ljust(31, b" ") + b"\x0a\x00\x07" + b" " * 94)
EOF
  run_block "$1" userlist
  check "USERLIST example: one line per name a caller can have, trailing blanks cut" \
    eval 'rc_is userlist 0 && same_list "JOHN SMITH|MARY BROWN|SYSOP|SMITH-JONES, J.R. 2ND" "$(tr "\n" "|" <"$T/bbs/USERLIST" | sed "s/|\$//")"'
}

# binkd's two inbounds: Debian's stock configuration sets both to one
# directory, as the README says; the README's lines make them two, binkd
# reads them so, and the secure one is the sample's INBOUND.
try_binkd_inbounds() {  # try_binkd_inbounds <block file>
  local secure insecure stock=/etc/binkd/binkd.cfg
  secure=$(sed -n 's/^inbound //p' "$1")
  insecure=$(sed -n 's/^inbound-nonsecure //p' "$1")
  check "binkd example: two different inbounds, the secure one the sample's INBOUND" \
    eval '[ -n "$secure" ] && [ -n "$insecure" ] && [ "$secure" != "$insecure" ] &&
          grep -qx ";INBOUND $secure" "$SOURCE/docs/PELIDOR.CFG.sample"'
  if [ -f "$stock" ]; then
    check "Debian's stock binkd.cfg sets both inbounds to $(sed -n 's/^inbound //p' "$stock"), as the README says" \
      eval '[ "$(sed -n "s/^inbound //p" "$stock")" = "$(sed -n "s/^inbound-nonsecure //p" "$stock")" ] &&
            grep -qF "(\`$(sed -n "s/^inbound //p" "$stock")\`)" "$SOURCE/README.md"'
  fi
  if command -v binkd >/dev/null; then
    mkdir -p "$T/ftn/outbound" "$T/binkd" "$(subst <<<"$secure")" "$(subst <<<"$insecure")"
    { printf '%s\n' "domain fidonet $T/ftn/outbound 1" "address 1:234/567@fidonet" 'sysname "Board"' \
        'sysop "Sysop"' 'location "Here"' 'nodeinfo 115200,TCP,BINKP' "log $T/binkd/binkd.log"
      subst <"$1"; } >"$T/binkd/binkd.cfg"
    binkd -d "$T/binkd/binkd.cfg" >"$T/binkd/dump" 2>&1
    check "binkd reads the example's lines as two inbounds" \
      eval 'grep -qE "^inbound +\"$(subst <<<"$secure")\"\$" "$T/binkd/dump" &&
            grep -qE "^inbound-nonsecure +\"$(subst <<<"$insecure")\"\$" "$T/binkd/dump"' || sed 's/^/     | /' "$T/binkd/dump" | head -5
  fi
}

# make-demo-board(1)'s example, run with the package's programs: a board of
# the size asked for, linked to the installed poster, its export, the reply
# taken in and read back as its caller reads it.
try_demo_example() {  # try_demo_example <block file>
  new_board
  run_block "$1" demo-example
  local file=$T/bbs/demo/NETMAILM.DEF records
  records=$(sed -n '1s/.*--records \([0-9]*\) .*/\1/p' "$1")
  check "make-demo-board example: the reply is read back as its caller reads it (exit 0)" \
    eval 'rc_is demo-example 0 && grep -qx "Friday suits me: noon at the usual place?" "$T/demo-example.out" &&
          grep -qx "FROM: 1:100/200 Bob Jones" "$T/demo-example.out"'
  check "make-demo-board example: the board has the records asked for and the installed poster" \
    eval '[ -n "$records" ] && [ "$(head -c 128 "$file" | cut -c 82-88 | tr -d " ")" = "$records" ] &&
          [ "$(readlink "$T/bbs/demo/MSGFORM")" = "$BIN/msgform" ]'
}

# A packet holding echomail stays in INBOUND, logged as the documents say.
try_echomail_left() {
  new_import_board
  reply_packet 0000abcd.pkt 1:234/567
  python3 - "$INBOUND_DIR/0000abcd.pkt" <<'EOF'
import sys
p = open(sys.argv[1], "rb").read()
# The message's text begins with an AREA: line, as echomail's does.
open(sys.argv[1], "wb").write(p.replace(b"\x01INTL ", b"AREA:DEMO.ECHO\r\x01INTL ", 1))
EOF
  run_pelidor echomail --import
  local line
  line=$(sed -n 's/.*(`\(\* Pelidor left <packet> in INBOUND: it holds echomail\)`).*/\1/p' "$SOURCE/README.md")
  check "a packet holding echomail stays in INBOUND, nothing posted (exit 0), logged as the README quotes it" \
    eval 'rc_is echomail 0 && [ -f "$INBOUND_DIR/0000abcd.pkt" ] && no_reply_posted && [ -n "$line" ] &&
          tr -d "\r" <"$T/bbs/PELIDOR.LOG" | grep -qxF "${line/<packet>/0000abcd.pkt}"'
  local man_line='.RI "\(lq* Pelidor left " packet " in INBOUND: it holds echomail\(rq" :'
  check "README and pelidor(1) say echomail is left in INBOUND, not left for a tosser" \
    eval '! grep -qi "echomail is left for a tosser" "$SOURCE/README.md" "$SOURCE/docs/man/pelidor.1" &&
          grep -qxF -- "$man_line" "$SOURCE/docs/man/pelidor.1"'
}
try_echomail_left

# --- every block ------------------------------------------------------------

python3 "$HERE/doc_blocks.py" "$T/blocks" "$SOURCE/README.md" "$SOURCE"/docs/man/*.1 \
  || die "cannot take the examples out of the documents"
while IFS=$'\t' read -r n where first; do
  block=$T/blocks/$n.txt
  second=$(sed -n 2p "$block")
  echo "-- $where: $first"
  case "$first" in
    "bash scripts/demo.sh"*)
      # The test command runs this very test, and the demo builds into the
      # source tree: both are read, not run, here.
      check "$where: the two commands name scripts that bash can read" \
        eval 'grep -o "scripts/[a-z]*\.sh" "$block" | while read -r s; do bash -n "$SOURCE/$s" || exit 1; done' ;;
    "pelidor --check >/dev/null; [ \$? -ne 1 ] && pelidor" | \
    "cd /srv/bbs && { pelidor --check >/dev/null; [ \$? -ne 1 ] && pelidor; }")
      try_gate "$block" "$where" ;;
    "bash scripts/windows_zip.sh"*)
      # The Windows tests build the ZIP through this very script.
      check "$where: the script is there, bash can read it, and the Windows tests use it" \
        eval 'bash -n "$SOURCE/scripts/windows_zip.sh" && grep -q "windows_zip.sh" "$SOURCE/scripts/windows_tests.sh"' ;;
    "; C:\\BBS\\PELIDOR.CFG" | "@echo off")
      # Run as written under wine by the Windows tests, with the ZIP's programs.
      check "$where: tests/windows/readme_test.sh runs this block" \
        grep -qF -- "\$3 == \"$(sed 's/\\/\\\\/g' <<<"$first")\"" "$SOURCE/tests/windows/readme_test.sh" ;;
    "TO: 2:5020/1") try_to_line "$block" "$where" ;;
    "ROUTE1 "*) try_uplink "$block" ;;
    "cd /srv/bbs")
      case "$(cat "$block")" in
        *msgform*) try_msgform_example "$block" ;;
        *--import*) try_batch "$block" "$where"; try_batch_import "$block" "$where" ;;
        *) try_batch "$block" "$where" ;;
      esac ;;
    "# /etc/cron.d/pelidor"*) try_cron "$block" ;;
    "# /etc/systemd/system/pelidor."*) try_unit "$block" ;;
    "systemctl daemon-reload && systemctl enable --now "*)
      # No systemd runs in a test; the units it enables must be among those
      # shown, each with an [Install] section.
      check "$where: the units enabled are shown and can be enabled" \
        eval 'for u in ${first##*--now }; do grep -q "^\[Install\]" "$SOURCE/docs/examples/$u" || exit 1; done' ;;
    "Rats! Error was "*) try_report "$block" "$where" ;;
    "cmake -S . -B build "*) try_install "$block" ;;
    "cd /srv/bbs && tar "*) try_backup "$block" "$where" ;;
    "# /etc/logrotate.d/pelidor") try_logrotate "$block" ;;
    "MSGFORM /LTR:"*) try_msgform_line "$block" ;;
    "find /var/spool/ftn/"*) try_dump_find "$block" ;;
    "pelidor-dump --msgbase "*) try_dump_msgbase "$block" ;;
    *" PELI Pelidor (1.01) Begin") try_log_example "$block" ;;
    "* Pelidor requeued message "*) try_requeue "$block" ;;
    # The tosser's three blocks are tried together, after the loop.
    "; /etc/crashmail/crashmail.prefs"*) TOSSER_PREFS=$block ;;
    "NETMAIL /var/spool/ftn/netmail") TOSSER_CFG=$block ;;
    "crashmail SETTINGS "*) TOSSER_BATCH=$block ;;
    "perl -e "*"USERS >"*"USERLIST") try_userlist "$block" ;;
    "make-demo-board --records "*) try_demo_example "$block" ;;
    "inbound /var/spool/ftn/"*) try_binkd_inbounds "$block" ;;
    "run ─► every part"*) try_layout "$block" ;;
    *) check "$where shows an example that this test does not try: $first" false ;;
  esac
done <"$T/blocks/index"
check "the README shows crashmail's configuration, PELIDOR.CFG's lines and the batch file beside a tosser" \
  eval '[ -n "${TOSSER_PREFS:-}" ] && [ -n "${TOSSER_CFG:-}" ] && [ -n "${TOSSER_BATCH:-}" ]' &&
  try_tosser "$TOSSER_PREFS" "$TOSSER_CFG" "$TOSSER_BATCH"

# The units as written, with the package's programs in place.
mkdir -p "$ROOT/etc/systemd/system" "$ROOT/usr/lib/systemd"
cp -r /usr/lib/systemd/system "$ROOT/usr/lib/systemd/" 2>/dev/null
for unit in "${UNITS[@]}"; do cp "$SOURCE/docs/examples/$unit" "$ROOT/etc/systemd/system/"; done
check "the README shows the service, the timer and the path unit" \
  same_list "pelidor.service pelidor.timer pelidor.path" "${UNITS[*]}"
check "systemd-analyze verify accepts the three units as written" \
  eval 'systemd-analyze verify --root="$ROOT" "${UNITS[@]/#//etc/systemd/system/}" >"$T/verify.out" 2>&1 ||
        { sed "s/^/     /" "$T/verify.out"; false; }'
check "the path unit watches the message file the sample configures" \
  eval '[ "$(sed -n "s/^PathChanged=//p" "$SOURCE/docs/examples/pelidor.path")" = \
          "$(sed -n "s/^MSGBASE //p" "$SOURCE/docs/PELIDOR.CFG.sample")" ]'

# --- inline commands --------------------------------------------------------

# ln -s /usr/bin/msgform MSGFORM: the installed poster posts the letters.
new_board "$REFUSED"
config_line "ELVISMODE 1"
link=$(grep -o 'ln -s /usr/bin/msgform MSGFORM' "$SOURCE/README.md" | head -1)
check "README shows how to link the poster into the board" [ -n "$link" ]
(cd "$T/bbs" && eval "$(subst <<<"$link")")
run_pelidor linked
check "with the poster linked, the failure letter is posted and logged as barfed" \
  eval '"$BIN/pelidor-dump" --msgbase "$T/bbs/NETMAILM.DEF" | grep -q "TOM GREEN" &&
        grep -q "^\* Pelidor barfed all over TOM GREEN" "$T/bbs/PELIDOR.LOG"'

# man -l docs/man/<page>: the manual from the source tree.
for page in pelidor msgform pelidor-dump make-demo-board; do
  check "man -l docs/man/$page.1 shows the page" \
    eval '(cd "$SOURCE" && MANWIDTH=80 man -l "docs/man/$page.1" 2>/dev/null) | grep -q "^NAME"'
done

# --- the programs' own help --------------------------------------------------

for program in pelidor msgform pelidor-dump; do
  for option in --help -h; do
    "$BIN/$program" "$option" >"$T/help.out" 2>"$T/help.err"
    rc=$?
    check "$program $option: usage on standard output, the manual named, exit 0" \
      eval '[ "$rc" -eq 0 ] && [ ! -s "$T/help.err" ] && grep -qi "^usage: $program" "$T/help.out" &&
            grep -q "man $program" "$T/help.out"'
  done
  "$BIN/$program" --version >"$T/version.out" 2>&1
  rc=$?
  check "$program --version names Pelidor $VERSION (exit 0)" \
    eval '[ "$rc" -eq 0 ] && grep -qF "Pelidor $VERSION" "$T/version.out"'
done
"$BIN/make-demo-board" --help >"$T/help.out" 2>"$T/help.err"
rc=$?
check "make-demo-board --help: usage with --records and --reply on standard output, the manual named, exit 0" \
  eval '[ "$rc" -eq 0 ] && [ ! -s "$T/help.err" ] && grep -q "^usage: make-demo-board \[--records N\]" "$T/help.out" &&
        grep -q -- "--reply" "$T/help.out" && grep -q "man make-demo-board" "$T/help.out"'
check "the changelog's newest entry is version $VERSION" \
  eval '[ "$(sed -n 1p "$SOURCE/docs/package/changelog")" = "pelidor ($VERSION) unstable; urgency=medium" ]'
check "the README's Windows ZIP is that of version $VERSION" \
  grep -qF "pelidor-$VERSION-win64.zip" "$SOURCE/README.md"
for page in "$SOURCE"/docs/man/*.1; do
  check "$(basename "$page")'s footer names Pelidor $VERSION" \
    eval 'sed -n 1p "$page" | grep -qE "^\.TH [A-Z-]+ 1 [0-9-]+ \"Pelidor $VERSION\" "'
done
check "the Windows README and the sample configuration name version $VERSION" \
  eval 'grep -qx "Version $VERSION: pelidor --version, msgform --version and" "$SOURCE/docs/windows/README.txt" &&
        grep -qx "; PELIDOR.CFG -- sample configuration for Pelidor $VERSION" "$SOURCE/docs/PELIDOR.CFG.sample"'
check "LICENSE holds the MIT licence; the package's copyright says Expat" \
  eval 'grep -qx "MIT License" "$SOURCE/LICENSE" &&
        grep -qx "License: Expat" "$SOURCE/docs/package/copyright" &&
        ! grep -qi "all rights reserved" "$SOURCE/docs/package/copyright"'
"$BIN/pelidor" --help >"$T/help.out"
check "pelidor --help names the sample configuration and shows the gate" \
  eval 'grep -q "PELIDOR.CFG.sample" "$T/help.out" &&
        grep -qxF "  pelidor --check >/dev/null; [ \$? -ne 1 ] && pelidor" "$T/help.out"'

# --- the documents agree ----------------------------------------------------

# What to do with each kind of set-aside once its cause is fixed, and
# UNKNOWNTO's default in words, in each document a sysop reads.
python3 - "$SOURCE/README.md" "$SOURCE/docs/man/pelidor.1" "$SOURCE/docs/windows/README.txt" \
  "$SOURCE/docs/PELIDOR.CFG.sample" <<'EOF' >"$T/takeback.out" 2>&1
import re, sys
bad = 0
def text(path):
    t = open(path, encoding="utf-8").read().replace("\\-", "-")
    t = re.sub(r"^\.[A-Z]+ ?", "", t, flags=re.M)  # roff requests: their words only
    return " ".join(t.replace("`", "").replace("*", "").split())
for path in sys.argv[1:4]:
    t = text(path)
    start = t.find("Taking back from BADDIR")
    if start < 0:
        print("%s: no taking back from BADDIR" % path); bad = 1; continue
    para = t[start:start + 900]
    for words in (".sec", ".bad", ".pkt", "INBOUND", "upes are dropped", ".ntu", ".oth",
                  "tosser", "set them aside again", ".big", "by hand"):
        if words not in para:
            print("%s: taking back says nothing of %r" % (path, words)); bad = 1
for path in (sys.argv[1], sys.argv[2], sys.argv[4]):
    if "to the name SYSOP" not in text(path):
        print("%s: UNKNOWNTO's default not said as the name SYSOP" % path); bad = 1
sys.exit(bad)
EOF
takeback=$?
check "README, pelidor(1) and the Windows README say how to take back each set-aside; UNKNOWNTO's default is the name SYSOP" \
  [ "$takeback" -eq 0 ] || sed 's/^/     /' "$T/takeback.out"

# The two checks of an import, in the words the program prints: README
# and pelidor(1) say what each shows and that the import's faults leave
# --check's code alone; --help names the verdict.
python3 - "$SOURCE/README.md" "$SOURCE/docs/man/pelidor.1" "$T/help.out" <<'EOF' >"$T/importcheck.out" 2>&1
import re, sys
bad = 0
def text(path):
    t = open(path, encoding="utf-8").read().replace("\\-", "-").replace("\\(dq", '"')
    t = re.sub(r"^\.[A-Z]+ ?", "", t, flags=re.M)
    return " ".join(t.replace("`", "").replace("*", "").split())
for path in sys.argv[1:3]:
    t = text(path)
    for words in ("stored messages for this board wait for pelidor --import", "in the words the import stops with",
                  "Verdict:", "as a run writes", "naming both keys", "letter case or through a link"):
        if words not in t:
            print("%s: says nothing of %r" % (path, words)); bad = 1
if "end with a verdict" not in " ".join(open(sys.argv[3], encoding="utf-8").read().split()):
    print("--help: --import --check names no verdict"); bad = 1
sys.exit(bad)
EOF
importcheck=$?
check "README, pelidor(1) and --help say what --check and --import --check tell of an import" \
  [ "$importcheck" -eq 0 ] || sed 's/^/     /' "$T/importcheck.out"

python3 - "$SOURCE/README.md" "$SOURCE/docs/man/pelidor.1" "$T/help.out" <<'EOF' >"$T/agree.out" 2>&1
import re, sys
readme = open(sys.argv[1], encoding="utf-8").read()
man = open(sys.argv[2], encoding="utf-8").read().replace("\\-", "-")
help_text = open(sys.argv[3], encoding="utf-8").read()

def section(text, start, end):
    return text[text.index(start):text.index(end, text.index(start))]

def readme_codes(title):
    table = section(readme, title, "\n\n#")
    return sorted(int(c) for c in re.findall(r"^\| (\d+) \|", table, re.M))

def man_codes(title, end):
    return sorted(int(c) for c in re.findall(r"^\.TP\n\.B (\d+)\n", section(man, title, end), re.M))

found = []
exits = (readme_codes("### Exit codes"), man_codes(".SH EXIT STATUS", ".SH FILES"),
         sorted(int(c) for c in re.findall(r"^  (\d+) ", section(help_text, "Exit codes:", "--check"), re.M)))
found.append(("exit codes", exits))
found.append(("report codes", (readme_codes("| code | failure |"), man_codes(".SS Codes", ".SH EXIT STATUS"))))
readme_phases = [" ".join(p.split()) for p in
                 re.findall(r"`([^`]+)`", section(readme, "The phases are", ";"))]
man_phases = re.findall(r"^\.TP\n\.B (.+)$", section(man, ".SS Phases", ".PP"), re.M)
found.append(("phases", (readme_phases, man_phases)))
gate = "pelidor --check >/dev/null; [ $? -ne 1 ] && pelidor"
found.append(("the gate", tuple(gate in t for t in (readme, man, help_text))))
bad = 0
for what, values in found:
    if any(v != values[0] for v in values) or not values[0]:
        print("%s differ: %s" % (what, " / ".join(str(v) for v in values)))
        bad = 1
sys.exit(bad)
EOF
agree=$?
check "README, pelidor(1) and --help agree on exit codes, report codes, phases and the gate" \
  [ "$agree" -eq 0 ] || sed 's/^/     /' "$T/agree.out"

# Both directions, the phases and the import's files, in each place a
# sysop reads them: the README's opening and pelidor(1)'s NAME and
# DESCRIPTION name the import as well as the export; the phase lists of the
# README and pelidor(1) hold every phase a problem report can name (the
# labels of src/run/traps.h) and nothing else; pelidor(1)'s FILES, the
# README's "Names Pelidor creates" and --help's files name PELIDOR.DUP and
# PELIDOR.JNL.
python3 - "$SOURCE/README.md" "$SOURCE/docs/man/pelidor.1" "$T/help.out" "$SOURCE/src/run/traps.h" \
  <<'EOF' >"$T/agree2.out" 2>&1
import re, sys
readme = open(sys.argv[1], encoding="utf-8").read()
man = open(sys.argv[2], encoding="utf-8").read().replace("\\-", "-")
help_text = open(sys.argv[3], encoding="utf-8").read()
traps = open(sys.argv[4], encoding="utf-8").read()
bad = 0
def fail(why):
    global bad
    print(why)
    bad = 1
def section(text, start, end):
    at = text.find(start)
    if at < 0:
        fail("no %r" % start)
        return ""
    stop = text.find(end, at + len(start))
    return text[at:stop if stop >= 0 else len(text)]
def words(text):
    return " ".join(text.replace("`", "").split())

opening = words(section(readme, "Pelidor is a batch utility", "\n\n"))
for w in ("pelidor --import", "posts the replies", "turns every unsent message"):
    if w not in opening:
        fail("README's opening paragraph lacks %r" % w)
name = section(man, ".SH NAME", ".SH SYNOPSIS")
if "export" not in name or "import" not in name:
    fail("pelidor(1)'s NAME does not name both directions: %r" % name)
description = words(section(man, ".SH DESCRIPTION", ".PP"))
for w in ("pelidor --import", "INBOUND", "MSGIN", "turns every message"):
    if w not in description:
        fail("pelidor(1)'s DESCRIPTION, first paragraph, lacks %r" % w)

table = section(traps, "kTrapTable[] = {", "};")
labels = set(re.findall(r'^\s*\{Trap::k\w+, \w+, "([^"]+)"', table, re.M))
readme_phases = set(" ".join(p.split()) for p in
                    re.findall(r"`([^`]+)`", section(readme, "The phases are", ";")))
man_phases = set(re.findall(r"^\.TP\n\.B (.+)$", section(man, ".SS Phases", ".PP"), re.M))
if not labels:
    fail("no phase labels found in traps.h")
for where, phases in (("README", readme_phases), ("pelidor(1)", man_phases)):
    if phases != labels:
        fail("%s's phases differ from the trap table: missing %s, extra %s"
             % (where, sorted(labels - phases), sorted(phases - labels)))

files = section(man, ".SH FILES", ".SH ")
names = section(readme, "### Names Pelidor creates", "\n### ")
help_files = section(help_text, "Files in the current directory:", "Files named in")
for name in ("PELIDOR.DUP", "PELIDOR.JNL"):
    if not re.search(r"^\.TP\n\.I %s\n" % re.escape(name), files, re.M):
        fail("pelidor(1)'s FILES has no entry %s" % name)
    if "`%s`" % name not in names:
        fail("the README's Names Pelidor creates lacks %s" % name)
    if not re.search(r"^  %s " % re.escape(name), help_files, re.M):
        fail("--help's files in the current directory lack %s" % name)
sys.exit(bad)
EOF
agree2=$?
check "README and pelidor(1) name both directions, every phase of the trap table, PELIDOR.DUP and PELIDOR.JNL (and --help the two files)" \
  [ "$agree2" -eq 0 ] || sed 's/^/     /' "$T/agree2.out"

finish
