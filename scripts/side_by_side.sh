#!/usr/bin/env bash
# Runs two builds of the programs side by side on the same fresh boards and
# compares, byte for byte (cmp), everything each run leaves: the board's
# files (outbound, netmail, inbound, BADDIR, the message file, PELIDOR.LOG,
# PELIDOR.MID, PELIDOR.JNL, PELIDOR.DUP, busy flags), each file's kind and
# mode, the exit status, standard output and standard error, and the order
# of the durable file calls (fsync, fdatasync, syncfs, sync_file_range,
# rename, link, unlink and their *at forms) as strace sees them. A change
# meant to keep the behaviour (a refactor) must leave no difference.
#
# usage: scripts/side_by_side.sh [--shim LIB] [--keep] [--all] [--only REGEX] [A_DIR [B_DIR]]
#   A_DIR  programs to compare against (default /work/ref-bin)
#   B_DIR  programs to compare (default: this tree's build/)
# Each directory holds pelidor, msgform and make-demo-board. The boards are
# made by A's make-demo-board, so that both sides start from the same bytes;
# each side's MSGFORM is its own msgform. LIB is the fault shim
# (tests/faults/fault_shim.c, built as fault_shim.so) that kills a run at a
# chosen file call; by default B_DIR's, else build/'s. --only runs the cases
# whose name matches; --keep keeps the results (kept anyway on a difference);
# --all names every differing file of a case after the first.
#
# Every run sees the fixed clock of the end-to-end tests (libfaketime,
# 1992-01-15 10:30:00, TZ=UTC) and runs in the same board directory, one
# side after the other, so that paths in the outputs agree. What differs
# between any two runs is masked before the comparison, and nothing else:
# the process id in temporary and claimed names and in busy flags a killed run left,
# descriptor numbers in the trace, and the device and inode numbers a
# write-ahead record names a file by (given as that file's name; the
# record's digest over them then reads <digest>).
#
# Prints one line per case; on a difference, the first differing file of the
# case and how it differs. Exits 0 when every case agrees, 1 on a
# difference, 2 when the comparison cannot be made.
set -uo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
SHIM=
KEEP=0
ALL=0
ONLY=
while [ $# -gt 0 ]; do
  case $1 in
    --shim) SHIM=$(readlink -f "$2"); shift 2 ;;
    --keep) KEEP=1; shift ;;
    --all) ALL=1; shift ;;
    --only) ONLY=$2; shift 2 ;;
    -h|--help) sed -n '2,/^set /p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    --) shift; break ;;
    -*) echo "side_by_side: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
A=$(readlink -f "${1:-/work/ref-bin}")
B=$(readlink -f "${2:-$ROOT/build}")
if [ -z "$SHIM" ]; then
  for candidate in "$B/tests/faults/fault_shim.so" "$ROOT/build/tests/faults/fault_shim.so"; do
    [ -f "$candidate" ] && { SHIM=$candidate; break; }
  done
fi

die() { echo "side_by_side: $*" >&2; exit 2; }
for dir in "$A" "$B"; do
  for program in pelidor msgform make-demo-board; do
    [ -x "$dir/$program" ] || die "no $program in $dir"
  done
