#!/usr/bin/env python3
"""Kills at the file changes of an import (pelidor --import), each followed
by clean runs.

Builds a board in RBBS-PC's own layout (one node record, 75-81 the next
free record, 1-8 the last number, blank records up to 82-88) holding one
message, and an INBOUND with packets: two with messages for the board (one
of them long enough to be posted in parts, one also holding mail for
another system), one that repeats a message of the first (a dupe) and one
that is damaged. Every message body holds a unique token.

The program runs once with a preloaded library that counts its file
changes; then, for every change k, a fresh board is imported with the
program killed before change k, and then imported again without a fault
(with --export-first, a plain export run settles the record first; with
--nested, a kill that leaves the record is followed by a run killed at each
of its own file changes, then a clean one). After
that the board must hold:

  * every token of the board's messages exactly once among the messages the
    board sees (the headers below 75-81), with 1-8 the highest number;
  * the kept mail's token exactly once in BADDIR, in one type-2 packet
    (.oth) that holds the inbound header and the packed message as they
    came, the damaged packet set aside whole, no packet left in INBOUND, no write-ahead record and no
    temporary file;
  * a log line for every packet: its messages' lines, or the settling's;

and after the killed run already: 75-81 never past the records the file
holds, every header below it whole, and every file in BADDIR named in the
log (a packet set aside, mail kept): none is there without its words.

With --msgin the board takes its netmail from a tosser's directory of
stored messages (MSGIN) instead: two messages for the board (one long),
a copy of the first (a dupe), one for another system, one Local (the
board's own outgoing mail), a damaged one and 1.msg. After the clean run
every token of the board's messages is there exactly once, the three
messages for the board have their Received bit set and are otherwise as
the tosser wrote them, and every other file in MSGIN is untouched.

Everything here is written from the file formats themselves; nothing is
taken from the program.

usage: import_faults.py --pelidor BIN --shim LIB [--sample] [--nested] [--export-first] [--msgin] [-v]
"""

import argparse
import os
import re
import shutil
import signal
import struct
import sys
import tempfile
import time

import faults

RECORD = 128
LAST_RECORD = 60
TOKEN_RE = re.compile(rb"TOKEN-[A-Z0-9]+")


def fixed(text, width):
    data = text.encode("latin-1") if isinstance(text, str) else text
    return data[:width].ljust(width, b" ")


def put(record, pos, text):
    record[pos - 1:pos - 1 + len(text)] = text


def checkpoint(last_number, next_free):
    rec = bytearray(b" " * RECORD)
    put(rec, 1, fixed(" %d" % last_number, 8))
    put(rec, 68, fixed(" 3", 7))
    put(rec, 75, fixed(" %d" % next_free, 7))
    put(rec, 82, fixed(" %d" % LAST_RECORD, 7))
    put(rec, 89, fixed(" 100", 7))
    put(rec, 127, b" 1")
    return bytes(rec)


def node_record():
    rec = bytearray(b" " * RECORD)
    put(rec, 1, fixed("SOME CALLER", 31))
    rec[56] = ord("I")
    return bytes(rec)


def existing_message():
    text = b"TO: 1:100/1\xe3Already here TOKEN-OLD\xe3"
    text = text.ljust(RECORD, b" ")
    head = b"".join([b" ", fixed("1", 4), fixed("A CALLER", 31), fixed("BOB", 22),
                     fixed("09:00.00", 8), b" ", fixed("01-14-92", 8), fixed("OLD", 25),
                     fixed("", 15), bytes([225]), fixed(" 2", 4), b"  ", b"      "])
    assert len(head) == RECORD
    return head + text


def message_file():
    data = checkpoint(1, 5) + node_record() + existing_message()
    while len(data) < LAST_RECORD * RECORD:
        data += b" " * RECORD
    return data


def packet_header(orig_net, orig_node):
    h = struct.pack("<12H", orig_node, 56, 1992, 0, 15, 9, 0, 0, 0, 2, orig_net, 234)
    h += bytes([0xFE, 0]) + b"\0" * 8 + struct.pack("<2H", 2, 1) + b"\0" * 20
    assert len(h) == 58
    return h


def packed(orig_net, orig_node, dest_net, dest_node, to, subject, body):
    m = struct.pack("<7H", 2, orig_node, dest_node, orig_net, dest_net, 0, 0)
    m += b"15 Jan 92  09:00:00\0"
    m += to.encode() + b"\0" + b"Joe Sender\0" + subject.encode() + b"\0" + body + b"\0"
    return m


