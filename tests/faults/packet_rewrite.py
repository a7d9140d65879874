#!/usr/bin/env python3
"""A packet is rewritten in place, at the same size, right after the import walked it.

Another program (a mailer finishing a transfer over an old file, a tool
that edits packets where they lie) writes new bytes into the packet after
the import read it and before the import is done with it. The import posts
what it walked. The packet it then finds in INBOUND is not the one it
posted, so it must stay there: removed, the message the new bytes hold is
lost. The fault library writes the new bytes right after the first read of
the packet, which reads it whole (it is far smaller than a window). The next
import posts the rewritten message, and drops the packet's other message,
which it posted already, as a dupe.

usage: packet_rewrite.py --pelidor BIN --shim LIB [-v]
"""

import os
import shutil
import sys
import tempfile

import faults
import import_faults as imp

PACKET = "0000000A.PKT"
BEFORE, AFTER = b"TOKEN-A1", b"TOKEN-Z1"
TOKENS_FIRST = ["TOKEN-OLD", "TOKEN-A1"] + ["TOKEN-L%03d" % i for i in range(1, 160)]


def read(path):
    with open(path, "rb") as f:
        return f.read()


def calls(log):
    rows = []
    with open(log) as f:
        for line in f:
            p = line.rstrip("\n").split("\t")
            if len(p) >= 8:
                rows.append({"func": p[1], "class": p[2], "n": p[3], "result": p[5], "path": p[7]})
    return rows


def differences(tokens, expected):
    """The tokens not seen exactly as often as expected, with their counts."""
    return {t: tokens.get(t, 0) for t in set(tokens) | set(expected) if tokens.get(t, 0) != expected.get(t, 0)}


def main():
    args = faults.driver_arguments(__doc__)

    work = tempfile.mkdtemp(prefix="pelidor-packet-rewrite-")
    failures = []
    try:
        board = os.path.join(work, "board")
        imp.make_board(board)
        inbound = os.path.join(board, "inbound")
        for name in os.listdir(inbound):
            if name != PACKET:
                os.remove(os.path.join(inbound, name))
        packet = read(os.path.join(inbound, PACKET))
        at = packet.index(BEFORE)
        rewritten = packet[:at] + AFTER + packet[at + len(AFTER):]

        log = os.path.join(work, "first.log")
        out = os.path.join(work, "first.out")
        poke = "pread:pkt:1:%d:%s" % (at, AFTER.decode())
        rc = imp.run(args.pelidor, args.shim, board, ["--import"], {"FAULT_LOG": log, "FAULT_POKE": poke}, out)
        rows = calls(log)
        reads = [r for r in rows if r["class"] == "pkt" and r["func"] == "pread"]
        poked = [i for i, r in enumerate(rows) if r["func"] == "poke" and r["result"] == "POKED"]
        if not poked:
            failures.append("the packet was never rewritten (%s)" % poke)
        elif not reads or reads[0]["result"] != str(len(packet)):
            failures.append("the first read of the packet did not read it whole: %s" % reads[:1])
        elif any(r["class"] in ("jnl", "jnltmp", "base") and r["func"] in ("write", "pwrite")
                 for r in rows[:poked[0]]):
            failures.append("the packet was rewritten only after the import began to write")
        if rc != 0:
            failures.append("the first import exited %s, expected 0:\n%s" % (rc, read(out).decode("latin-1")))
        problems, tokens, _, _ = imp.board_view(board)
        wrong = differences(tokens, {t: 1 for t in TOKENS_FIRST})
        if problems or wrong:
            failures.append("after the first import the board sees %s (%s); expected what was walked, once"
                            % (wrong, problems))
        kept = os.path.join(inbound, PACKET)
        if not os.path.exists(kept):
            failures.append("%s, rewritten after it was walked, was removed: its new message is lost" % PACKET)
        elif read(kept) != rewritten:
            failures.append("%s is not the rewritten packet" % PACKET)

        out = os.path.join(work, "second.out")
        rc = imp.run(args.pelidor, None, board, ["--import"], {}, out)
        said = read(out).decode("latin-1")
        problems, tokens, highest, last = imp.board_view(board)
        expected = {t: 1 for t in TOKENS_FIRST + [AFTER.decode()]}
        if rc != 0:
            failures.append("the second import exited %s, expected 0:\n%s" % (rc, said))
        wrong = differences(tokens, expected)
        if problems or wrong:
            failures.append("after the second import the board sees %s (%s); expected every message once"
                            % (wrong, problems))
        if last != highest:
            failures.append("after the second import 1-8 is %d, the highest number %d" % (last, highest))
        if "dupe from 2:345/6 (MSGID 2:345/6 00000002) in 0000000A.PKT, not posted" not in read(os.path.join(board, "PELIDOR.LOG")).decode(
                "latin-1"):
            failures.append("the packet's other message is not logged as a dupe")
        left = os.listdir(inbound) + [n for n in os.listdir(board) if n.startswith(".pelidor") or n == "PELIDOR.JNL"]
        if left:
            failures.append("after the second import still there: %s" % left)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return faults.report(failures, args.v, "the rewritten packet stayed, and its new message was posted by the next import")


if __name__ == "__main__":
    sys.exit(main())
