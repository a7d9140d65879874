#!/usr/bin/env bash
# The README's Windows examples, run as written under wine: the ZIP
# extracted into C:\Pelidor, the demo board's message file as
# C:\BBS\NETMAILM.DEF, the README's PELIDOR.CFG block as C:\BBS\PELIDOR.CFG
# and its batch files run by wine's cmd. The export-only batch file, on the
# board without its INBOUND and BADDIR lines, must export the demo's
# messages into C:\FTN\OUTBOUND, leave the lines the batch file prints, and
# answer each exit code as the README says; the batch file that imports
# first must post a reply waiting in INBOUND where the board shows it, then
# export, and answer the import's codes in its own words.
#
#   readme_test.sh ZIP README
#
# Needs wine; WINEPREFIX is made in a scratch directory.
set -uo pipefail
zip=$(realpath "$1")
readme=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
T=$(mktemp -d)
trap 'wineserver -k 2>/dev/null; rm -rf "$T"' EXIT
export WINEPREFIX=$T/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
NAME=readme_test
. "$here/../integration/lib.sh"

# Whether every line of the file ends with one CR and a LF, the last one too.
crlf_only() {
  python3 -c 'import sys
b = open(sys.argv[1], "rb").read()
sys.exit(0 if b.endswith(b"\r\n") and b.count(b"\n") == b.count(b"\r\n")
         and b"\r\r\n" not in b else 1)' "$1"
}

wineboot -i >/dev/null 2>&1
C=$WINEPREFIX/drive_c
mkdir -p "$C/Pelidor" "$C/BBS" "$C/FTN/NETMAIL" "$C/FTN/OUTBOUND"
# "Extract it into C:\Pelidor": the programs must then be where the batch
# file runs them.
(cd "$C/Pelidor" && unzip -q "$zip") || die "cannot unzip $zip"
check "the ZIP extracted into C:\\Pelidor puts pelidor.exe there" test -f "$C/Pelidor/pelidor.exe"
for f in README.txt PELIDOR.CFG.sample pelidor.txt msgform.txt pelidor-dump.txt make-demo-board.txt; do
  check "the ZIP holds $f with CR LF line ends only" crlf_only "$C/Pelidor/$f"
done
check "the manuals and the sample name nothing only Linux has" \
  sh -c "! grep -n -i -E '/srv|/var/|/usr/|/etc/|systemd|dpkg|debian|cron|man pelidor|man -l|flock' \
           '$C/Pelidor/pelidor.txt' '$C/Pelidor/msgform.txt' '$C/Pelidor/pelidor-dump.txt' \
           '$C/Pelidor/make-demo-board.txt' \
           '$C/Pelidor/PELIDOR.CFG.sample'"
# The code list is true on Windows: no code said to be unused only on Linux,
# and the Windows errors named with the codes they get.
codes_words() {
  python3 -c 'import re, sys
text = open(sys.argv[1], newline="").read().replace("\r\n", "\n")
text = re.sub(r"(\w)-\n\s*(\w)", r"\1\2", text)
text = " ".join(text.split())
start = text.find("The codes 9, 25, 52, 55, 62, 71 and 72")
end = text.find("EXIT STATUS", start)
sys.exit(0 if start >= 0 and end > start and all(w in text[start:end] for w in sys.argv[2:])
         and "on Linux" not in text[start:end] else 1)' "$@"
}
check "pelidor.txt says the codes 9, 25... are raised on no system and gives the Windows errors their codes" \
  codes_words "$C/Pelidor/pelidor.txt" "Pelidor raises none of them" "a drive that is not ready 68" \
    "a name Windows cannot use as written" "any other error of the system 57, not 75"
check "the sample's paths are a Windows board's" \
  grep -q -x $'MSGBASE C:\\\\BBS\\\\NETMAILM.DEF\r' "$C/Pelidor/PELIDOR.CFG.sample"
