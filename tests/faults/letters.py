#!/usr/bin/env python3
"""Faults after a letter was handed to MSGFORM: the letter goes out once.

A board with letters on (ELVISMODE 1) holds a message with a control-A
byte, which owes the system operator the hack warning's letter, posted as
its group is written. MSGFORM is a stand-in that only notes each call. The
program runs once with the fault library counting its file calls; then
every counted call made after the first letter was handed over fails in
turn (with each errno it can meet), followed by a clean run. After each
pair:

  * no run hands the same letter to MSGFORM twice;
  * the letter went out at least once over the two runs, and a second time
    only when the failed call was the write of the record's note that it
    was posted (nothing else can say so then);
  * every message of the board is delivered exactly once (the checks of
    faults.py).

And when the letter file itself cannot be made, the log gives the system's
reason (its code and words), not a stand-in.

usage: letters.py --pelidor BIN --shim LIB [-v]

(The stand-in MSGFORM is a shell script; the program is given as an
absolute path.)
"""

import errno
import os
import shutil
import stat
import sys
import tempfile

import faults

LETTER_MARK = "LETTER-HANDED-OVER"

STAND_IN = """#!/bin/sh
# Notes the call, and in the call log of the run where the letter was
# handed over.
printf '%s\\n' "$*" >>"$LETTERS_LOG"
[ -n "$FAULT_LOG" ] && printf '%s\\n' "{mark}" >>"$FAULT_LOG"
exit 0
""".replace("{mark}", LETTER_MARK)


def make_board(directory):
    os.makedirs(os.path.join(directory, "netmail"))
    os.makedirs(os.path.join(directory, "outbound"))
    config = [line.format(flavour="OUT") for line in faults.CONFIG]
    config = ["ELVISMODE 1" if line.startswith("ELVISMODE") else line for line in config]
    with open(os.path.join(directory, "PELIDOR.CFG"), "wb") as f:
        f.write("".join(line + "\r\n" for line in config).encode())
    messages = [
        ("M01", "1:100/1", (100, 1), ["Hello node one."]),
        ("M02", "1:100/2", (100, 2), ["\x01INTL 1:100/2 9:999/999", "A forged kludge."]),
        ("M03", "1:100/1", (100, 1), ["A second message to node one."]),
    ]
    body = b""
    manifest_messages = []
    record = 2
    for index, (token, address, dest, lines) in enumerate(messages):
        text = faults.text_records(["TO: " + address] + lines + ["TOKEN-" + token])
        blocks = 1 + len(text) // faults.RECORD
        body += faults.header_record("%4d" % (index + 1), "JOHN SMITH", "BOB JONES",
                                     "09:05:%02d" % index, "01-14-92", "Letter test " + token,
                                     blocks) + text
        manifest_messages.append({"token": "TOKEN-" + token, "record": record, "unsent": True,
                                  "dest": list(dest)})
        record += blocks
    data = faults.checkpoint_record(2, record) + body
    with open(os.path.join(directory, "MSGS"), "wb") as f:
        f.write(data)
    stand_in = os.path.join(directory, "MSGFORM")
    with open(stand_in, "w") as f:
        f.write(STAND_IN)
    os.chmod(stand_in, stat.S_IRWXU | stat.S_IRGRP | stat.S_IXGRP | stat.S_IROTH | stat.S_IXOTH)
    return {"flavour": "OUT", "kind": "letters", "messages": manifest_messages,
            "msgbase": data.hex(), "preexisting": {}, "old_tokens": []}


def letters_in(path):
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [line.rstrip("\n") for line in f]


def calls_after_letter(log):
    """The counted calls made after the first letter was handed over."""
    after = False
    calls = []
    with open(log) as f:
        for line in f:
            if line.rstrip("\n") == LETTER_MARK:
                after = True
                continue
            if after:
                calls.append(line)
    return faults.read_calls_from_lines(calls)


def run(pelidor, shim, board, env, output, letters_log):
    env = dict(env, LETTERS_LOG=letters_log)
    return faults.run_pelidor(pelidor, shim, board, env, output)


# The letter file cannot be made: the log names the system's own reason.
LETTER_FILE_FAULTS = [
    ("EACCES", 70, "permission denied"),
    ("EIO", 57, "input/output error"),
    ("ENOSPC", 61, "disk full"),
]