def body(dest, orig, msgid, text):
    return (b"\x01INTL " + dest.encode() + b" " + orig.encode() + b"\r\x01MSGID: " + msgid.encode() +
            b"\r" + text + b"\r")


def board_files(board, import_dirs, import_keys):
    """The board with the export's directories and `import_dirs`, a
    PELIDOR.CFG with the export's keys and `import_keys`, and the message
    file."""
    os.makedirs(board)
    for d in ("netmail", "outbound") + import_dirs:
        os.makedirs(os.path.join(board, d))
    cfg = ["SYSOP Joe Sysop", "MSGBASE MSGS", "ELVISMODE 0", "EXPLETIVE Rats!", "KILLSENT 0",
           "NETMAIL netmail", "ADDRESS 1:234/56", "FLAVOR MSG", "OUTBOUND outbound"] + import_keys
    with open(os.path.join(board, "PELIDOR.CFG"), "wb") as f:
        f.write(("\r\n".join(cfg) + "\r\n").encode())
    with open(os.path.join(board, "MSGS"), "wb") as f:
        f.write(message_file())


def make_board(board):
    """Returns the manifest: the tokens the board gets, the kept token, the
    damaged packet's name and the packets with messages for the board."""
    board_files(board, ("inbound", "bad"), ["INBOUND inbound", "BADDIR bad"])
    here, there = "1:234/56", "2:345/6"
    long_text = b"\r".join(b"Line %d of a long reply TOKEN-L%03d" % (i, i) for i in range(1, 160))
    first = [packed(345, 6, 234, 56, "Bob Caller", "First", body(here, there, "2:345/6 00000001",
                                                                   b"Short one TOKEN-A1")),
             packed(345, 6, 234, 56, "Bob Caller", "Long", body(here, there, "2:345/6 00000002", long_text))]
    second = [packed(345, 6, 234, 56, "Sue Caller", "Second", body(here, there, "2:345/6 00000003",
                                                                     b"Another TOKEN-B1")),
              packed(345, 6, 234, 99, "Someone", "Passing", body("1:234/99", there, "2:345/6 00000004",
                                                                 b"Not ours TOKEN-KEPT"))]
    packets = {
        "0000000A.PKT": packet_header(345, 6) + b"".join(first) + b"\0\0",
        "0000000B.PKT": packet_header(345, 6) + b"".join(second) + b"\0\0",
        # The first message of 0000000A.PKT again, as a mailer sends it twice.
        "0000000C.PKT": packet_header(345, 6) + first[0] + b"\0\0",
        "0000000D.PKT": (packet_header(345, 6) + first[0])[:-10],
    }
    now = time.time()
    for i, (name, data) in enumerate(sorted(packets.items())):
        path = os.path.join(board, "inbound", name)
        with open(path, "wb") as f:
            f.write(data)
        os.utime(path, (now - 3600 + i, now - 3600 + i))
    tokens = ["TOKEN-OLD", "TOKEN-A1", "TOKEN-B1"] + ["TOKEN-L%03d" % i for i in range(1, 160)]
    return {"tokens": tokens, "kept": "TOKEN-KEPT", "damaged": "0000000D",
            "kept_packet": packet_header(345, 6) + second[1] + b"\0\0",
            "posting": ["0000000A.PKT", "0000000B.PKT"]}


def stored(to, dest_node, attribute, body_bytes):
    """A stored message as a tosser writes it: the 190-byte header, the
    text and one byte 0."""
    def text(t, width):
        return t.encode()[:width - 1].ljust(width, b"\0")
    head = text("Joe Sender", 36) + text(to, 36) + text("Tossed", 72) + b"15 Jan 92  09:00:00\0"
    # times read, dest node, orig node, cost, orig net, dest net, dest zone,
    # orig zone, dest point, orig point, reply to, attribute, next reply
    head += struct.pack("<13H", 0, dest_node, 6, 0, 345, 234, 1, 2, 0, 0, 0, attribute, 0)
    assert len(head) == 190
    return head + body_bytes + b"\0"


RECEIVED = 0x0004


