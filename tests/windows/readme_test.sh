#!/usr/bin/env bash
# The README's Windows examples, run as written under wine: the ZIP's
# programs unzipped into C:\Pelidor, the demo board's message file as
# C:\BBS\NETMAILM.DEF, the README's PELIDOR.CFG block as C:\BBS\PELIDOR.CFG
# and its batch file run by wine's cmd. The run must export the demo's
# messages into C:\FTN\OUTBOUND, leave the lines the batch file prints, and
# answer each exit code as the README says.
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

wineboot -i >/dev/null 2>&1
C=$WINEPREFIX/drive_c
mkdir -p "$C/Pelidor" "$C/BBS" "$C/FTN/NETMAIL" "$C/FTN/OUTBOUND"
(cd "$T" && unzip -q "$zip") || die "cannot unzip $zip"
cp "$T"/pelidor-*-win64/* "$C/Pelidor/"

# The README's blocks, as a reader sees them.
python3 "$here/../integration/doc_blocks.py" "$T/blocks" "$readme" >/dev/null
config=$(awk -F'\t' '$3 == "; C:\\BBS\\PELIDOR.CFG" {print $1}' "$T/blocks/index")
batch=$(awk -F'\t' '$3 == "@echo off" {print $1}' "$T/blocks/index")
[ -n "$config" ] && [ -n "$batch" ] || die "the README shows no Windows PELIDOR.CFG or batch file"
sed 's/$/\r/' "$T/blocks/$config.txt" >"$C/BBS/PELIDOR.CFG"
sed 's/$/\r/' "$T/blocks/$batch.txt" >"$C/BBS/NETMAIL.BAT"

# The demo board's message file, made by the ZIP's own tool.
wine "$C/Pelidor/make-demo-board.exe" 'C:\demo' >/dev/null 2>&1
check "make-demo-board.exe made the demo board" test -f "$C/demo/NETMAILM.DEF"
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

finish