check "the Windows README covers setup, the batch file and Task Scheduler" \
  sh -c "grep -q '^Setting up' '$C/Pelidor/README.txt' && grep -q '^The batch file' '$C/Pelidor/README.txt' &&
         grep -q '^Task Scheduler' '$C/Pelidor/README.txt'"

# The README's blocks, as a reader sees them.
python3 "$here/../integration/doc_blocks.py" "$T/blocks" "$readme" >/dev/null
config=$(awk -F'\t' '$3 == "; C:\\BBS\\PELIDOR.CFG" {print $1}' "$T/blocks/index")
batch='' batch2=''
for n in $(awk -F'\t' '$3 == "@echo off" {print $1}' "$T/blocks/index"); do
  if grep -q -- '--import' "$T/blocks/$n.txt"; then batch2=$n; else batch=$n; fi
done
[ -n "$config" ] && [ -n "$batch" ] && [ -n "$batch2" ] ||
  die "the README shows no Windows PELIDOR.CFG, export-only batch file or batch file with the import"
# The board that takes no replies: the README's configuration without its
# INBOUND and BADDIR lines, as the README says such a board writes it.
oneway_config() {
  grep -v -E '^(INBOUND|BADDIR) ' "$T/blocks/$config.txt" | sed 's/$/\r/' >"$C/BBS/PELIDOR.CFG"
}
check "the README's configuration sets INBOUND and BADDIR" \
  sh -c "grep -q '^INBOUND ' '$T/blocks/$config.txt' && grep -q '^BADDIR ' '$T/blocks/$config.txt'"
oneway_config
sed 's/$/\r/' "$T/blocks/$batch.txt" >"$C/BBS/NETMAIL.BAT"
sed 's/$/\r/' "$T/blocks/$batch2.txt" >"$C/BBS/NETMAIL2.BAT"
# README.txt in the ZIP shows both batch files as the README does.
for n in "$batch" "$batch2"; do
  check "README.txt shows the README's batch file $(grep -q -- --import "$T/blocks/$n.txt" && echo 'with the import' || echo 'for the export alone')" \
    python3 -c 'import sys
block = "".join("  " + l if l.strip() else l for l in open(sys.argv[1]).read().splitlines(True))
sys.exit(0 if block in open(sys.argv[2], newline="").read().replace("\r\n", "\n") else 1)' \
      "$T/blocks/$n.txt" "$C/Pelidor/README.txt"
done

# The demo board's message file, made by the ZIP's own tool.
wine "$C/Pelidor/make-demo-board.exe" 'C:\demo' >/dev/null 2>&1
check "make-demo-board.exe made the demo board" test -f "$C/demo/NETMAILM.DEF"
cp "$C/demo/NETMAILM.DEF" "$C/BBS/NETMAILM.DEF"

# --help and /?: the same text, CR LF, the batch file's gate and the manual
# in this folder; no shell gate, no man page, no Debian path.
# Captured into files: a command substitution would drop the last line end.
(cd "$C/BBS" && wine 'C:\Pelidor\pelidor.exe' --help) >"$T/help.txt"
help_rc=$?
(cd "$C/BBS" && wine 'C:\Pelidor\pelidor.exe' '/?') >"$T/slash.txt"
check "--help exits 0" test "$help_rc" -eq 0
check "/? shows the help" cmp -s "$T/slash.txt" "$T/help.txt"
check "--help ends every line with CR LF" crlf_only "$T/help.txt"
help=$(tr -d '\r' <"$T/help.txt")
check "--help shows the batch file's gate and pelidor.txt" \
  bash -c 'grep -q -x "  pelidor --check >NUL" <<<"$1" &&
           grep -q -x "  if %errorlevel% neq 1 pelidor" <<<"$1" && grep -q "pelidor.txt" <<<"$1"' _ "$help"
check "--help names no shell gate, man page or Debian path" \
  bash -c '! grep -E "/dev/null|\[ \\\$\? |man pelidor|/usr/share" <<<"$1"' _ "$help"

# The sample, copied as the Windows README says, fits a board laid out as its
# paths say: --check finds every directory and predicts a clean run.
cp "$C/Pelidor/PELIDOR.CFG.sample" "$C/BBS/PELIDOR.CFG"