def make_msgin_board(board):
    board_files(board, ("tossed",), ["MSGIN tossed"])
    here, there = "1:234/56", "2:345/6"
    long_text = b"\r".join(b"Line %d of a long reply TOKEN-L%03d" % (i, i) for i in range(1, 160))
    short = stored("Bob Caller", 56, 1, body(here, there, "2:345/6 00000001", b"Short one TOKEN-A1"))
    files = {
        "1.msg": stored("Bob Caller", 56, 1, body(here, there, "2:345/6 00000009", b"Mark TOKEN-HIGH")),
        "2.msg": short,
        "3.MSG": stored("Bob Caller", 56, 1, body(here, there, "2:345/6 00000002", long_text)),
        "4.msg": stored("Sue Caller", 56, 1, body(here, there, "2:345/6 00000003", b"Another TOKEN-B1")),
        "5.msg": short,  # the tosser tossed the same packet twice
        "6.msg": stored("Someone", 99, 1, body("1:234/99", there, "2:345/6 00000004", b"Not ours TOKEN-KEPT")),
        "7.msg": stored("Bob Caller", 56, 0x0101, body(there, here, "1:234/56 00000005", b"Ours TOKEN-LOCAL")),
        "8.msg": short[:120],
    }
    for name, data in files.items():
        with open(os.path.join(board, "tossed", name), "wb") as f:
            f.write(data)
    tokens = ["TOKEN-OLD", "TOKEN-A1", "TOKEN-B1"] + ["TOKEN-L%03d" % i for i in range(1, 160)]
    return {"tokens": tokens, "msgin": files, "taken": ["2.msg", "3.MSG", "4.msg", "5.msg"],
            "posting": ["2.msg", "3.MSG", "4.msg"]}


def posting_problems(board, manifest, not_for_the_board=()):
    """What is wrong with the message file: every token of the manifest
    posted exactly once, none of `not_for_the_board` posted, and 1-8 the
    highest number."""
    problems = []
    view_problems, tokens, highest, last = board_view(board)
    problems += view_problems
    for t in manifest["tokens"]:
        n = tokens.get(t, 0)
        if n != 1:
            problems.append("%s %s" % (t, "lost" if n == 0 else "posted %d times" % n))
    for t in not_for_the_board:
        if t in tokens:
            problems.append("%s posted, which is no mail for the board" % t)
    if last != highest:
        problems.append("1-8 is %d, the highest number %d" % (last, highest))
    return problems


def baddir_words(board):
    """Every file in BADDIR named in the log ("... as NAME"), in any letter
    case: a packet set aside or mail kept has its words. A packet that still
    has its name in INBOUND too is not set aside yet (the next run finishes
    the move, and says so)."""
    bad = os.path.join(board, "bad")
    if not os.path.isdir(bad):
        return []
    inbound = os.path.join(board, "inbound")
    moving = {(st.st_dev, st.st_ino) for st in (os.stat(os.path.join(inbound, n)) for n in os.listdir(inbound))} \
        if os.path.isdir(inbound) else set()
    path = os.path.join(board, "PELIDOR.LOG")
    log = open(path, "rb").read().decode("latin-1").upper() if os.path.exists(path) else ""
    problems = []
    for name in sorted(os.listdir(bad)):
        st = os.stat(os.path.join(bad, name))
        if (st.st_dev, st.st_ino) not in moving and (" AS " + name.upper()) not in log:
            problems.append("%s is in BADDIR, but no log line names it" % name)
    return problems


def ending_problems(board, manifest, rc2):
    """What is wrong once the clean run ended with `rc2`: files of the run
    left in the board, a posting file no log line names, an exit other than
    0 or 2."""
    problems = []
    leftovers = [n for n in os.listdir(board) if n.startswith(".pelidor") or n == "PELIDOR.JNL"]
    if leftovers:
        problems.append("left in the board: %s" % leftovers)
    log = open(os.path.join(board, "PELIDOR.LOG"), "rb").read() if os.path.exists(
        os.path.join(board, "PELIDOR.LOG")) else b""
    for name in manifest["posting"]:
        if name.encode() not in log:
            problems.append("no log line names %s" % name)
    if rc2 not in (0, 2):
        problems.append("the clean run ended with exit %s" % rc2)
    return problems + baddir_words(board)


def check_msgin(board, manifest, rc2):
    problems = posting_problems(board, manifest, ("TOKEN-KEPT", "TOKEN-LOCAL", "TOKEN-HIGH"))
    there = sorted(os.listdir(os.path.join(board, "tossed")))
    if there != sorted(manifest["msgin"]):
        problems.append("MSGIN holds %s" % there)
    for name, data in manifest["msgin"].items():
        path = os.path.join(board, "tossed", name)
        if not os.path.exists(path):
            continue
        with open(path, "rb") as f:
            now = f.read()
        want = data
        if name in manifest["taken"]:
            attr = struct.unpack_from("<H", data, 186)[0] | RECEIVED
            want = data[:186] + struct.pack("<H", attr) + data[188:]
        if now != want:
            problems.append("%s is not as it should be (%s)" % (
                name, "Received" if name in manifest["taken"] else "untouched"))
    return problems + ending_problems(board, manifest, rc2)


