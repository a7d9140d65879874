#!/usr/bin/env python3
"""What each group of an export synced, against what the board says it had
to sync.

  group_syncs_check.py BOARD TRACE MESSAGES GROUP_SIZE

BOARD is the board directory after the run (its outbound/, netmail/ and
message file), TRACE the output of
  strace -f -y -e trace=fsync,fdatasync,sync_file_range,syncfs,write,rename,renameat,renameat2
over the run, MESSAGES the number of messages the board held (message N
carries the text "Marker N."), GROUP_SIZE the messages per group the run
was told to use.

What a group must sync, computed from where its messages ended up:
  - the record (PELIDOR.JNL), once, before its outputs;
  - every file the group made or appended to (a packet or a stored
    message), once each;
  - every busy flag the group took (one per node whose packet the group
    made), once each;
  - every directory that got a name in the group (new files, new flags;
    the board directory in the first group, where the record is made),
    once each;
  - the message file, once, after the outputs;
  - nothing after the record's closing line: the close is not synced. A
    crash that loses it leaves a group whose outputs are whole and whose
    messages are marked (both synced before it); the next run settles such
    a group by finding exactly that, marks nothing twice and removes the
    record, so a sync there would buy nothing;
  - each reservation of MSGID serials made while the group is planned: the
    serials' file PELIDOR.MID is replaced whole (its new contents synced
    under a temporary name, renamed over it) and the board directory
    synced, once each. How many a run makes depends on how many serials it
    gives, so they are counted from the run's own renames of PELIDOR.MID,
    and only those two syncs per rename are allowed for them.
A group's syncs are those from the end of the group before it to the
record's closing line "D <seq>", and any sync of the record right after
that line. sync_file_range only starts writing and makes nothing durable,
so it is not counted; a syncfs would be.

Prints, for each group, what was expected and what was seen; exits 1 when a
group differs.
"""
import collections
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fido_tools  # noqa: E402

MARKER = re.compile(rb"Marker (\d+)\.")


def where_messages_went(board):
    """Message number -> the output file (relative to the board), and for
    each packet the order of its messages."""
    where = {}
    for root, _dirs, files in os.walk(board):
        for name in files:
            path = os.path.join(root, name)
            rel = os.path.relpath(path, board)
            lower = name.lower()
            data = open(path, "rb").read()
            if lower.endswith(".msg"):
                texts = [fido_tools.parse_stored(data)["text"]]
            elif re.search(r"\.(out|cut|hut|dut|iut)$", lower):
                texts = [m["text"] for m in fido_tools.walk_packet(data)[1]]
            else:
                continue
            for text in texts:
                found = MARKER.search(text)
                if not found:
                    sys.exit("%s holds a message without its marker" % rel)
                number = int(found.group(1))
                if number in where:
                    sys.exit("message %d is in %s and %s" % (number, where[number], rel))
                where[number] = rel
    return where


def expected_groups(where, count, size):
    groups = []
    made = set()
    for start in range(1, count + 1, size):
        numbers = range(start, min(count, start + size - 1) + 1)
        touched, new_files, new_flags = set(), set(), set()
        for n in numbers:
            if n not in where:
                sys.exit("message %d is in no output" % n)
            path = where[n]
            touched.add(path)
            if path not in made:
                new_files.add(path)
                if not path.lower().endswith(".msg"):
                    new_flags.add(os.path.splitext(path)[0] + ".bsy")
        made |= touched
        dirs = {os.path.dirname(p) or "." for p in new_files | new_flags}
        if not groups:
            dirs.add(".")  # the record is made in the board directory
        want = collections.Counter()
        want["record"] = 1  # the group's block; its closing line is not synced
        want["message file"] = 1
        want["files and flags"] = len(touched) + len(new_flags)
        for d in dirs:
            want["directory " + d] = 1
        groups.append(want)
    return groups


SYNC = re.compile(r"^(?:\d+ +)?(fsync|fdatasync|syncfs|sync_file_range)\(\d+<([^>]*)>")
WRITE = re.compile(r'^(?:\d+ +)?write\(\d+<([^>]*)>, "([^"]*)"')
RENAME = re.compile(r'^(?:\d+ +)?rename(?:at2?)?\(.*"([^"]*)"(?:, \w+)?\) += 0')
TEMPORARY = re.compile(r"^\.pelidor-\d+-\d+\.tmp$")


def seen_groups(trace, board, message_file):
    board = os.path.realpath(board)
    message_file = os.path.realpath(message_file)
    directories = set()
    for root, _dirs, _files in os.walk(board):
        directories.add(os.path.realpath(root))
    groups = []
    current = collections.Counter()
    closing = False  # right after a closing line: the record's syncs are its close
    reserved = False  # right after PELIDOR.MID was renamed: the board directory's sync is its
    for line in open(trace, encoding="latin-1"):
        r = RENAME.match(line)
        if r:
            if os.path.basename(r.group(1)) == "PELIDOR.MID":
                # Its contents were synced under the temporary name.
                if current["state file"] > 0:
                    current["state file"] -= 1
                    current["serials' file"] += 1
                current["serials reserved"] += 1
                reserved = True
            continue
        w = WRITE.match(line)
        if w:
            if w.group(1).endswith("/PELIDOR.JNL") and w.group(2).startswith("D "):
                groups.append(current)
                current = collections.Counter()
                closing = True
            continue
        s = SYNC.match(line)
        if not s:
            continue
        call, path = s.group(1), s.group(2)
        if call == "sync_file_range":
            continue
        if path.endswith("/PELIDOR.JNL"):
            if closing:
                groups[-1]["record"] += 1
                continue
            what = "record"
        elif call == "syncfs":
            what = "syncfs"
        elif os.path.realpath(path) == message_file:
            what = "message file"
        elif reserved and os.path.realpath(path) == board:
            what = "serials' directory"
            reserved = False
        elif os.path.dirname(path) == board and TEMPORARY.match(os.path.basename(path)):
            what = "state file"
        elif path in directories:
            what = "directory " + os.path.relpath(path, board)
        else:
            what = "files and flags"
        closing = False
        current[what] += 1
    return groups, current


def show(counter):
    return ", ".join("%s %d" % (k, counter[k]) for k in sorted(counter) if counter[k]) or "nothing"


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    board, trace, count, size = argv[0], argv[1], int(argv[2]), int(argv[3])
    where = where_messages_went(board)
    want = expected_groups(where, count, size)
    seen, tail = seen_groups(trace, board, os.path.join(board, "MESSAGES"))
    failed = False
    if len(seen) != len(want):
        print("FAIL %d groups expected, %d closed in the trace" % (len(want), len(seen)))
        failed = True
    for i, (w, s) in enumerate(zip(want, seen), start=1):
        # A reservation of serials is its own step, made as the run needs
        # serials: its two syncs are expected for each one the run made.
        w["serials' file"] = w["serials' directory"] = w["serials reserved"] = s["serials reserved"]
        same = +w == +s
        print("%s group %d" % ("ok  " if same else "FAIL", i))
        if not same:
            print("     expected: " + show(w))
            print("     seen:     " + show(s))
            failed = True
    print("     after the last group (not judged): " + show(tail))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