(cd "$C/BBS" && wine 'C:\Pelidor\pelidor.exe' --check) >"$T/check.txt"
check_rc=$?
checked=$(cat "$T/check.txt")
check "--check on the sample's board ends every line with CR LF" crlf_only "$T/check.txt"
check "--check on the sample's board names its directories with \\" \
  grep -q 'board in C:\\BBS' <<<"$checked"
check "--check on the sample's board predicts exit 2 (the demo's refused message)" \
  test "$check_rc" -eq 2

# The gate of --help, as it shows it, in a batch file: the run happens when
# the check says a run would not stop, and not when it would.
printf '%s\r\n' '@echo off' "$(grep -x '  pelidor --check >NUL' <<<"$help" | sed 's/^  //; s/^pelidor/C:\\Pelidor\\pelidor.exe/')" \
  "$(grep -x '  if %errorlevel% neq 1 pelidor' <<<"$help" | sed 's/^  //; s/pelidor$/C:\\Pelidor\\pelidor.exe >NUL/')" \
  >"$C/BBS/GATE.BAT"
rm -f "$C/BBS/PELIDOR.LOG"
mv "$C/FTN/OUTBOUND" "$C/FTN/OUTBOUND.away"
(cd "$C/BBS" && wine cmd /c 'C:\BBS\GATE.BAT' >/dev/null 2>&1)
check "the gate keeps the run from starting when it would stop" test ! -e "$C/BBS/PELIDOR.LOG"
mv "$C/FTN/OUTBOUND.away" "$C/FTN/OUTBOUND"
(cd "$C/BBS" && wine cmd /c 'C:\BBS\GATE.BAT' >/dev/null 2>&1)
check "the gate lets the run go when it would not stop" \
  sh -c "find '$C/FTN' -iname '*.out' | grep -q ."
rm -f "$C/BBS/PELIDOR.LOG" "$C/BBS/PELIDOR.MID" "$C/BBS/GATE.BAT"
oneway_config
rm -rf "$C/FTN/OUTBOUND" "$C/FTN/NETMAIL" && mkdir -p "$C/FTN/OUTBOUND" "$C/FTN/NETMAIL"
cp "$C/demo/NETMAILM.DEF" "$C/BBS/NETMAILM.DEF"

# 2: the demo holds one message without a TO: line, refused and named.
out=$(cd "$C/BBS" && wine cmd /c 'C:\BBS\NETMAIL.BAT' 2>&1 | tr -d '\r')
check "exit 2 gives the README's line" grep -q "some messages were refused, see PELIDOR.LOG" <<<"$out"
check "the run wrote packets into C:\\FTN\\OUTBOUND" \
  sh -c "find '$C/FTN' -iname '*.out' | grep -q ."
check "the log names the refused message" grep -q "did not export message" "$C/BBS/PELIDOR.LOG"
check "the batch file appended the run's transcript to pelidor.out" test -s "$C/BBS/pelidor.out"

# 0: nothing left to do.
out=$(cd "$C/BBS" && wine cmd /c 'C:\BBS\NETMAIL.BAT' 2>&1 | tr -d '\r')
check "exit 0 prints nothing" test -z "$out"

# 1: the outbound is gone; the run stops and the batch file says so.
cp "$C/demo/NETMAILM.DEF" "$C/BBS/NETMAILM.DEF"
rm -rf "$C/FTN/OUTBOUND"
out=$(cd "$C/BBS" && wine cmd /c 'C:\BBS\NETMAIL.BAT' 2>&1 | tr -d '\r')
check "exit 1 gives the README's line" grep -q "pelidor stopped, see PELIDOR.LOG" <<<"$out"

# --- the batch file that imports the replies first ---------------------------

