#!/usr/bin/env bash
# The program on a real terminal: tmux at 80x25, read back with colours.
#  - a normal run ends on the end screen, bright white on black;
#  - a run without PELIDOR.CFG ends on the same screen on red;
#  - a checkpoint with a node count of 2 shows the multitasking warning on
#    row 3, bright white on red, before the end screen;
#  - the screen is whole at every stop, though it is sent only now and then
#    while messages flow: during a problem report's pause the report stands
#    under the status text of the step that failed, and during the pause
#    before the end screen the last picture of the run stands, with the
#    status bar on rows 23 to 25 and both figures within row 24;
#  - a line written on a row that held a longer text leaves nothing of it;
#  - an import shows a line for the message it posted, in the log's words,
#    and ends on the same end screen;
#  - on a terminal whose TERM is "dumb" the program writes exactly the
#    transcript it writes to a file (the terminal adds only its CRs).
# The pane is kept after the program ends, so the final screen can be read.
#
# Usage: terminal_test.sh <pelidor binary> [<msgform binary>]
set -u

[ $# -ge 1 ] || { echo "usage: $0 <pelidor> [<msgform>]"; exit 2; }
PELIDOR=$(readlink -f "$1")
HERE=$(cd "$(dirname "$0")" && pwd)
FIDO="$HERE/fido_tools.py"
CELLS="$HERE/screen_cells.py"
NAME=terminal_test
# shellcheck source=lib.sh
. "$HERE/lib.sh"

END1="Thank you for using Pelidor - Netmail for RBBS-PC"
END2="       Another FINE User-Developed Program"
WARNING="WARNING:  No multitasking support coded...be careful!           "


cleanup() {
  [ -n "${T:-}" ] || return
  [ -S "$T/tmux.sock" ] && tmux -S "$T/tmux.sock" kill-server 2>/dev/null
  rm -rf "$T"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

[ -x "$PELIDOR" ] || die "no program at $1"
command -v python3 >/dev/null || die "python3 is needed"
install_missing tmux tmux || die "tmux is missing and could not be installed"

T=$(mktemp -d /tmp/pelidor-term.XXXXXX) || die "no temporary directory"
# A private server without the status line, so the pane is the whole 80x25.
printf '%s\n' 'set -g status off' 'set -g history-limit 0' >"$T/tmux.conf"
tmx() { tmux -S "$T/tmux.sock" -f "$T/tmux.conf" "$@"; }

# The pane runs the program, notes its exit status and then stays, silent.
# Given a third argument, it first waits for that file to appear.
cat >"$T/pane.sh" <<'EOF'
if [ -n "${3:-}" ]; then
  while [ ! -e "$3" ]; do sleep 0.02; done
fi
"$1"
echo $? >"$2"
exec sleep 300
EOF

start() {  # start <session> <board directory> [<environment> [<go file>]]; runs $RUN if set
  rm -f "$T/$1.rc"
  tmx new-session -d -x 80 -y 25 -s "$1" -c "$2" \
    "${3:-} sh $(printf '%q' "$T/pane.sh") $(printf '%q' "${RUN:-$PELIDOR}") $(printf '%q' "$T/$1.rc") ${4:+$(printf '%q' "$4")}" \
    || die "tmux could not start a session"
  local size
  size=$(tmx display-message -p -t "$1" '#{pane_width}x#{pane_height}')
  [ "$size" = "80x25" ] || die "pane is $size, not 80x25"
}

capture() {  # capture <session> <file>
  tmx capture-pane -p -e -N -t "$1" >"$2"
}

wait_end() {  # wait_end <session>: up to 15 s for the program to end
  local _
  for _ in $(seq 150); do
    [ -s "$T/$1.rc" ] && return 0
    sleep 0.1
  done
  return 1
}

board() {  # board <directory> <node count> [messages...]: config + message file
  local dir=$1 nodes=$2; shift 2
  mkdir -p "$dir/netmail" "$dir/outbound"
  printf '%s\r\n' \
    "SYSOP Test Sysop" \
    "MSGBASE $dir/MESSAGES" \
    "EXPLETIVE Rats!" \
    "NETMAIL $dir/netmail" \
    "ADDRESS 1:234/567" \
    "FLAVOR OUT" \
    "OUTBOUND $dir/outbound" >"$dir/PELIDOR.CFG"
  python3 "$FIDO" msgbase "$dir/MESSAGES" --node-count "$nodes" "$@" || die "cannot write $dir/MESSAGES"
}

end_screen() {  # end_screen <capture> <background>
  python3 "$CELLS" "$1" expect 12 15 brightwhite "$2" "$END1" &&
  python3 "$CELLS" "$1" expect 13 15 brightwhite "$2" "$END2" &&
  python3 "$CELLS" "$1" background 12 1 14 "$2" &&
  python3 "$CELLS" "$1" background 13 1 14 "$2" &&
  python3 "$CELLS" "$1" blank-except 12,13
}

show() {  # show <capture>: the screen as text, for a failure
  echo "     --- screen"
  for r in $(seq 25); do printf '     %2d|%s|\n' "$r" "$(python3 "$CELLS" "$1" row "$r")"; done
}

# end_case <name> <board dir> <exit code> <background> <what the run is>:
# the run's final screen holds only the two end lines on that background.
end_case() {
  start "$1" "$2"
  if wait_end "$1"; then
    capture "$1" "$T/$1.screen"
    check "$5 exits $3" [ "$(cat "$T/$1.rc")" = "$3" ]
    check "$5: end screen rows 12 and 13 from column 15, bright white on $4, nothing else" \
      end_screen "$T/$1.screen" "$4" || show "$T/$1.screen"
  else
    check "$5 ends within 15 s" false
  fi
}

echo "== normal end"
board "$T/normal" 1        # nothing to export
end_case normal "$T/normal" 0 black "normal run"

echo "== abort end (no PELIDOR.CFG)"
mkdir -p "$T/abort"
end_case abort "$T/abort" 1 red "abort run"

# ------------------------------------------------------------ multitasking
echo "== multitasking warning (node count 2)"
# Two messages whose destination has no zone: each gets a problem report and
# its one-second pause, which keeps the warning on the screen long enough to
# be read while the program runs.
board "$T/multi" 2 \
  'JOHN SMITH|SYSOP|Bad one|TO: nowhere|First.' \
  'JOHN SMITH|SYSOP|Bad two|TO: nowhere|Second.'
start multi "$T/multi"
seen=
for _ in $(seq 200); do
  capture multi "$T/multi.warning"
  if [ "$(python3 "$CELLS" "$T/multi.warning" row 3 | cut -c1-8)" = "WARNING:" ]; then
    seen=yes
    break
  fi
  [ -s "$T/multi.rc" ] && break
  sleep 0.05
done
check "the multitasking warning shows on row 3 while the program runs" [ -n "$seen" ]
if [ -n "$seen" ]; then
  check "row 3: the 64-character warning, bright white on red" \
    python3 "$CELLS" "$T/multi.warning" expect 3 1 brightwhite red "$WARNING" || show "$T/multi.warning"
fi
if wait_end multi; then
  capture multi "$T/multi.screen"
  check "run with the warning exits 2 (both messages were left out)" [ "$(cat "$T/multi.rc")" = 2 ]
  check "after the warning and the reports the end screen is bright white on black" \
    end_screen "$T/multi.screen" black || show "$T/multi.screen"
else
  check "run with the warning ends within 15 s" false
fi

# ------------------------------------------------------------ every stop
# watch_for <session> <text> <file>: captures the pane every 20 ms until its
# text holds <text>; keeps that capture (with colours) in <file>. Fails when
# the program ends first, or after 15 s.
watch_for() {
  local _
  for _ in $(seq 750); do
    tmx capture-pane -p -e -N -t "$1" >"$3.tmp"
    if sed 's/\x1b\[[0-9;:?]*[A-Za-z]//g' "$3.tmp" | grep -qF -- "$2"; then
      mv "$3.tmp" "$3"
      return 0
    fi
    [ -s "$T/$1.rc" ] && return 1
    sleep 0.02
  done
  return 1
}

bar_ok() {  # bar_ok <capture> <status text>: rows 23 to 25 as ShowStatus leaves them
  python3 "$CELLS" "$1" expect 23 1 brightwhite green "$2" &&
  python3 "$CELLS" "$1" background 24 1 80 brightwhite &&
  python3 "$CELLS" "$1" row 24 |
    grep -qE '^Free Memory:  [0-9]+[KMGTPE] {33}Free Stack Space:  [0-9]+[KMGTPE] *$' &&
  python3 "$CELLS" "$1" expect 25 1 black brightwhite \
    "                                  Pelidor 1.01                                  "
}

STATUS_EXTRACT="STATUS:  Extracting message text from Netmail Message Base                      "
STATUS_MARKING="STATUS:  Marking message as sent                                                "
GOOD='JOHN SMITH|BOB JONES|Good one|TO: 1:234/1|Hello.'
BAD='JOHN SMITH|SYSOP|Bad one|TO: nowhere|Second.'
WRITER_LINE="Creating FTSC-0001 Netmail Packet for 1:234/1"

echo "== the screen at every stop"
# One message whose destination has no zone, then one that goes out. The
# first one's problem report pauses the run under the text-extraction
# status; the second message runs through all its steps within a few
# milliseconds, so only the pause before the end screen can show its
# writer's lines and the status of its marking step, the last of the run.
board "$T/stops" 1 "$BAD" "$GOOD"
start stops "$T/stops"
# Both pictures are taken first and judged afterwards: the second pause
# follows the first within milliseconds.
report_seen=; last_seen=
watch_for stops "Rats! Error was" "$T/stops.report" && report_seen=yes
watch_for stops "$WRITER_LINE" "$T/stops.last" && last_seen=yes
if [ -n "$report_seen" ]; then
  check "the problem report stands during its pause, under the status of the step that failed" \
    python3 "$CELLS" "$T/stops.report" expect 6 1 brightwhite red "Rats! Message text extract" \
    || show "$T/stops.report"
  check "during the report's pause the bar shows that step's status and both figures" \
    bar_ok "$T/stops.report" "$STATUS_EXTRACT" || show "$T/stops.report"
else
  check "a problem report shows while the program runs" false
fi
if [ -n "$last_seen" ]; then
  check "before the end screen the last picture stands: the bar of the marking step" \
    bar_ok "$T/stops.last" "$STATUS_MARKING" || show "$T/stops.last"
  check "... and the report above the writer's lines" \
    python3 "$CELLS" "$T/stops.last" expect 6 1 brightwhite red "Rats! Message text extract" \
    || show "$T/stops.last"
else
  check "the last picture of the run shows before the end screen" false
fi
if wait_end stops; then
  capture stops "$T/stops.screen"
  check "the run ends on the end screen" end_screen "$T/stops.screen" black \
    || show "$T/stops.screen"
else
  check "the run with a report ends within 15 s" false
fi

# ------------------------------------------------------------ reused rows
echo "== a row is cleared before it is reused"
# Two reports on rows 5 to 7: the first one's words fill row 7 (and go on
# to row 8); the second one's, much shorter, stand on row 7 with nothing of
# the first beside them.
FAR='JOHN SMITH|SYSOP|Bad one|TO: somewhere-very-far-away-beyond-the-mountains-and-the-seas|First.'
NEAR='JOHN SMITH|SYSOP|Bad two|TO: near|Second.'
board "$T/reuse" 1 "$FAR" "$NEAR"
start reuse "$T/reuse"
if watch_for reuse 'the TO: line "near" has no zone' "$T/reuse.second"; then
  check "the second report's words stand alone on row 7" \
    [ "$(python3 "$CELLS" "$T/reuse.second" row 7 | sed 's/ *$//')" = 'the TO: line "near" has no zone' ] \
    || show "$T/reuse.second"
  check "... and its first two rows hold nothing of the first report's longer ones" \
    [ "$(python3 "$CELLS" "$T/reuse.second" row 5 | sed 's/ *$//')" = "Rats! Error was  5  on message 2" ] \
    || show "$T/reuse.second"
else
  check "the second report shows while the program runs" false
fi
wait_end reuse || check "the run with two reports ends within 15 s" false

# ------------------------------------------------------------ import
echo "== an import"
board "$T/import" 1
mkdir -p "$T/import/inbound" "$T/import/bad"
printf '%s\r\n' "INBOUND $T/import/inbound" "BADDIR $T/import/bad" >>"$T/import/PELIDOR.CFG"
# Thirty messages: their lines reach the status bar's rows and go on from
# row 6, as the export's do, leaving the bar whole.
letters=()
for n in $(seq 30); do letters+=("Joe Sender|Test Sysop|Hello $n|Hello there, $n."); done
python3 "$FIDO" inpacket "$T/import/inbound/0000ABCD.PKT" 2:345/6 1:234/567 "${letters[@]}" \
  || die "cannot write the inbound packet"
printf '#!/bin/sh\nexec %q --import\n' "$PELIDOR" >"$T/import.sh"
chmod +x "$T/import.sh"
STATUS_INBOUND="STATUS:  Reading inbound netmail                                                "
STATUS_POSTING="STATUS:  Posting to the Netmail Message Base                                    "
import_bar() { bar_ok "$1" "$STATUS_INBOUND" || bar_ok "$1" "$STATUS_POSTING"; }
posted() { echo "From:  Joe Sender @ 2:345/6 To:  SYSOP @ 1:234/567 (#$1, 0000ABCD.PKT)"; }
POSTED=$(posted 30)
RUN="$T/import.sh" start import "$T/import"
if watch_for import "$POSTED" "$T/import.last"; then
  check "before the end screen the import's picture stands: the title on row 1" \
    [ "$(python3 "$CELLS" "$T/import.last" row 1 | sed 's/ *$//')" = "Pelidor - Netmail for RBBS (1.01)" ] \
    || show "$T/import.last"
  check "... the posted messages' lines, in the log's words, from row 6 again after row 22" \
    [ "$(python3 "$CELLS" "$T/import.last" row 6 | sed 's/ *$//')" = "$(posted 22)" ] \
    || show "$T/import.last"
  check "... as the log has them" grep -qF -- "  $POSTED" "$T/import/PELIDOR.LOG"
  check "... and the bar with the status of one of the import's steps" \
    import_bar "$T/import.last" \
    || show "$T/import.last"
else
  check "the import shows the message it posted" false
fi
if wait_end import; then
  capture import "$T/import.screen"
  check "the import exits 0" [ "$(cat "$T/import.rc")" = 0 ]
  check "the import ends on the end screen" end_screen "$T/import.screen" black \
    || show "$T/import.screen"
else
  check "the import ends within 15 s" false
fi

# ------------------------------------------------------------ TERM=dumb
echo "== TERM=dumb: the plain transcript"
board "$T/dumb" 1 "$GOOD" "$BAD"
board "$T/redirected" 1 "$GOOD" "$BAD"
(cd "$T/redirected" && "$PELIDOR" >"$T/redirected.out" 2>/dev/null </dev/null)
echo $? >"$T/redirected.rc"
start dumb "$T/dumb" "TERM=dumb" "$T/dumb.go"
tmx pipe-pane -t dumb "cat >$(printf '%q' "$T/dumb.raw")" || die "tmux cannot pipe the pane"
touch "$T/dumb.go"
if wait_end dumb; then
  sleep 0.3
  tmx pipe-pane -t dumb
  sleep 0.1
  check "the dumb-terminal run exits as the redirected one" \
    [ "$(cat "$T/dumb.rc")" = "$(cat "$T/redirected.rc")" ]
  check "the redirected run wrote its transcript" \
    grep -q "Thank you for using Pelidor" "$T/redirected.out"
  check "a dumb terminal gets the redirected run's transcript, byte for byte but for CR" \
    python3 -c '
import sys
raw = open(sys.argv[1], "rb").read()
want = open(sys.argv[2], "rb").read().replace(b"\n", b"\r\n")
if raw != want:
    print("terminal:", raw[:300])
    print("file:    ", want[:300])
    sys.exit(1)
' "$T/dumb.raw" "$T/redirected.out"
else
  check "the dumb-terminal run ends within 15 s" false
fi

finish
