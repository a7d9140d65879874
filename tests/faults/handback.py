#!/usr/bin/env python3
"""A group whose packet is replaced between its plan and its writing.

The fault library replaces the packet that waited for node three (the same
bytes in a new file at its name) just before the run checks it to append
the group's message: the run must take back what the group wrote and plan
its messages again, once, appending to the packet as it now stands. When
the packet is replaced again before the second writing, the run stops
(exit 1) with nothing marked that is not delivered, and a clean run then
delivers everything exactly once (the checks of faults.py).

usage: handback.py --pelidor BIN --shim LIB [-v]
"""

import os
import shutil
import sys
import tempfile

import faults

OLD_PACKET = os.path.join("outbound", faults.OLD_PACKET_NAME)
PLANNED_AGAIN = ("* Pelidor found %s was replaced after its node's messages were planned; the 5 messages "
                 "of its group were taken back and are planned again" % OLD_PACKET)
STOPPED = "cannot write the group of 5 messages: %s was replaced" % OLD_PACKET


def last_look_before_append(log):
    """The count of the last fstat of the waiting packet before the run
    appends to it (after any replacement already made): the check of the
    append's precondition."""
    looks = []
    for call in faults.read_calls(log):
        if call["path"] != OLD_PACKET:
            continue
        if call["func"] == "fstat" and call["class"] == "pkt":
            looks.append(call["n"])
        if call["func"] == "pwrite":
            return looks[-1] if looks else None
    return None


def main():
    args = faults.program_and_shim()

    work = tempfile.mkdtemp(prefix="pelidor-handback-")
    failures = []
    try:
        template = os.path.join(work, "template")
        manifest = faults.make_board(template, "OUT", "small")
        unsent = [m["token"] for m in manifest["messages"] if m["unsent"]]

        def run(name, replace_at):
            board = os.path.join(work, name)
            shutil.copytree(template, board)
            log = os.path.join(work, name + "-calls.log")
            env = {"FAULT_LOG": log}
            if replace_at:
                env["FAULT_REPLACE"] = "pkt:" + ",".join(str(n) for n in replace_at)
            rc = faults.run_pelidor(args.pelidor, args.shim, board, env, os.path.join(work, name + ".out"))
            return board, log, rc, faults.scan_board(board, manifest, final=False)

        _, probe_log, rc, _ = run("probe", [])
        first = last_look_before_append(probe_log)
        if rc != 0 or first is None:
            print("handback: the run without a fault exited %s, appended to %s: %s"
                  % (rc, OLD_PACKET, first is not None))
            return 1

        # Replaced once: planned again, and everything goes out in this run.
        board, once_log, rc, state = run("once", [first])
        second = last_look_before_append(once_log)
        if rc != 0:
            failures.append("replaced once: exit %s, expected 0" % rc)
        if state["log"].count(PLANNED_AGAIN) != 1:
            failures.append("replaced once: the log does not say once that the group is planned again:\n"
                            + state["log"])
        for token in unsent:
            copies = state["deliveries"].get(token, [])
            if len(copies) != 1:
                failures.append("replaced once: %s delivered %d times" % (token, len(copies)))
        m06 = [c[0] for c in state["deliveries"].get("TOKEN-M06", [])]
        if m06 != [OLD_PACKET]:
            failures.append("replaced once: TOKEN-M06 in %s, expected the packet as it now stands" % m06)
        if len(state["marked"]) != len(unsent):
            failures.append("replaced once: %d messages marked, expected %d" % (len(state["marked"]), len(unsent)))
        if state["problems"]:
            failures.append("replaced once: %s" % state["problems"])
        if second is None or second <= first:
            failures.append("replaced once: no second look at %s before appending" % OLD_PACKET)
            second = first + 1

        # Replaced again before the second writing: the run stops; nothing
        # is marked that was not delivered, and a clean run sends it all.
        board, _, rc, state1 = run("twice", [first, second])
        if rc != 1:
            failures.append("replaced twice: exit %s, expected 1" % rc)
        if state1["log"].count(PLANNED_AGAIN) != 1 or STOPPED not in state1["log"]:
            failures.append("replaced twice: the log does not say it was planned again, then stopped:\n"
                            + state1["log"])
        rc2 = faults.run_pelidor(args.pelidor, None, board, {}, os.path.join(work, "clean.out"))
        state2 = faults.scan_board(board, manifest)
        for check, text in faults.check_pair(manifest, {"kind": "fault"}, rc, state1, rc2, state2, True):
            failures.append("replaced twice: %s: %s" % (check, text))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return faults.report(failures, args.v, "planned again once; stopped the second time")


if __name__ == "__main__":
    sys.exit(main())