# Its lines for the import's codes, and the export's refusal line.
said() {  # said <block> <code> <nth>: the words the block echoes for that code
  sed -n "s/^if %errorlevel% equ $2 echo //p" "$T/blocks/$1.txt" | sed -n "$3p"
}
import_set_aside=$(said "$batch2" 2 1) import_stopped=$(said "$batch2" 1 1) export_refused=$(said "$batch2" 2 2)
check "the batch file with the import answers its 2 and 1, then the export's" \
  sh -c "[ -n '$import_set_aside' ] && [ -n '$import_stopped' ] && [ -n '$export_refused' ] &&
         head -3 '$T/blocks/$batch2.txt' | tail -1 | grep -q -- '--import'"

IN=$C/FTN/INBOUND/SECURE BAD=$C/FTN/BAD
# two_way_board: the README's configuration as written, its directories
# empty, the demo's message file, nothing of an earlier run.
two_way_board() {
  rm -rf "$C/FTN" && mkdir -p "$C/FTN/OUTBOUND" "$C/FTN/NETMAIL" "$IN" "$BAD"
  rm -f "$C/BBS/PELIDOR."* "$C/BBS/pelidor.out"
  sed 's/$/\r/' "$T/blocks/$config.txt" >"$C/BBS/PELIDOR.CFG"
  cp "$C/demo/NETMAILM.DEF" "$C/BBS/NETMAILM.DEF"
}
# A reply from 1:100/200 to the board's caller, as the mailer leaves it.
reply_packet() {  # reply_packet <name> <destination>
  python3 "$here/../integration/fido_tools.py" inpacket "$IN/$1" 1:100/200 "$2" \
    'BOB JONES|MARY BROWN|Re: Lunch|Friday suits me, Mary.' || die "cannot write a packet"
}
reply_shown() {
  python3 "$here/../integration/fido_tools.py" board "$C/BBS/NETMAILM.DEF" | grep -F '"to": "MARY BROWN"' |
    grep -F '"FROM: 1:100/200 BOB JONES"' | grep -qF 'Friday suits me, Mary.'
}
check_sh() { sh -c "$1"; }

two_way_board
reply_packet 0000ABCD.PKT 1:234/567
out=$(cd "$C/BBS" && wine cmd /c 'C:\BBS\NETMAIL2.BAT' 2>&1 | tr -d '\r')
check "with the import: the reply is posted where the board shows it" reply_shown
check "with the import: its packet is removed, nothing set aside" \
  check_sh "[ -z \"\$(ls -A '$IN')\" ] && [ -z \"\$(ls -A '$BAD')\" ]"
check "with the import: the export runs after it (the demo's packets)" \
  sh -c "find '$C/FTN/OUTBOUND' -iname '*.out' | grep -q ."
check "with the import: only the export's refusal is said (the demo's message without TO:)" \
  test "$out" = "$export_refused"
check "with the import: the log has the posting" grep -q "From:  BOB JONES @ 1:100/200 To:  MARY BROWN" "$C/BBS/PELIDOR.LOG"

reply_packet 0000ABCE.PKT 1:234/999
out=$(cd "$C/BBS" && wine cmd /c 'C:\BBS\NETMAIL2.BAT' 2>&1 | tr -d '\r')
check "with the import: a packet for another system is set aside whole in BADDIR" \
  check_sh "[ -z \"\$(ls -A '$IN')\" ] && ls '$BAD' | grep -qi '^0000abce\.ntu\$'"
check "with the import: the import's 2 gives the README's line, the export has nothing to say" \
  test "$out" = "$import_set_aside"

reply_packet 0000ABCF.PKT 1:234/567
rm -rf "$BAD"
cp "$C/demo/NETMAILM.DEF" "$C/BBS/NETMAILM.DEF"
out=$(cd "$C/BBS" && wine cmd /c 'C:\BBS\NETMAIL2.BAT' 2>&1 | tr -d '\r')
check "with the import: a stopped import leaves its packet in INBOUND" test -f "$IN/0000ABCF.PKT"
check "with the import: a stopped import gives the README's line, then the export's own" \
  test "$out" = "$(printf '%s\n%s' "$import_stopped" "$export_refused")"

finish