def run(pelidor, shim, board, args, env_extra, output):
    """pelidor with `args` in `board`, as faults.run_pelidor runs it."""
    return faults.run_pelidor(pelidor, shim, board, env_extra, output, args)


def mutating_calls(log):
    count = 0
    if not os.path.exists(log):
        return 0
    with open(log) as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) >= 8 and parts[4] == "1":
                count += 1
    return count


def number(field):
    text = field.decode("latin-1").strip()
    return int(text) if text.isdigit() else None


def board_view(board):
    """(problems, {token: count}, highest number, 1-8) of the messages the
    board sees: the headers from 68-74 up to 75-81."""
    problems = []
    with open(os.path.join(board, "MSGS"), "rb") as f:
        data = f.read()
    records = len(data) // RECORD
    cp = data[:RECORD]
    first, next_free, last = number(cp[67:74]), number(cp[74:81]), number(cp[0:8])
    if first is None or next_free is None or last is None:
        return ["the checkpoint does not read: %r" % cp[:96]], {}, 0, 0
    if next_free > records + 1:
        problems.append("75-81 is %d, past the %d records on disk" % (next_free, records))
    tokens = {}
    highest = 0
    at = first
    while at < next_free:
        head = data[(at - 1) * RECORD:at * RECORD]
        blocks = number(head[116:120])
        if len(head) < RECORD or head[115] != 225 or not blocks or at + blocks > next_free:
            problems.append("record %d below 75-81 is no whole message" % at)
            break
        highest = max(highest, number(head[1:5]) or 0)
        text = data[at * RECORD:(at + blocks - 1) * RECORD]
        if text.strip(b" ") == b"" or len(text) < (blocks - 1) * RECORD:
            problems.append("the message at record %d has no text on disk" % at)
        for t in TOKEN_RE.findall(text):
            tokens[t.decode()] = tokens.get(t.decode(), 0) + 1
        at += blocks
    return problems, tokens, highest, last


def packet_texts(data):
    """The texts of the packed messages of a type-2 packet, or None when it
    does not walk whole: the 58-byte header (type 2 at 18), packed messages
    (type word 2, six words, a 20-byte date, then to, from, subject and
    text each ended by a byte 0), the packet end (a word 0) and nothing
    after it."""
    if len(data) < 58 or struct.unpack_from("<H", data, 18)[0] != 2:
        return None
    at, texts = 58, []
    while True:
        if at + 2 > len(data):
            return None
        kind = struct.unpack_from("<H", data, at)[0]
        if kind == 0:
            return texts if at + 2 == len(data) else None
        if kind != 2:
            return None
        at += 14 + 20
        fields = []
        for _ in range(4):
            end = data.find(b"\0", at)
            if end < 0:
                return None
            fields.append(data[at:end])
            at = end + 1
        texts.append(fields[3])


