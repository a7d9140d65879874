#!/usr/bin/env python3
"""A caller comes on while an import writes its messages.

The import writes a packet's new records into the message file, syncs them,
reads the node records and the checkpoint again and only then writes the
checkpoint that shows the board the new messages. The fault library marks
node 1 as having a caller on (A at position 57 of its record) right after
that sync, as the board does when a caller logs on: the import must stop in
words (exit 1), leave the packet in INBOUND, and leave the board's view as
it was (1-8 and 75-81 unchanged, nothing new among the headers below 75-81).
Once the caller is off again, the next import posts every message of the
packet exactly once.

Which sync that is comes from a trace of a run without the fault: the first
sync of the message file after records were written to it, followed by
reads of it before the next write.

usage: caller_on.py --pelidor BIN --shim LIB [-v]
"""

import os
import shutil
import sys
import tempfile

import faults
import import_faults as imp

PACKET = "0000000A.PKT"
NODE_STATUS_OFFSET = imp.RECORD + 56  # position 57 of record 2, node 1's record
WORDS = ("node 1 of the board has a caller on (its record 2 holds A at 57), so the board may be writing "
         "the message file; post between callers")
TOKENS_BEFORE = {"TOKEN-OLD": 1}
TOKENS_AFTER = ["TOKEN-OLD", "TOKEN-A1"] + ["TOKEN-L%03d" % i for i in range(1, 160)]


def calls(log):
    rows = []
    with open(log) as f:
        for line in f:
            p = line.rstrip("\n").split("\t")
            if len(p) >= 8:
                rows.append({"func": p[1], "class": p[2], "n": p[3], "result": p[5], "path": p[7]})
    return rows


def sync_before_checkpoint(rows):
    """(function, count) of the first sync of the message file after records
    were written to it, when the file is read before its next write."""
    written = False
    for i, r in enumerate(rows):
        if r["class"] != "base":
            continue
        if r["func"] in ("write", "pwrite"):
            written = True
        elif written and r["func"] in ("fsync", "fdatasync"):
            after = [x for x in rows[i + 1:] if x["class"] == "base"]
            rereads = 0
            for x in after:
                if x["func"] in ("write", "pwrite"):
                    break
                rereads += x["func"] in ("read", "pread")
            return (r["func"], int(r["n"])) if rereads else None
    return None


def read(path):
    with open(path, "rb") as f:
        return f.read()


def single_packet_board(path):
    """The import fault board with one packet of two messages for the board
    (one of them long enough to take 50 records)."""
    imp.make_board(path)
    inbound = os.path.join(path, "inbound")
    for name in os.listdir(inbound):
        if name != PACKET:
            os.remove(os.path.join(inbound, name))


def main():
    args = faults.driver_arguments(__doc__)

    work = tempfile.mkdtemp(prefix="pelidor-caller-on-")
    failures = []
    try:
        template = os.path.join(work, "template")
        single_packet_board(template)
        before = read(os.path.join(template, "MSGS"))
        packet = read(os.path.join(template, "inbound", PACKET))

        probe = os.path.join(work, "probe")
        shutil.copytree(template, probe)
        rc = imp.run(args.pelidor, args.shim, probe, ["--import"], {"FAULT_LOG": os.path.join(work, "probe.log")},
                     os.path.join(work, "probe.out"))
        point = sync_before_checkpoint(calls(os.path.join(work, "probe.log")))
        if rc != 0 or point is None:
            print("caller_on: the import without a fault exited %s; a sync of MSGS between its records and its "
                  "checkpoint: %s" % (rc, point))
            return 1

        board = os.path.join(work, "board")
        shutil.copytree(template, board)
        log = os.path.join(work, "poked.log")
        out = os.path.join(work, "poked.out")
        poke = "%s:base:%d:%d:A" % (point[0], point[1], NODE_STATUS_OFFSET)
        rc = imp.run(args.pelidor, args.shim, board, ["--import"], {"FAULT_LOG": log, "FAULT_POKE": poke}, out)
        rows = calls(log)
        now = read(os.path.join(board, "MSGS"))

        if not any(r["func"] == "poke" and r["result"] == "POKED" for r in rows):
            failures.append("the caller was never put on (%s)" % poke)
        if rc != 1:
            failures.append("exit %s, expected 1" % rc)
        said = read(out).decode("latin-1") + read(os.path.join(board, "PELIDOR.LOG")).decode("latin-1")
        if WORDS not in said:
            failures.append("the refusal is not said in words; the run said:\n" + said)
        kept = os.path.join(board, "inbound", PACKET)
        if not os.path.exists(kept) or read(kept) != packet:
            failures.append("%s did not stay in INBOUND as it came" % PACKET)
        if now[:8] != before[:8] or now[74:81] != before[74:81]:
            failures.append("1-8 and 75-81 are %r and %r, were %r and %r"
                            % (now[:8], now[74:81], before[:8], before[74:81]))
        if now[imp.RECORD:2 * imp.RECORD] != before[imp.RECORD:NODE_STATUS_OFFSET] + b"A" + \
                before[NODE_STATUS_OFFSET + 1:2 * imp.RECORD]:
            failures.append("node 1's record is not the board's own with the caller on")
        problems, tokens, _, _ = imp.board_view(board)
        if problems or tokens != TOKENS_BEFORE:
            failures.append("the board sees %s (%s), expected only what was there" % (tokens, problems))
        # The records were written before the caller came on: the stop is the
        # one right before the checkpoint, not the one before anything.
        first_poke = next((i for i, r in enumerate(rows) if r["func"] == "poke"), len(rows))
        if not any(r["class"] == "base" and r["func"] in ("write", "pwrite") for r in rows[:first_poke]):
            failures.append("no record was written before the caller came on")

        # The caller goes off; the next import posts the packet once.
        with open(os.path.join(board, "MSGS"), "r+b") as f:
            f.seek(NODE_STATUS_OFFSET)
            f.write(b"I")
        rc = imp.run(args.pelidor, None, board, ["--import"], {}, os.path.join(work, "clean.out"))
        problems, tokens, highest, last = imp.board_view(board)
        if rc != 0:
            failures.append("the import after the caller left: exit %s, expected 0:\n%s"
                            % (rc, read(os.path.join(work, "clean.out")).decode("latin-1")))
        wrong = {t: tokens.get(t, 0) for t in TOKENS_AFTER if tokens.get(t, 0) != 1}
        if problems or wrong or set(tokens) != set(TOKENS_AFTER):
            failures.append("after the caller left: %s; not once: %s; seen: %s" % (problems, wrong, sorted(tokens)))
        if last != highest:
            failures.append("after the caller left: 1-8 is %d, the highest number %d" % (last, highest))
        left = os.listdir(os.path.join(board, "inbound")) + [
            n for n in os.listdir(board) if n.startswith(".pelidor") or n == "PELIDOR.JNL"]
        if left:
            failures.append("after the caller left: still there: %s" % left)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return faults.report(failures, args.v, "stopped at the checkpoint with a caller on; posted once after")


if __name__ == "__main__":
    sys.exit(main())
