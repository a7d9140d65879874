#!/usr/bin/env python3
"""A busy flag another program makes between a group's plan and its flag
round.

The fault library makes node one's flag (as a mailer does, "4242") right
before the run links its own at that name: the run must plan the group
again, once, with node one's messages sent to the netmail directory and
everything else as planned, all in this run (exit 0), leaving the mailer's
flag as it was. When a second node's flag is made the same way in the
second round too, the run stops (exit 1) with nothing marked that is not
delivered, and a clean run then delivers everything exactly once (the
checks of faults.py).

Under BUSY WAIT, node one's flag taken once: the group is planned again and
node one's messages wait unmarked, delivered nowhere, everything else going
out (exit 0); once the mailer lets go, the next run sends them, each exactly
once.

usage: flag_taken.py --pelidor BIN --shim LIB [-v]
"""

import os
import shutil
import sys
import tempfile

import faults

NODE_ONE = os.path.join("outbound", "00640001.bsy")
NODE_THREE = os.path.join("outbound", "00640003.bsy")
PLANNED_AGAIN = ("* Pelidor found the busy flag %s made by another program after Pelidor looked; the 5 "
                 "messages of its group are planned again" % NODE_ONE)
STOPPED = "cannot write the group of 5 messages: the busy flag %s made by another program" % NODE_THREE
MAILERS = "4242\n"


def links_of(log, rel):
    """The counts of the links that gave the flag `rel` its name, in order."""
    return [c["n"] for c in faults.read_calls(log)
            if c["func"] == "link" and c["class"] == "bsy" and c["path"].endswith(rel)]


def without_mailers_flags(problems, board, taken):
    """The problems of a board but the flags the fault library made, which
    must be there as it made them."""
    left = []
    for check, text in problems:
        if check == "leftover" and any(text == "busy flag " + rel for rel in taken):
            continue
        left.append((check, text))
    for rel in taken:
        path = os.path.join(board, rel)
        if not os.path.exists(path) or open(path).read() != MAILERS:
            left.append(("corrupted", "the mailer's flag %s is not as it made it" % rel))
    return left


