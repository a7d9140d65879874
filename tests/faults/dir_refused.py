#!/usr/bin/env python3
"""A zone or point directory that stops taking new files between a group's
plan and its writing.

The directories are there and look writable when the run plans its group;
the fault library then refuses (EACCES) every new file in one of them, from
its busy flag on, or from its packet on (the flag made, the packet not).
Either way the run must plan the group again, once, with that destination's
message sent to the netmail directory in words and every other message in
its packet, all in this run (exit 0), each delivered exactly once and
marked, and nothing left behind.

usage: dir_refused.py --pelidor BIN --shim LIB [-v]
"""

import os
import shutil
import sys
import tempfile

import faults

ZONE = "outbound.002"
POINT = os.path.join("outbound", "00ea0038.pnt")
CASES = [
    # (name, directory, which new file in it is the first refused, the
    #  message of its destination, words of the destination, what was refused)
    ("zone directory refusing the flag", ZONE, 1, "TOKEN-M04", "2:5020/1", "the busy flag of a node"),
    ("zone directory refusing the packet", ZONE, 2, "TOKEN-M04", "2:5020/1", "a new packet"),
    ("point directory refusing the flag", POINT, 1, "TOKEN-M05", "1:234/56.7", "the busy flag of a node"),
    ("point directory refusing the packet", POINT, 2, "TOKEN-M05", "1:234/56.7", "a new packet"),
]


def main():
    args = faults.program_and_shim()

    work = tempfile.mkdtemp(prefix="pelidor-dirrefused-")
    failures = []
    try:
        template = os.path.join(work, "template")
        manifest = faults.make_board(template, "OUT", "small", premade_dirs=True)
        unsent = [m for m in manifest["messages"] if m["unsent"]]
        for index, (name, directory, first, token, dest, what) in enumerate(CASES):
            board = os.path.join(work, "board%d" % index)
            shutil.copytree(template, board)
            env = {"FAULT_LOG": os.path.join(work, "calls%d.log" % index),
                   "FAULT_DENY": "%s:%d" % (directory, first)}
            rc = faults.run_pelidor(args.pelidor, args.shim, board, env, os.path.join(work, "out%d" % index))
            state = faults.scan_board(board, manifest)
            if rc != 0:
                failures.append("%s: exit %s, expected 0" % (name, rc))
            refused = "cannot create a file in %s: permission denied" % directory
            planned = "* Pelidor found a zone or point directory refusing %s (%s); the 5 messages of its group " % (
                what, refused)
            diverted = ("* Pelidor could not take the busy flag of destination %s: %s; the message went to the "
                        "Netmail area" % (dest, refused))
            if state["log"].count(planned) != 1 or state["log"].count(diverted) != 1:
                failures.append("%s: the log does not say once that the group is planned again and once "
                                "why the message went to the netmail directory:\n%s" % (name, state["log"]))
            for m in unsent:
                places = [c[0] for c in state["deliveries"].get(m["token"], [])]
                if len(places) != 1:
                    failures.append("%s: %s delivered %d times" % (name, m["token"], len(places)))
                elif m["token"] == token and not places[0].startswith("netmail" + os.sep):
                    failures.append("%s: %s, for the refused directory, in %s" % (name, m["token"], places[0]))
                elif m["token"] != token and not places[0].startswith("outbound"):
                    failures.append("%s: %s in %s, not in a packet" % (name, m["token"], places[0]))
            if len(state["marked"]) != len(unsent):
                failures.append("%s: %d messages marked, expected %d" % (name, len(state["marked"]), len(unsent)))
            for check, text in state["problems"]:
                failures.append("%s: %s: %s" % (name, check, text))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return faults.report(failures, args.v, "each refused directory's message went to the netmail directory, "
                                           "the rest to their packets, in one run")


if __name__ == "__main__":
    sys.exit(main())