def check(board, manifest, rc2):
    if "msgin" in manifest:
        return check_msgin(board, manifest, rc2)
    problems = posting_problems(board, manifest)
    inbound = sorted(os.listdir(os.path.join(board, "inbound")))
    if inbound:
        problems.append("left in INBOUND: %s" % inbound)
    bad = sorted(os.listdir(os.path.join(board, "bad")))
    kept = 0
    aside = [n for n in bad if n.startswith(manifest["damaged"])]
    for name in bad:
        if not name.lower().endswith(".oth"):
            continue
        with open(os.path.join(board, "bad", name), "rb") as f:
            data = f.read()
        texts = packet_texts(data)
        if texts is None:
            problems.append("%s in BADDIR is no whole packet" % name)
            continue
        kept += sum(t.count(manifest["kept"].encode()) for t in texts)
        if data != manifest["kept_packet"]:
            problems.append("%s in BADDIR is not the inbound header and the message as they came" % name)
    if kept != 1:
        problems.append("the kept mail is in BADDIR %d times (%s)" % (kept, bad))
    if len(aside) != 1:
        problems.append("the damaged packet set aside as %s" % aside)
    return problems + ending_problems(board, manifest, rc2)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--pelidor", required=True)
    parser.add_argument("--shim", required=True)
    parser.add_argument("--sample", action="store_true",
                        help="every third kill, and every kill on the message file and the record")
    parser.add_argument("--export-first", action="store_true",
                        help="after the kill, a plain export run settles the record first")
    parser.add_argument("--nested", action="store_true",
                        help="after each kill that leaves a record, kill the next run at each of its "
                             "file changes too (with --sample: the first three such kills)")
    parser.add_argument("--msgin", action="store_true",
                        help="the board takes stored messages from a tosser's directory (MSGIN)")
    parser.add_argument("-v", "--verbose", action="store_true")
    args = parser.parse_args()
    pelidor = os.path.abspath(args.pelidor)
    shim = os.path.abspath(args.shim)
    root = tempfile.mkdtemp(prefix="pelidor-import-faults.")
    started = time.time()
    failing = 0
    kills = 0
    try:
        template = os.path.join(root, "template")
        manifest = make_msgin_board(template) if args.msgin else make_board(template)
        probe = os.path.join(root, "probe")
        shutil.copytree(template, probe)
        log = os.path.join(root, "calls.log")
        rc = run(pelidor, shim, probe, ["--import"], {"FAULT_LOG": log}, os.path.join(root, "probe.out"))
        baseline = check(probe, manifest, rc)
        if rc != 2 or baseline:
            print("the board does not import cleanly without a kill (exit %s): %s" % (rc, baseline))
            print(open(os.path.join(root, "probe.out"), "rb").read().decode("latin-1")[-2000:])
            return 1
        changes = mutating_calls(log)
        calls = []
        with open(log) as f:
            for line in f:
                parts = line.rstrip("\n").split("\t")
                if len(parts) >= 8 and parts[4] == "1":
                    calls.append("%s:%s %s" % (parts[1], parts[2], parts[7]))
        points = list(range(1, changes + 1))
        if args.sample:
            points = [k for k in points
                      if k % 3 == 1 or ":base" in calls[k - 1] or ":jnl" in calls[k - 1] or
                      "tossed" in calls[k - 1]]
        print("import: %d file changes, %d kills" % (changes, len(points)))
        board = os.path.join(root, "point")

        def killed_at(k):
            shutil.rmtree(board, ignore_errors=True)
            shutil.copytree(template, board)
            rc = run(pelidor, shim, board, ["--import"], {"FAULT_KILL": str(k)},
                     os.path.join(root, "run-1.out"))
            problems = []
            if rc != -signal.SIGKILL:
                problems.append("the kill before change %d was not reached (exit %s)" % (k, rc))
            return rc, problems + board_view(board)[0] + baddir_words(board)

        nested_done = 0
        for k in points:
            rc1, problems = killed_at(k)
            # The next run, killed at each of its own file changes (the
            # settling of the record among them), then a clean one.
            if args.nested and os.path.exists(os.path.join(board, "PELIDOR.JNL")) and not (
                    args.sample and nested_done >= 3):
                nested_done += 1
                log2 = os.path.join(root, "calls-2.log")
                if os.path.exists(log2):
                    os.remove(log2)
                run(pelidor, shim, board, ["--import"], {"FAULT_LOG": log2}, os.path.join(root, "probe-2.out"))
                for k2 in range(1, mutating_calls(log2) + 1):
                    rc1, nested = killed_at(k)
                    rc = run(pelidor, shim, board, ["--import"], {"FAULT_KILL": str(k2)},
                             os.path.join(root, "run-2.out"))
                    if rc != -signal.SIGKILL:
                        nested.append("the second kill before change %d was not reached (exit %s)" % (k2, rc))
                    nested += board_view(board)[0]
                    rc3 = run(pelidor, None, board, ["--import"], {}, os.path.join(root, "run-3.out"))
                    nested += check(board, manifest, rc3)
                    kills += 1
                    if args.verbose or nested:
                        print("%s kill before change %d, then before change %d of the next run: exit %s" %
                              ("FAIL" if nested else "ok", k, k2, rc3))
                    if nested:
                        failing += 1
                        for p in nested:
                            print("    " + p)
                rc1, problems = killed_at(k)
            if args.export_first:
                rc = run(pelidor, None, board, [], {}, os.path.join(root, "export.out"))
                if rc == "timeout":
                    problems.append("the export after the kill did not end")
            rc2 = run(pelidor, None, board, ["--import"], {}, os.path.join(root, "run-2.out"))
            problems += check(board, manifest, rc2)
            kills += 1
            if args.verbose or problems:
                print("%s kill before change %d (%s): exit %s, then %s" %
                      ("FAIL" if problems else "ok", k, calls[k - 1], rc1, rc2))
            if problems:
                failing += 1
                for p in problems:
                    print("    " + p)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print("Kills run:      %d" % kills)
    print("Failing points: %d" % failing)
    print("(%.0f s)" % (time.time() - started))
    return 1 if failing else 0


if __name__ == "__main__":
    sys.exit(main())