done
[ -n "$SHIM" ] && [ -f "$SHIM" ] || die "no fault shim (build tests/faults, or give --shim)"
FAKETIME_LIB=
for candidate in /usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1 /usr/lib/*/faketime/libfaketime.so.1 \
                 /usr/lib/faketime/libfaketime.so.1 /usr/local/lib/faketime/libfaketime.so.1; do
  [ -f "$candidate" ] && { FAKETIME_LIB=$candidate; break; }
done
[ -n "$FAKETIME_LIB" ] || die "libfaketime is missing (apt-get install faketime)"
command -v strace >/dev/null && strace -f -o /dev/null true 2>/dev/null || die "strace is missing or cannot trace here"
command -v python3 >/dev/null || die "python3 is needed"

T=$(mktemp -d /tmp/pelidor-side.XXXXXX) || die "no temporary directory"
# Stopped half way, nothing is kept.
trap 'rm -rf "$T"; exit 2' INT TERM PIPE
BOARD=$T/board
CALLS=fsync,fdatasync,syncfs,sync_file_range,rename,renameat,renameat2,link,linkat,unlink,unlinkat
CLOCK="1992-01-15 10:30:00"
CLOCK_SECONDS=$(TZ=UTC date -d "$CLOCK" +%s)
FIXTURES=$ROOT/tests/fixtures

# The helpers that need more than the shell: a board's snapshot with what
# differs between any two runs masked, the file change a kill goes before,
# and a fixture board copied in.
read -r -d '' HELP_PY <<'PY'
import os, re, stat, sys

def digest64(data):
    h = 14695981039346656037
    for b in data:
        h = ((h ^ b) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
    return h

PID_NAME = re.compile(rb"\.pelidor-([a-z]+-)?\d+-")
FLAG_PID = re.compile(rb"^(Pelidor \S+ \S+ )\d+", re.M)

def mask_names(text):
    return PID_NAME.sub(rb".pelidor-\1PID-", text)

def snapshot(board, dest):
    """dest/tree: every entry's kind, mode and name; dest/files/...: every
    regular file's bytes, masked."""
    identities = {}
    entries = []
    for root, dirs, files in os.walk(board):
        dirs.sort()
        for name in sorted(dirs + files):
            path = os.path.join(root, name)
            st = os.lstat(path)
            rel = os.path.relpath(path, board)
            identities[(st.st_dev, st.st_ino)] = rel
            entries.append((rel, st))
    os.makedirs(os.path.join(dest, "files"))
    lines = []
    for rel, st in sorted(entries):
        shown = mask_names(rel.encode()).decode()
        if stat.S_ISLNK(st.st_mode):
            # MSGFORM: each side's own letter poster.
            lines.append("link %s" % shown)
            continue
        kind = "dir " if stat.S_ISDIR(st.st_mode) else "file"
        lines.append("%s %04o %s" % (kind, stat.S_IMODE(st.st_mode), shown))
        if not stat.S_ISREG(st.st_mode):
            continue
        data = open(os.path.join(board, rel), "rb").read()
        data = mask_names(data)
        if rel.lower().endswith(".bsy"):
            data = FLAG_PID.sub(rb"\1PID", data)
        if re.search(r"(^|/)(PELIDOR\.JNL|\.pelidor-[^/]*\.tmp)$", rel, re.I):
            data = mask_identities(data, identities)
        out = os.path.join(dest, "files", shown)
        os.makedirs(os.path.dirname(out), exist_ok=True)
        open(out, "wb").write(data)
    open(os.path.join(dest, "tree"), "w").write("\n".join(lines) + "\n")

def mask_identities(data, identities):
    devices = {dev for dev, _ in identities}
    masked = [False]
    def name(m):
        dev, ino = int(m.group(1)), int(m.group(2))
        if dev not in devices:
            return m.group(0)
        masked[0] = True
        return b"dev ino(" + identities.get((dev, ino), "gone").encode() + b")"
    data = re.sub(rb"\b(\d+) (\d+)\b", name, data)
    if masked[0]:
        data = re.sub(rb"^(E .*?)[0-9a-f]{16}$", rb"\1<digest>", data, flags=re.M)
    return data

def kill_point(log, func, klass, nth):
    """The number of the file change (FAULT_KILL) that is the nth call of
    func on files of class klass; 0 when the run made no such call."""
    k = seen = 0
    for line in open(log):
        f = line.rstrip("\n").split("\t")
        if len(f) < 8 or f[4] != "1":
            continue
        k += 1
        if f[1] == func and f[2] == klass:
            seen += 1
            if seen == nth:
                return k
    return 0

def fixture(source, board):
    """Copies a fixture board; an import's record names its packet by
    device and inode, which the copy does not keep: its I line gets the
    copy's, as on a board upgraded in place, and the closing digest again."""
    import shutil
    shutil.copytree(source, board, symlinks=True)
    for d in ("netmail", "outbound", "inbound", "bad"):
        os.makedirs(os.path.join(board, d), exist_ok=True)
    path = os.path.join(board, "PELIDOR.JNL")
    record = open(path, "rb").read()
    if not record.startswith(b"PELIDOR.JNL 3\n"):
        return
    out = b""
    for line in record.split(b"\n")[:-1]:
        if line.startswith(b"E "):
            continue
        if line.startswith(b"I "):
            f = line.split(b" ")
            name = bytes.fromhex(f[2][1:].decode()).decode()
            st = os.stat(os.path.join(board, "inbound", name))
            f[3], f[4] = str(st.st_dev).encode(), str(st.st_ino).encode()
            line = b" ".join(f)
        out += line + b"\n"
    open(path, "wb").write(out + b"E %016x\n" % digest64(out))

def stamp(board, clock):
    """Every entry's time an hour before the clock and on, a second apart,
    in the order of their times (then names): the same times on both sides,
    and the inbound's packets still in the order they came."""
    entries = []
    for root, dirs, files in os.walk(board):
        for name in dirs + files:
            path = os.path.join(root, name)
            entries.append((os.lstat(path).st_mtime, path))
    for i, (_, path) in enumerate(sorted(entries)):
        os.utime(path, (clock - 3600 + i, clock - 3600 + i), follow_symlinks=False)

def import_board(kind, board):
    """The import fault sweep's boards (tests/faults/import_faults.py):
    packets, or a tosser's stored messages (MSGIN)."""
    sys.path.insert(0, os.path.join(sys.argv[4], "tests", "faults"))
    import import_faults
    if kind == "msgin":
        import_faults.make_msgin_board(board)
    else:
        import_faults.make_board(board)

what = sys.argv[1]
if what == "stamp":
    stamp(sys.argv[2], int(sys.argv[3]))
elif what == "import-board":
    import_board(sys.argv[2], sys.argv[3])
elif what == "snapshot":
    snapshot(sys.argv[2], sys.argv[3])
elif what == "kill-point":
    print(kill_point(sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])))
elif what == "fixture":
    fixture(sys.argv[2], sys.argv[3])
PY
helper() { python3 -c "$HELP_PY" "$@"; }

# The environment of every run: the fixed clock and nothing of the caller's.
run_env() {
  local preload=$FAKETIME_LIB
  [ -n "${KILL_AT:-}" ] || [ -n "${PROBE_LOG:-}" ] && preload="$FAKETIME_LIB $SHIM"
  local env=(env -i PATH=/usr/bin:/bin HOME="$T" LANG=C TZ=UTC "FAKETIME=$CLOCK" FAKETIME_DISABLE_SHM=1
             NO_FAKE_STAT=1 "LD_PRELOAD=$preload")
  [ -n "${GROUP_SIZE:-}" ] && env+=("PELIDOR_BENCH_GROUP_SIZE=$GROUP_SIZE")
  if [ -n "${KILL_AT:-}" ] || [ -n "${PROBE_LOG:-}" ]; then
    local base
    base=$(sed -n 's/^MSGBASE \([^\r]*\)\r*$/\1/p' "$BOARD/PELIDOR.CFG")
    env+=("FAULT_MSGBASE=$base" "FAULT_ROOT=$BOARD")
    [ -n "${KILL_AT:-}" ] && env+=("FAULT_KILL=$KILL_AT")
    [ -n "${PROBE_LOG:-}" ] && env+=("FAULT_LOG=$PROBE_LOG")
  fi
  printf '%s\0' "${env[@]}"
}

# A fresh board for a case at $BOARD, made by A's make-demo-board with the
# side's msgform as its MSGFORM; `cfg KEY VALUE` edits its PELIDOR.CFG.
demo_board() {
  rm -rf "$BOARD"
  "$A/make-demo-board" "$BOARD" "$SIDE_DIR/msgform" >/dev/null || die "make-demo-board failed"
  stamp
}
# The board's files dated before the clock, the same on both sides.
stamp() { helper stamp "$BOARD" "$CLOCK_SECONDS" || die "cannot date the board's files"; }
cfg() {
  sed -i "s/^$1 .*\r\$/$1 $2\r/" "$BOARD/PELIDOR.CFG"
  grep -q "^$1 $2"$'\r'"\$" "$BOARD/PELIDOR.CFG" || die "PELIDOR.CFG has no line $1"
}
fixture_board() {
  rm -rf "$BOARD"
  helper fixture "$FIXTURES/$1" "$BOARD" || die "cannot copy the fixture $1"
  stamp
}
# import_board packets|msgin: the import fault sweep's board.
import_board() {
  rm -rf "$BOARD"
  helper import-board "$1" "$BOARD" "$ROOT" || die "cannot make the import board $1"
  stamp
}

# next_step NAME: makes the directory of the case's next step, $OUT.
next_step() {
  STEP=$((STEP + 1))
  OUT=$(printf '%s/%02d-%s' "$CASE_DIR" "$STEP" "$1")
  mkdir -p "$OUT"
}

# step NAME ARGS...: runs the side's pelidor with ARGS in the board under
# strace, then keeps what it left as the case's next step.
STEP=0
step() {
  local name=$1; shift
  next_step "$name"
  local out=$OUT env=()
  mapfile -d '' env < <(run_env)
  local code
  # (strace ends as its program did, by the same signal: the shell's word
  # on that is not wanted.)
  (cd "$BOARD" && strace -f -qq -y -e "trace=$CALLS" -e signal=none -o "$out/trace.raw" -- \
      timeout -s KILL 60 "${env[@]}" "$SIDE_DIR/pelidor" "$@" </dev/null >"$out/stdout" 2>"$out/stderr") 2>/dev/null
  code=$?
  if [ "$code" -ge 128 ]; then echo "ended by signal $((code - 128))"; else echo "exit $code"; fi >"$out/status"
  # The trace: each call and its result, without the process id, the
  # descriptor numbers and the inode numbers of files without a name yet;
  # temporary names without the process id. libfaketime's own semaphore
  # in /dev/shm is left out.
  sed -E -e '\#"/dev/shm/#d' -e 's/^[0-9]+ +//' -e 's/([(, ])[0-9]+</\1</g' -e 's/#[0-9]+>/#INO>/g' \
      -e 's/\.pelidor-([a-z]+-)?[0-9]+-/.pelidor-\1PID-/g' -e "s#$T/#T/#g" "$out/trace.raw" >"$out/trace"
  rm -f "$out/trace.raw"
  helper snapshot "$BOARD" "$out/board" || die "cannot take the board's snapshot"
}

# killed NAME FUNC CLASS N ARGS...: the same run killed right before its
# N-th call FUNC on a file of the fault shim's CLASS (pwrite base: the
# message file; link pkt: a packet's name; rename dup: the dupe base ...).
# A run with the shim's log first finds that file change, on a copy of the
# board as it is; the kill leaves a note in the status when the run never
# makes that call.
killed() {
  local name=$1 func=$2 class=$3 nth=$4; shift 4
  rm -rf "$T/before"
  cp -a "$BOARD" "$T/before"
  local env=() k
  rm -f "$T/probe.log"
  mapfile -d '' env < <(PROBE_LOG=$T/probe.log run_env)
  (cd "$BOARD" && timeout -s KILL 60 "${env[@]}" "$SIDE_DIR/pelidor" "$@" </dev/null >/dev/null 2>&1)
  k=$(helper kill-point "$T/probe.log" "$func" "$class" "$nth")
  rm -rf "$BOARD"
  mv "$T/before" "$BOARD"
  if [ "$k" = 0 ]; then
    next_step "$name"
    echo "the run makes no call $func on $class number $nth" >"$OUT/status"
    return
  fi
  KILL_AT=$k step "$name" "$@"
}

# The cases: each a fresh board and the runs made in it, one step each.
CASES=(export_packets export_stored check letters busy_wait busy_netmail groups import
       kill_before_names kill_before_marks kill_second_group kill_mid_posting kill_before_dupes
       import_kept kill_before_kept kill_before_packet_gone import_packets import_msgin kill_msgin_posting
       fixtures)

case_export_packets() { demo_board; step run; step again; }
case_export_stored() { demo_board; cfg FLAVOR MSG; step check --check; step run; }
case_check() { demo_board; step check --check; demo_reply_in; step import_check --import --check; }
case_letters() { demo_board; cfg ELVISMODE 1; step check --check; step run; }
case_busy_wait() { demo_board; held_flag; step check --check; step run; step again; }
case_busy_netmail() { demo_board; cfg BUSY NETMAIL; held_flag; step check --check; step run; }
case_groups() { demo_board; GROUP_SIZE=2 step run; }
case_import() {
  demo_board; step run; demo_reply_in
  step import_check --import --check; step import --import; step import_again --import
}
case_kill_before_names() { demo_board; killed killed link pkt 1; after_kill; }
case_kill_before_marks() { demo_board; killed killed pwrite base 1; after_kill; }
case_kill_second_group() {
  demo_board; cfg FLAVOR MSG; GROUP_SIZE=2 killed killed pwrite base 2; GROUP_SIZE=2 after_kill
}
case_kill_mid_posting() {
  demo_board; step run; demo_reply_in; killed killed pwrite base 3 --import; after_kill --import
}
case_kill_before_dupes() {
  demo_board; step run; demo_reply_in; killed killed rename dup 1 --import; after_kill --import
}
case_import_kept() { kept_board; step import_check --import --check; step import --import; step again --import; }
case_kill_before_kept() { kept_board; killed killed link pkt 1 --import; after_kill --import; }
case_kill_before_packet_gone() { kept_board; killed killed unlink pkt 1 --import; after_kill --import; }
case_import_packets() { import_board packets; step import_check --import --check; step import --import; step again --import; }
case_import_msgin() { import_board msgin; step import_check --import --check; step import --import; step again --import; }
case_kill_msgin_posting() { import_board msgin; killed killed pwrite base 3 --import; after_kill --import; }
# Each board of tests/fixtures/records-*/ (left by an earlier release's
# killed run): --check, then the run that settles it.
case_fixtures() {
  local fixture name args
  for fixture in "$FIXTURES"/records-*/*/; do
    fixture=${fixture%/}
    # Python's cache beside the script that made the boards is no board.
    [ -f "$fixture/PELIDOR.JNL" ] || continue
    name=${fixture#"$FIXTURES"/records-}
    name=${name//\//-}
    args=()
    [[ $name == *-import-* ]] && args=(--import)
    fixture_board "${fixture#"$FIXTURES"/}"
    step "$name-check" "${args[@]}" --check
    step "$name-run" "${args[@]}"
  done
}

# The reply make-demo-board puts into the inbound (A's, for both sides).
demo_reply_in() { "$A/make-demo-board" --reply "$BOARD" >/dev/null || die "make-demo-board --reply failed"; stamp; }
# A packet in the inbound with a message for the board and one for another
# system (kept in BADDIR): the board of a fixture, without its record.
kept_board() { fixture_board records-1.2.0/import-kept-cut; rm -f "$BOARD/PELIDOR.JNL" "$BOARD/PELIDOR.LOG"; stamp; }
# A mailer's busy flag on 1:100/200, held through the runs.
held_flag() { printf '4242\n' >"$BOARD/outbound/006400c8.bsy"; stamp; }
# What the run after a kill tells and does: --check, then the run itself.
after_kill() { step check "$@" --check; step settle "$@"; step again "$@"; }

# show_difference A_FILE B_FILE NAME: a text file's lines that differ (CR
# left out, control bytes shown as ^X); a file of records (no line feed in
# its first kilobyte: the message file, a packet, a stored message) as the
# bytes around its first difference, at their offsets.
show_difference() {
  if [ "$(head -c 1024 "$1" | tr -cd '\n' | wc -c)" -gt 0 ] || [ ! -s "$1" ]; then
    diff -u --label "A/$3" --label "B/$3" <(tr -d '\r' <"$1" | cat -v) <(tr -d '\r' <"$2" | cat -v) | head -40
  else
    local at
    at=$(cmp "$1" "$2" 2>/dev/null | sed -n 's/.* byte \([0-9]*\),.*/\1/p')
    at=$(( ${at:-1} > 33 ? ${at:-1} - 33 : 0 ))
    echo "A/$3 from byte $at:"; od -A d -c -j "$at" -N 64 "$1"
    echo "B/$3 from byte $at:"; od -A d -c -j "$at" -N 64 "$2"
  fi
}

# compare CASE: cmp over every file of both sides' steps; prints the first
# difference.
compare() {
  local case=$1 a=$T/a/$1 b=$T/b/$1 rel first='' more=()
  local files
  files=$( (cd "$a" && find . -type f; cd "$b" && find . -type f) | sort -u)
  # Within a step: the status, the screen, the trace, then the board.
  files=$(printf '%s\n' "$files" | awk -F/ '{
      rank = ($3 == "status") ? 0 : ($3 == "stdout") ? 1 : ($3 == "stderr") ? 2 : ($3 == "trace") ? 3 : ($4 == "tree") ? 4 : 5
      print $2 "\t" rank "\t" $0 }' | sort -t$'\t' -k1,1 -k2,2n -k3,3 | cut -f3)
  local differs
  while IFS= read -r rel; do
    [ -n "$rel" ] || continue
    differs=
    if [ ! -f "$a/$rel" ] || [ ! -f "$b/$rel" ]; then
      differs="$rel: only on the $([ -f "$a/$rel" ] && echo A || echo B) side"
    elif ! cmp -s "$a/$rel" "$b/$rel"; then
      differs="$rel: $(cmp "$a/$rel" "$b/$rel" 2>&1 | sed 's#.*: ##')"
    fi
    [ -n "$differs" ] || continue
    if [ -z "$first" ]; then
      first=$differs
      [ "$ALL" = 1 ] || break
    else
      more+=("${differs#./}")
    fi
  done <<<"$files"
  if [ -z "$first" ]; then
    echo "same     $case"
    return 0
  fi
  echo "DIFFERS  $case: ${first#./}"
  rel=${first%%: *}
  [ -f "$a/$rel" ] && [ -f "$b/$rel" ] && show_difference "$a/$rel" "$b/$rel" "$case/${rel#./}" | sed 's/^/         /'
  for rel in "${more[@]}"; do echo "         and $rel"; done
  return 1
}

echo "side_by_side: A = $A"
echo "side_by_side: B = $B"
status=0
for case in "${CASES[@]}"; do
  [ -n "$ONLY" ] && ! [[ $case =~ $ONLY ]] && continue
  for side in a b; do
    SIDE_DIR=$A; [ $side = b ] && SIDE_DIR=$B
    CASE_DIR=$T/$side/$case
    STEP=0
    mkdir -p "$CASE_DIR"
    "case_$case"
  done
  compare "$case" || status=1
done
rm -rf "$BOARD" "$T/before" "$T/probe.log"
if [ "$status" -ne 0 ] || [ "$KEEP" = 1 ]; then
  echo "side_by_side: the runs' results are in $T (a/ and b/)"
else
  rm -rf "$T"
fi
exit "$status"
