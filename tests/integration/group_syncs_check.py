#!/usr/bin/env python3
"""What each group of an export synced, against what the board says it had
to sync.

  group_syncs_check.py BOARD TRACE MESSAGES GROUP_SIZE

BOARD is the board directory after the run (its outbound/, netmail/ and
message file), TRACE the output of
  strace -f -y -e trace=fsync,fdatasync,sync_file_range,syncfs,write,pwrite64,rename,renameat,renameat2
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
    once each (the record's sync of the board directory also puts the
    name of the log the run made there on the disk);
  - the log (PELIDOR.LOG), once, after the outputs and before the message
    file: the group's lines are on disk before its marks, and an export
    line never goes before its output;
  - the message file, once, after the outputs;
  - nothing after the record's closing line: the close is not synced. A
    crash that loses it leaves a group whose outputs are whole and whose
    messages are marked (both synced before it); the next run settles such
    a group by finding exactly that, marks nothing twice and removes the
    record, so a sync there would buy nothing;
  - the MSGID serials the group gives, reserved in one write before its
    record when they reach past what is reserved already (always in the
    first group: the boards start without PELIDOR.MID), else not at all:
    the serials' file PELIDOR.MID replaced whole (its new contents synced
    under a temporary name, renamed over it) and the board directory
    synced, once each. Every serial of the group (its messages' MSGIDs)
    must lie before the value reserved by then, as a later run counts
    from it, and the reservation must come before the record's sync.
A group's syncs are those from the end of the group before it to the
record's closing line "D <seq>", and any sync of the record right after
that line. sync_file_range only starts writing and makes nothing durable,
so it is not counted; a syncfs would be. After the last group nothing is
synced: the busy flags' removal is not.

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
MSGID = re.compile(rb"\x01MSGID: \S+ ([0-9A-Fa-f]{8})\r")
HALF = 1 << 31


def where_messages_went(board):
    """Message number -> the output file (relative to the board), and
    message number -> its MSGID serial."""
    where = {}
    serials = {}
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
                serial = MSGID.search(text)
                if not serial:
                    sys.exit("%s holds message %d without a MSGID" % (rel, number))
                serials[number] = int(serial.group(1), 16)
    return where, serials


def covered(serial, reserved):
    """Whether a run counting from `reserved` never gives `serial` again."""
    return reserved is not None and 0 < (reserved - serial) % (1 << 32) < HALF


def group_numbers(count, size):
    return [range(start, min(count, start + size - 1) + 1) for start in range(1, count + 1, size)]


def expected_groups(where, count, size):
    groups = []
    made = set()
    for numbers in group_numbers(count, size):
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
        want["log"] = 1
        want["files and flags"] = len(touched) + len(new_flags)
        for d in dirs:
            want["directory " + d] = 1
        groups.append(want)
    return groups


SYNC = re.compile(r"^(?:\d+ +)?(fsync|fdatasync|syncfs|sync_file_range)\(\d+<([^>]*)>")
WRITE = re.compile(r'^(?:\d+ +)?(?:write|pwrite64)\(\d+<([^>]*)>, "([^"]*)"')
RESERVED = re.compile(r"^PELIDOR\.MID 2\\r\\n(\d+)\\r\\n")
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
    written = None  # the value last written to a temporary state file
    ends = []  # per group, the serials reserved by its end (None: none yet)
    end = None
    for line in open(trace, encoding="latin-1"):
        r = RENAME.match(line)
        if r:
            if os.path.basename(r.group(1)) == "PELIDOR.MID":
                # Its contents were synced under the temporary name.
                if current["state file"] > 0:
                    current["state file"] -= 1
                    current["serials' file"] += 1
                current["serials reserved"] += 1
                if current["record"] > 0:
                    current["serials reserved after the record"] += 1
                end = written
                reserved = True
            continue
        w = WRITE.match(line)
        if w:
            m = RESERVED.match(w.group(2))
            if m and TEMPORARY.match(os.path.basename(w.group(1))):
                written = int(m.group(1))
            if w.group(1).endswith("/PELIDOR.JNL"):
                if w.group(2).startswith("D "):
                    groups.append(current)
                    ends.append(end)
                    current = collections.Counter()
                    closing = True
                else:
                    # The next group's block: its sync is that group's.
                    closing = False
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
        elif path.endswith("/PELIDOR.LOG"):
            what = "log"
            if current["message file"] > 0:
                current["log synced after the marks"] += 1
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
            if current["log"] > 0:
                current["outputs synced after the log"] += 1
        closing = False
        current[what] += 1
    return groups, ends, current


def show(counter):
    return ", ".join("%s %d" % (k, counter[k]) for k in sorted(counter) if counter[k]) or "nothing"


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    board, trace, count, size = argv[0], argv[1], int(argv[2]), int(argv[3])
    where, serials = where_messages_went(board)
    want = expected_groups(where, count, size)
    seen, ends, tail = seen_groups(trace, board, os.path.join(board, "MESSAGES"))
    failed = False
    if len(seen) != len(want):
        print("FAIL %d groups expected, %d closed in the trace" % (len(want), len(seen)))
        failed = True
    before = None  # reserved before the group
    for i, (w, s, numbers, end) in enumerate(zip(want, seen, group_numbers(count, size), ends), start=1):
        # The group reserves once when its serials reach past what was
        # reserved before it, and then past every one of them.
        if not all(covered(serials[n], before) for n in numbers):
            w["serials' file"] = w["serials' directory"] = w["serials reserved"] = 1
        uncovered = [n for n in numbers if not covered(serials[n], end)]
        if uncovered:
            w["messages whose serial a later run may give again"] = 0
            s["messages whose serial a later run may give again"] = len(uncovered)
        before = end
        same = +w == +s
        print("%s group %d" % ("ok  " if same else "FAIL", i))
        if not same:
            print("     expected: " + show(w))
            print("     seen:     " + show(s))
            failed = True
    synced = +tail
    print("%s after the last group: %s" % ("FAIL" if synced else "ok  ", show(tail)))
    failed = failed or bool(synced)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