def main():
    args = faults.program_and_shim()

    work = tempfile.mkdtemp(prefix="pelidor-flagtaken-")
    failures = []
    try:
        template = os.path.join(work, "template")
        manifest = faults.make_board(template, "OUT", "small")
        unsent = [m for m in manifest["messages"] if m["unsent"]]

        waiting = os.path.join(work, "template-wait")
        shutil.copytree(template, waiting)
        with open(os.path.join(waiting, "PELIDOR.CFG"), "ab") as f:
            f.write(b"BUSY WAIT\r\n")

        def run(name, take_at, source=template):
            board = os.path.join(work, name)
            shutil.copytree(source, board)
            log = os.path.join(work, name + "-calls.log")
            env = {"FAULT_LOG": log}
            if take_at:
                env["FAULT_TAKE"] = "bsy:" + ",".join(str(n) for n in take_at)
            rc = faults.run_pelidor(args.pelidor, args.shim, board, env, os.path.join(work, name + ".out"))
            return board, log, rc, faults.scan_board(board, manifest, final=False)

        _, probe_log, rc, _ = run("probe", [])
        first = links_of(probe_log, NODE_ONE)
        if rc != 0 or len(first) != 1:
            print("flag_taken: the run without a fault exited %s, linked %s %d times"
                  % (rc, NODE_ONE, len(first)))
            return 1

        # Taken once: planned again, node one's messages to the netmail
        # directory, everything out in this run.
        board, once_log, rc, state = run("once", first)
        if rc != 0:
            failures.append("taken once: exit %s, expected 0" % rc)
        if state["log"].count(PLANNED_AGAIN) != 1:
            failures.append("taken once: the log does not say once that the group is planned again:\n"
                            + state["log"])
        for m in unsent:
            copies = state["deliveries"].get(m["token"], [])
            places = [c[0] for c in copies]
            to_node_one = tuple(m["dest"]) == (100, 1)
            if len(copies) != 1:
                failures.append("taken once: %s delivered %d times" % (m["token"], len(copies)))
            elif to_node_one and not places[0].startswith("netmail" + os.sep):
                failures.append("taken once: %s, for the node taken, in %s" % (m["token"], places[0]))
            elif not to_node_one and not places[0].startswith("outbound"):
                failures.append("taken once: %s in %s, not in a packet" % (m["token"], places[0]))
        if len(state["marked"]) != len(unsent):
            failures.append("taken once: %d messages marked, expected %d" % (len(state["marked"]), len(unsent)))
        for check, text in without_mailers_flags(state["problems"], board, [NODE_ONE]):
            failures.append("taken once: %s: %s" % (check, text))

        # Node three's flag taken in the second round as well: the run
        # stops; nothing is marked that was not delivered, and a clean run
        # sends it all.
        again = [n for n in links_of(once_log, NODE_THREE) if n > first[0]]
        if not again:
            failures.append("taken once: %s was not linked after the group was planned again" % NODE_THREE)
        else:
            board, _, rc, state1 = run("twice", first + again[-1:])
            if rc != 1:
                failures.append("taken twice: exit %s, expected 1" % rc)
            if state1["log"].count(PLANNED_AGAIN) != 1 or STOPPED not in state1["log"]:
                failures.append("taken twice: the log does not say it was planned again, then stopped:\n"
                                + state1["log"])
            taken = [NODE_ONE, NODE_THREE]
            state1["problems"] = without_mailers_flags(state1["problems"], board, taken)
            rc2 = faults.run_pelidor(args.pelidor, None, board, {}, os.path.join(work, "clean.out"))
            state2 = faults.scan_board(board, manifest)
            state2["problems"] = without_mailers_flags(state2["problems"], board, taken)
            for check, text in faults.check_pair(manifest, {"kind": "fault"}, rc, state1, rc2, state2, True):
                failures.append("taken twice: %s: %s" % (check, text))

        # BUSY WAIT, taken once: node one's messages wait for the next run.
        _, wait_probe, rc, _ = run("wait-probe", [], waiting)
        wait_first = links_of(wait_probe, NODE_ONE)
        if rc != 0 or len(wait_first) != 1:
            failures.append("BUSY WAIT: the run without a fault exited %s, linked %s %d times"
                            % (rc, NODE_ONE, len(wait_first)))
        else:
            board, _, rc, state = run("wait", wait_first, waiting)
            if rc != 0:
                failures.append("BUSY WAIT: exit %s, expected 0" % rc)
            if state["log"].count(PLANNED_AGAIN) != 1:
                failures.append("BUSY WAIT: the log does not say once that the group is planned again:\n"
                                + state["log"])
            for m in unsent:
                copies = state["deliveries"].get(m["token"], [])
                to_node_one = tuple(m["dest"]) == (100, 1)
                marked = m["record"] in state["marked"]
                if to_node_one and (copies or marked):
                    failures.append("BUSY WAIT: %s, for the node taken, delivered %d times, %s"
                                    % (m["token"], len(copies), "marked" if marked else "unmarked"))
                elif not to_node_one and (len(copies) != 1 or not marked):
                    failures.append("BUSY WAIT: %s delivered %d times, %s"
                                    % (m["token"], len(copies), "marked" if marked else "unmarked"))
            for check, text in without_mailers_flags(state["problems"], board, [NODE_ONE]):
                failures.append("BUSY WAIT: %s: %s" % (check, text))
            # The mailer lets go: the next run sends what waited, once.
            os.remove(os.path.join(board, NODE_ONE))
            rc2 = faults.run_pelidor(args.pelidor, None, board, {}, os.path.join(work, "wait-next.out"))
            state2 = faults.scan_board(board, manifest)
            if rc2 != 0:
                failures.append("BUSY WAIT, next run: exit %s, expected 0" % rc2)
            for m in unsent:
                copies = state2["deliveries"].get(m["token"], [])
                if len(copies) != 1 or m["record"] not in state2["marked"]:
                    failures.append("BUSY WAIT, next run: %s delivered %d times, %s"
                                    % (m["token"], len(copies),
                                       "marked" if m["record"] in state2["marked"] else "unmarked"))
            for check, text in state2["problems"]:
                failures.append("BUSY WAIT, next run: %s: %s" % (check, text))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return faults.report(failures, args.v, "planned again once with the node's messages in the netmail directory, or waiting "
                         "under BUSY WAIT and sent once by the next run; stopped the second time")


if __name__ == "__main__":
    sys.exit(main())