def letter_file_faults(args, template, work):
    """Returns the failures of the runs whose letter file cannot be made."""
    failures = []
    for name, code, words in LETTER_FILE_FAULTS:
        board = os.path.join(work, "ltr-" + name)
        shutil.copytree(template, board)
        env = {"FAULT_FAIL": "open:ltr:1:%d" % getattr(errno, name)}
        rc = run(args.pelidor, args.shim, board, env, os.path.join(work, "ltr.out"),
                 os.path.join(work, "ltr-letters.log"))
        with open(os.path.join(board, "PELIDOR.LOG"), "rb") as f:
            log = f.read().decode("latin-1")
        expected = ["Error was  %d  on message    2" % code,
                    "cannot create PELIDOR.LTR: " + words]
        missing = [line for line in expected if line not in log]
        if rc != 0 or missing:
            failures.append("PELIDOR.LTR failing with %s: exit %s, the log lacks %s"
                            % (name, rc, " and ".join(repr(m) for m in missing) or "nothing"))
    return failures


def main():
    args = faults.program_and_shim()

    work = tempfile.mkdtemp(prefix="pelidor-letters-")
    try:
        template = os.path.join(work, "template")
        manifest = make_board(template)

        probe = os.path.join(work, "probe")
        shutil.copytree(template, probe)
        probe_log = os.path.join(work, "probe-calls.log")
        probe_letters = os.path.join(work, "probe-letters.log")
        rc = run(args.pelidor, args.shim, probe, {"FAULT_LOG": probe_log},
                 os.path.join(work, "probe.out"), probe_letters)
        handed = letters_in(probe_letters)
        if rc != 0 or len(handed) != 1:
            print("letters: the run without a fault exited %s and handed over %d letters "
                  "(expected 0 and 1)" % (rc, len(handed)))
            return 1
        points = []
        for call in calls_after_letter(probe_log):
            for name in faults.ERRNOS.get(call["func"], ["EIO"]):
                # Marking overwrites bytes the message file already has:
                # the disk cannot fill up under it (the library's half
                # write would model a torn header no disk leaves).
                if call["func"] == "pwrite" and call["class"] == "base" and name == "ENOSPC":
                    continue
                points.append(dict(call, errno=name))
        if not points:
            print("letters: no counted call after the letter was handed over")
            return 1

        failing = 0
        for text in letter_file_faults(args, template, work):
            failing += 1
            print("FAIL " + text)
        for point in points:
            site = "%s:%s#%d %s" % (point["func"], point["class"], point["n"], point["errno"])
            pair = os.path.join(work, "pair")
            if os.path.exists(pair):
                shutil.rmtree(pair)
            os.makedirs(pair)
            board = os.path.join(pair, "board")
            shutil.copytree(template, board)
            log1 = os.path.join(pair, "calls-1.log")
            env = {"FAULT_LOG": log1,
                   "FAULT_FAIL": "%s:%s:%d:%d" % (point["func"], point["class"], point["n"],
                                                  getattr(errno, point["errno"]))}
            letters1 = os.path.join(pair, "letters-1.log")
            letters2 = os.path.join(pair, "letters-2.log")
            rc1 = run(args.pelidor, args.shim, board, env, os.path.join(pair, "run-1.out"),
                      letters1)
            injected = any(c["result"].startswith("INJECTED")
                           for c in faults.read_calls_from_lines(open(log1).readlines()))
            state1 = faults.scan_board(board, manifest, final=False)
            rc2 = run(args.pelidor, None, board, {}, os.path.join(pair, "run-2.out"), letters2)
            state2 = faults.scan_board(board, manifest)
            # The stand-in MSGFORM is the board's own file, not one left over.
            failures = [f for f in faults.check_pair(manifest, dict(point, kind="fault"), rc1,
                                                     state1, rc2, state2, injected)
                        if not f[1].endswith("stray file MSGFORM")]
            first, second = letters_in(letters1), letters_in(letters2)
            for name, handed in (("the faulty run", first), ("the clean run", second)):
                if len(handed) != len(set(handed)):
                    failures.append(("letter twice", "%s handed the same letter to MSGFORM "
                                     "%d times" % (name, len(handed))))
            note = point["class"] == "jnl" and point["func"] in ("write", "pwrite", "fdatasync",
                                                                 "fsync")
            total = len(first) + len(second)
            if total == 0:
                failures.append(("letter lost", "the letter was never handed to MSGFORM"))
            elif total > 1 and not note:
                failures.append(("letter twice", "the letter went out in both runs, though "
                                 "its note could be written"))
            if failures:
                failing += 1
                print("FAIL %s (exit %s, then %s)" % (site, rc1, rc2))
                for check, text in failures:
                    print("    %s: %s" % (check, text))
            elif args.v:
                print("ok   %s (exit %s, then %s; letters %d + %d)"
                      % (site, rc1, rc2, len(first), len(second)))
        print("Fault points after the letter: %d" % len(points))
        print("Failing points: %d" % failing)
        return 1 if failing else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
