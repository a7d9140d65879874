#!/usr/bin/env bash
# The syncs of an export, group by group, traced with strace: each group
# syncs its record, every file it makes or appends to, every busy flag it
# takes, every directory that got a name and the message file -- each once,
# no more -- and nothing after its closing line; a group whose MSGID serials
# reach past those reserved before it reserves them in one write (the
# serials' file and the board directory synced) before its record, and
# every serial it gives lies before the value reserved. Nothing is synced
# after the last group. What each group had to do is worked out from the
# board after the run (which output every message went into, with which
# MSGID), not written down as a number; nothing here is timed.
#
# Three boards, in groups (PELIDOR_BENCH_GROUP_SIZE) so that later groups
# append to packets the earlier ones made and take flags of nodes first met
# there:
#  - nine destinations in three zones, two of them points of our own node,
#    in groups of 8;
#  - forty nodes of net 100, one of which a mailer holds busy (its flag is
#    there before the run): its messages become stored messages;
#  - the nine destinations again with 800 messages in groups of 300, so
#    that a group gives more serials than one block of them holds (256
#    messages' worth, each block twice the one before) and a later group
#    starts inside a block already reserved.
# The judgement is group_syncs_check.py's.
#
# Usage: group_syncs_test.sh <pelidor binary> [<msgform binary>]
# Exits 77 (skipped) when strace is missing or cannot trace here. With
# KEEP_TRACE=<dir>, the boards and traces are copied there at the end.
set -u

[ $# -ge 1 ] || { echo "usage: $0 <pelidor> [<msgform>]"; exit 2; }
PELIDOR=$(readlink -f "$1")
HERE=$(cd "$(dirname "$0")" && pwd)
TOOLS="$HERE/fido_tools.py"
NAME=group_syncs_test
# shellcheck source=lib.sh
. "$HERE/lib.sh"

cleanup() {
  [ -n "${KEEP_TRACE:-}" ] && [ -n "${T:-}" ] && cp -r "$T" "$KEEP_TRACE"
  [ -n "${T:-}" ] && rm -rf "$T"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

[ -x "$PELIDOR" ] || die "no program at $1"
command -v python3 >/dev/null || die "python3 is needed"
if ! command -v strace >/dev/null || ! strace -f -o /dev/null true 2>/dev/null; then
  echo "$NAME: SKIPPED (strace is missing or cannot trace here)"
  exit 77
fi

T=$(mktemp -d /tmp/pelidor-syncs.XXXXXX) || die "no temporary directory"

# board <dir> <message count> <destination>...: message N goes to the
# destinations in turn, but each destination after the first waits until
# message 2 * its place before it is first used, so that later groups meet
# new nodes.
board() {
  local dir=$1 count=$2; shift 2
  local dests=("$@") messages=() n used=1 to
  mkdir -p "$dir/netmail" "$dir/outbound" "$dir/outbound.002" "$dir/outbound.003" || die "cannot lay out $dir"
  printf '%s\r\n' \
    "SYSOP Sync Sysop" \
    "MSGBASE MESSAGES" \
    "ADDRESS 1:234/567" \
    "AKA1 2:250/1" \
    "AKA2 3:633/100" \
    "NETMAIL netmail" \
    "OUTBOUND outbound" \
    "FLAVOR OUT" \
    "EXPLETIVE Rats!" >"$dir/PELIDOR.CFG"
  for n in $(seq 1 "$count"); do
    while [ "$used" -lt "${#dests[@]}" ] && [ "$n" -ge $((2 * used + 1)) ]; do used=$((used + 1)); done
    to=${dests[$(( (n * 7) % used ))]}
    messages+=("JOHN SMITH|BOB JONES|sync $n|TO: $to|Marker $n.")
  done
  python3 "$TOOLS" msgbase "$dir/MESSAGES" "${messages[@]}" || die "cannot write the message file"
}

# traced <dir> <count> <group size> <what>: one run under strace, then the
# judgement.
traced() {
  local dir=$1 count=$2 size=$3 what=$4 code
  (cd "$dir" && PELIDOR_BENCH_GROUP_SIZE=$size timeout 120 strace -f -y -qq \
      -e trace=fsync,fdatasync,sync_file_range,syncfs,write,pwrite64,rename,renameat,renameat2 -o "$dir.trace" \
      "$PELIDOR" </dev/null >"$dir.out" 2>&1)
  code=$?
  check "$what: the run exports everything (exit $code)" [ "$code" -eq 0 ] || { tail -20 "$dir.out"; return; }
  check "$what: each group syncs what it must, once" python3 "$HERE/group_syncs_check.py" "$dir" "$dir.trace" "$count" "$size"
}

NINE=(1:234/1 1:100/200 1:234/567.5 1:234/567.9 2:250/7 2:5020/1 2:5020/2 3:633/2 3:633/260)
board "$T/nine" 30 "${NINE[@]}"
traced "$T/nine" 30 8 "nine destinations, groups of 8"

FORTY=()
for n in $(seq 1 40); do FORTY+=("1:100/$n"); done
board "$T/forty" 100 "${FORTY[@]}"
# 1:100/7 is busy: a mailer's flag (its pid) in the outbound before the run.
echo 4242 >"$T/forty/outbound/00640007.bsy"
traced "$T/forty" 100 32 "forty nodes, one busy, groups of 32"
check "forty nodes: the busy node's messages became stored messages" \
  bash -c "ls '$T/forty/netmail/'*.msg >/dev/null 2>&1"
check "forty nodes: the mailer's flag is left as it was" \
  [ "$(cat "$T/forty/outbound/00640007.bsy")" = 4242 ]

board "$T/many" 800 "${NINE[@]}"
traced "$T/many" 800 300 "nine destinations, 800 messages in groups of 300"

finish
