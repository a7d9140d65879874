#!/usr/bin/env python3
"""Fault and crash test driver for pelidor.

Builds a small board (an RBBS-PC message file with unsent netmail to several
nodes, another zone and a point of the own node, a stored message and a
packet already waiting), runs the program once with a preloaded library
that counts every file call by function and by the kind of file it works on,
and then, for every counted call:

  * fault: the call fails (ENOSPC, EIO, EACCES ... as fits the call), then
    the program runs again without a fault;
  * kill: the program is killed before a file-changing call, then runs
    again without a fault;
  * with --nested, a kill that leaves a write-ahead record is followed by a
    run killed before each of its own file changes (the settling of the
    record among them), and then a run without a fault.

After each pair the board is checked: every unsent message delivered exactly
once (each body holds a unique token), with the MSGID serial it was first
written with, no serial given to two messages, every packet and stored
message well formed, no busy flag, temporary or partial file left (the
write-ahead record PELIDOR.JNL may stay after the first run only), the
message file changed only in the export marks of its unsent headers, and a
first run that left messages unsent did not end with exit code 0.

The board also holds messages refused for a fault in themselves (a TO: line
without a zone): one before any message goes out, one inside a group. A
refused message is never delivered; after every run, killed or not, each
one marked has its lines in PELIDOR.LOG (the report naming its number and
the words of its fault; not when the fault was the log's own, whose report
goes to the screen only), the clean run marks them all, and the times of the
log's lines never go back.

Everything here is written from the file formats themselves; nothing is
taken from the program.

usage: faults.py --pelidor BIN --shim LIB [--sample] [--flavour MSG|OUT]...
                 [--only SUBSTRING] [--keep DIR] [-v]
"""

import argparse
import errno
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

RECORD = 128
HEADER_FLAG = 225
LINE_END = b"\xe3"
TOKEN_RE = re.compile(rb"TOKEN-[A-Z0-9]+")
MSGID_RE = re.compile(rb"\x01MSGID: \S+ ([0-9A-Fa-f]{8})\r")


def tokens_with_serial(text, dest):
    """[(token, dest, serial or None)] of one message's text."""
    m = MSGID_RE.search(text)
    serial = m.group(1).decode().lower() if m else None
    return [(t.decode(), dest, serial) for t in TOKEN_RE.findall(text)]
TIMEOUT = 20

# ---------------------------------------------------------------------------
# The board


def fixed(text, width):
    data = text.encode("latin-1") if isinstance(text, str) else text
    return data[:width].ljust(width, b" ")


def header_record(number, frm, to, time_text, date, subject, blocks, status=b"*"):
    rec = b"".join([
        fixed(status, 1),            # 1      Status
        fixed(number, 4),            # 2-5    MsgNumber
        fixed(frm, 31),              # 6-36   FromName
        fixed(to, 22),               # 37-58  ToName
        fixed(time_text, 8),         # 59-66  MsgTime (6th character: export mark)
        b"!",                        # 67
        fixed(date, 8),              # 68-75  MsgDate
        fixed(subject, 25),          # 76-100 Subject
        fixed("f101-kept-as-is", 15),  # 101-115
        bytes([HEADER_FLAG]),        # 116    HeaderFlag
        fixed(str(blocks).rjust(4), 4),  # 117-120 BlockCount
        b"21", b"123", b"126",       # 121-128
    ])
    assert len(rec) == RECORD
    return rec


def marked_record(rec):
    """A header record as marking leaves it: "." as export mark, the subject
    trimmed with "*" appended."""
    rec = bytearray(rec)
    rec[63] = ord(".")
    subject = bytes(rec[75:100]).rstrip(b" ") + b"*"
    rec[75:100] = subject[:25].ljust(25, b" ")
    return bytes(rec)


def text_records(lines):
    text = b"".join(line.encode("latin-1") + LINE_END for line in lines)
    records = max(1, (len(text) + RECORD - 1) // RECORD)
    return text.ljust(records * RECORD, b" ")


def checkpoint_record(first, end):
    rec = bytearray(b" " * RECORD)
    rec[67:73] = fixed(str(first), 6)
    rec[81:88] = fixed(str(end), 7)
    rec[126:128] = b" 1"
    return bytes(rec)


# Main address 1:234/56, AKA1 2:250/1. (net, node) of each destination is
# what the checker expects in the stored message or packed message.
def board_messages(kind):
    long_text = ["This message runs over several text records of the message file;"
                 " the token sits in its last line."] + [
                 "Line %d of a long message, filled out to reach the next record." % i
                 for i in range(1, 5)]
    full = [
        ("M01", "1:100/1", (100, 1), ["Hello node one."]),
        ("M02", "1:100/2", (100, 2), ["Hello node two."]),
        ("M03", "1:100/1", (100, 1), ["A second message to node one, in the same packet."]),
        ("OLDEXPORTED", None, (100, 1), ["Exported by an earlier run."]),
        ("M04", "2:5020/1", (5020, 1), ["Mail to another zone."]),
        ("M05", "1:234/56.7", (234, 56), ["Mail to a point of this node."]),
        ("M06", "1:100/3", (100, 3), ["Appended to the packet that waits for node three."]),
        ("M07", "1:100/2", (100, 2), ["A second message to node two."]),
        ("M08", "1:100/4", (100, 4), long_text),
    ]
    if kind == "small":
        keep = {"M01", "M03", "M04", "M05", "M06"}
        full = [m for m in full if m[0] in keep]
    return full


# Messages refused for a fault in themselves: (the index they take on the
# board, their TO: line, the words the log gives for it). The first comes
# before any message goes out, the second inside a group.
REFUSED = [
    (0, "1234", 'the TO: line "1234" has no zone'),
    (2, "5678", 'the TO: line "5678" has no zone'),
]


OLD_MSG_NAME = "5.msg"
OLD_PACKET_NAME = "00640003.out"


def old_stored_message():
    def text(value, width):
        return value.encode()[:width - 1].ljust(width, b"\0")
    words = [0, 3, 56, 0, 234, 100, 1, 1, 0, 0, 0, 256, 0]
    body = b"Waiting from an earlier run. TOKEN-OLDMSG\r"
    return (text("Joe Sysop", 36) + text("Node Three", 36) + text("Old", 72)
            + b"15 Jan 92  10:30:00\0"
            + b"".join(w.to_bytes(2, "little") for w in words) + body + b"\0")


def old_packet():
    w = lambda v: v.to_bytes(2, "little")
    header = (w(56) + w(3) + w(1992) + w(0) + w(15) + w(10) + w(30) + w(0) + w(0) + w(2)
              + w(234) + w(100) + b"\xd2\0" + b"\0" * 8 + w(1) + w(1) + b"\0" * 20)
    packed = (w(2) + w(56) + w(3) + w(234) + w(100) + w(0) + w(0)
              + b"15 Jan 92  10:30:00\0" + b"Node Three\0" + b"Joe Sysop\0" + b"Old\0"
              + b"Waiting in the outbound. TOKEN-OLDPKT\r\0")
    return header + packed + b"\0\0"


CONFIG = [
    "; fault test board",
    "SYSOP Joe Sysop",
    "MSGBASE MSGS",
    "ELVISMODE 0",
    "EXPLETIVE Rats!",
    "KILLSENT 0",
    "NETMAIL netmail",
    "ADDRESS 1:234/56",
    "FLAVOR {flavour}",
    "OUTBOUND outbound",
    "AKA1 2:250/1",
    "INTL 0",
]


def make_board(directory, flavour, kind, premade_dirs=False, refused=False):
    """Writes the board; returns its manifest. The zone and point
    directories are left for the program to make unless `premade_dirs`;
    with `refused`, the messages of REFUSED are among the others (listed
    under "refused" in the manifest, not under "messages")."""
    os.makedirs(os.path.join(directory, "netmail"))
    os.makedirs(os.path.join(directory, "outbound"))
    if premade_dirs:
        os.makedirs(os.path.join(directory, "outbound.002"))
        os.makedirs(os.path.join(directory, "outbound", "00ea0038.pnt"))
    with open(os.path.join(directory, "PELIDOR.CFG"), "wb") as f:
        f.write("".join(line.format(flavour=flavour) + "\r\n" for line in CONFIG).encode())
    body = b""
    messages = []
    refusals = []
    record = 2
    entries = list(board_messages(kind))
    if refused:
        for at, to, words in REFUSED:
            entries.insert(at, ("REFUSED-" + to, to, None, ["Refused for its TO: line."], words))
    for index, entry in enumerate(entries):
        token, address, dest, lines = entry[:4]
        if len(entry) > 4:
            text = text_records(["TO: " + address] + lines + ["TOKEN-" + token])
            blocks = 1 + len(text) // RECORD
            body += header_record("%4d" % (index + 1), "JOHN SMITH", "BOB JONES", "09:05:%02d" % index,
                                  "01-14-92", "Refused %s" % address, blocks) + text
            refusals.append({"token": "TOKEN-" + token, "record": record, "number": index + 1,
                             "words": entry[4]})
            record += blocks
            continue
        unsent = address is not None
        text = text_records(["TO: " + (address or "1:100/1")] + lines + ["TOKEN-" + token])
        blocks = 1 + len(text) // RECORD
        header = header_record(
            "%4d" % (index + 1), "JOHN SMITH", "BOB JONES",
            "09:05:%02d" % index if unsent else "08:15.42", "01-14-92",
            "Fault test %s" % token if unsent else "Old news*", blocks)
        body += header + text
        messages.append({"token": "TOKEN-" + token, "record": record, "unsent": unsent,
                         "dest": list(dest)})
        record += blocks
    data = checkpoint_record(2, record) + body
    with open(os.path.join(directory, "MSGS"), "wb") as f:
        f.write(data)
    # The MSGID state of an earlier run (behind the clock), so that it is read.
    with open(os.path.join(directory, "PELIDOR.MID"), "wb") as f:
        f.write(b"1000\r\n")
    preexisting = {}
    old_msg = os.path.join("netmail", OLD_MSG_NAME)
    old_pkt = os.path.join("outbound", OLD_PACKET_NAME)
    for rel, content in ((old_msg, old_stored_message()), (old_pkt, old_packet())):
        with open(os.path.join(directory, rel), "wb") as f:
            f.write(content)
        preexisting[rel] = content.hex()
    return {"flavour": flavour, "kind": kind, "messages": messages, "refused": refusals,
            "msgbase": data.hex(), "preexisting": preexisting,
            "old_tokens": ["TOKEN-OLDMSG", "TOKEN-OLDPKT"]}


# ---------------------------------------------------------------------------
# Readers for what the program leaves behind


def word(data, offset):
    return int.from_bytes(data[offset:offset + 2], "little")


def parse_stored_message(data):
    """Returns (problem or None, [(token, (net, node))])."""
    if len(data) < 191:
        return "only %d bytes (a stored message has at least 191)" % len(data), []
    for offset, width, name in ((0, 36, "from"), (36, 36, "to"), (72, 72, "subject")):
        if b"\0" not in data[offset:offset + width]:
            return "%s field has no byte 0" % name, []
    if data[-1] != 0:
        return "last byte is not 0 (cut short?)", []
    body = data[190:-1]
    if b"\0" in body:
        return "byte 0 inside the text at offset %d" % (190 + body.index(b"\0")), []
    dest = (word(data, 174), word(data, 166))
    return None, tokens_with_serial(body, dest)


def parse_packet(data):
    """Returns (problem or None, [(token, (net, node))]); a problem names the
    byte offset where the walk stopped."""
    if len(data) < 60:
        return "only %d bytes (header and packet end need 60)" % len(data), []
    if word(data, 18) != 2:
        return "packet type %d, not 2" % word(data, 18), []
    found = []
    pos = 58
    while True:
        if pos + 2 > len(data):
            return "no packet end (file ends at offset %d)" % len(data), found
        kind = word(data, pos)
        if kind == 0:
            if pos + 2 != len(data):
                return ("packet end at offset %d, %d bytes follow it"
                        % (pos, len(data) - pos - 2)), found
            return None, found
        if kind != 2:
            return "message type %d at offset %d" % (kind, pos), found
        if pos + 34 > len(data):
            return "packed message header cut at offset %d" % pos, found
        dest = (word(data, pos + 8), word(data, pos + 4))
        at = pos + 34
        text = None
        for name, limit in (("to", 36), ("from", 36), ("subject", 72), ("text", None)):
            end = data.find(b"\0", at)
            if end < 0:
                return "%s of the message at offset %d has no end" % (name, pos), found
            if limit is not None and end + 1 - at > limit:
                return ("%s of the message at offset %d is %d bytes long"
                        % (name, pos, end - at)), found
            text = data[at:end]
            at = end + 1
        found += tokens_with_serial(text, dest)
        pos = at


def changed_positions(old, now):
    """The 1-based positions where two records differ, as ranges."""
    diff = [i + 1 for i in range(max(len(old), len(now)))
            if i >= len(old) or i >= len(now) or old[i] != now[i]]
    ranges = []
    for pos in diff:
        if ranges and ranges[-1][1] == pos - 1:
            ranges[-1][1] = pos
        else:
            ranges.append([pos, pos])
    return ", ".join(str(a) if a == b else "%d-%d" % (a, b) for a, b in ranges)


OWN_FILES = {"PELIDOR.CFG", "PELIDOR.LOG", "PELIDOR.MID", "MSGS"}
RECORD_FILE = "PELIDOR.JNL"


def scan_board(board, manifest, final=True):
    """What the board holds now: {"deliveries": {token: [(file, dest)]},
    "problems": [(check, text)], "marked": set of record numbers,
    "unsent_records": set}."""
    deliveries = {}
    problems = []
    # Packets of any flavour: the one configured and the one waiting before.
    packet_re = re.compile(r"^[0-9a-f]{8}\.[a-z0-9]{3}$", re.I)
    msg_re = re.compile(r"^[0-9]+\.msg$", re.I)

    def deliver(rel, found):
        for token, dest, serial in found:
            deliveries.setdefault(token, []).append((rel, dest, serial))

    for top, dirs, files in os.walk(board):
        dirs.sort()
        rel_dir = os.path.relpath(top, board)
        parts = [] if rel_dir == "." else rel_dir.split(os.sep)
        area = parts[0].lower() if parts else ""
        for name in sorted(files) + [d for d in dirs if d.startswith(".pelidor-")]:
            rel = os.path.join(rel_dir, name) if parts else name
            path = os.path.join(top, name)
            if name.startswith(".pelidor-"):
                problems.append(("leftover", "temporary file %s" % rel))
                continue
            if name.lower().endswith(".bsy"):
                problems.append(("leftover", "busy flag %s" % rel))
                continue
            if not parts:
                if name == RECORD_FILE and final:
                    problems.append(("leftover", "write-ahead record %s after the clean run" % rel))
                elif name not in OWN_FILES and name != RECORD_FILE:
                    problems.append(("leftover", "stray file %s" % rel))
                continue
            with open(path, "rb") as f:
                data = f.read()
            if area == "netmail" and len(parts) == 1 and msg_re.match(name):
                problem, found = parse_stored_message(data)
            elif ((area == "outbound" or area.startswith("outbound.")) and packet_re.match(name)
                  and (len(parts) == 1 or (len(parts) == 2 and parts[1].lower().endswith(".pnt")))):
                problem, found = parse_packet(data)
            else:
                problems.append(("leftover", "stray file %s (%d bytes)" % (rel, len(data))))
                continue
            if problem:
                check = "leftover" if len(data) == 0 else "corrupted"
                what = "empty file" if len(data) == 0 else problem
                problems.append((check, "%s: %s" % (rel, what)))
            deliver(rel, found)

    for rel, content in manifest["preexisting"].items():
        before = bytes.fromhex(content)
        path = os.path.join(board, rel)
        if not os.path.exists(path):
            problems.append(("corrupted", "%s, there before the run, is gone" % rel))
            continue
        with open(path, "rb") as f:
            now = f.read()
        keep = before if rel.endswith(".msg") else before[:-2]
        if now[:len(keep)] != keep or (rel.endswith(".msg") and now != before):
            problems.append(("corrupted", "%s, there before the run, was changed in its old bytes"
                             % rel))

    original = bytes.fromhex(manifest["msgbase"])
    with open(os.path.join(board, "MSGS"), "rb") as f:
        current = f.read()
    unsent = {m["record"] for m in manifest["messages"] if m["unsent"]}
    unsent |= {m["record"] for m in manifest.get("refused", [])}
    marked = set()
    if len(current) != len(original):
        problems.append(("corrupted", "message file is %d bytes, was %d"
                         % (len(current), len(original))))
    for at in range(0, min(len(current), len(original)), RECORD):
        old, now = original[at:at + RECORD], current[at:at + RECORD]
        number = at // RECORD + 1
        if old == now:
            continue
        if number in unsent and now == marked_record(old):
            marked.add(number)
            continue
        problems.append(("corrupted", "message file record %d changed beyond the export mark"
                         " (positions %s)" % (number, changed_positions(old, now))))
    try:
        with open(os.path.join(board, "PELIDOR.LOG"), "rb") as f:
            log = f.read().decode("latin-1")
    except OSError:
        log = ""
    return {"deliveries": deliveries, "problems": problems, "marked": marked, "log": log}


# ---------------------------------------------------------------------------
# Running the program


def run_pelidor(pelidor, shim, board, env_extra, output, args=()):
    env = {"PATH": "/usr/bin:/bin", "TZ": "UTC", "LANG": "C", "HOME": board}
    if shim:
        env["LD_PRELOAD"] = shim
        env["FAULT_MSGBASE"] = "MSGS"
        env["FAULT_ROOT"] = board
    env.update(env_extra)
    with open(output, "wb") as out, open(os.devnull, "rb") as devnull:
        proc = subprocess.Popen([pelidor] + list(args), cwd=board, env=env, stdin=devnull, stdout=out,
                                stderr=subprocess.STDOUT, start_new_session=True)
        try:
            code = proc.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
            return "timeout"
    return code


def program_and_shim():
    """The arguments of a driver that runs the program with the fault
    library: --pelidor BIN --shim LIB [-v]."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--pelidor", required=True)
    parser.add_argument("--shim", required=True)
    parser.add_argument("-v", action="store_true")
    return parser.parse_args()


def read_calls(log):
    if not os.path.exists(log):
        return []
    with open(log) as f:
        return read_calls_from_lines(f)


def read_calls_from_lines(lines):
    calls = []
    for line in lines:
        parts = line.rstrip("\n").split("\t")
        if len(parts) < 8:
            continue
        calls.append({"seq": int(parts[0]), "func": parts[1], "class": parts[2],
                      "n": int(parts[3]), "mutating": parts[4] == "1",
                      "result": parts[5], "errno": int(parts[6]),
                      "path": re.sub(r"\.pelidor-\d+-", ".pelidor-<pid>-", parts[7])})
    return calls


# Which failures each call can meet.
ERRNOS = {
    "open": ["EACCES", "ENOSPC", "EIO"],
    "read": ["EIO"],
    "fstat": ["EIO"],
    "pread": ["EIO"],
    "write": ["ENOSPC", "EIO"],
    "pwrite": ["ENOSPC", "EIO"],
    "ftruncate": ["EIO"],
    "fsync": ["EIO", "ENOSPC"],
    "fdatasync": ["EIO", "ENOSPC"],
    "close": ["EIO"],
    "link": ["EACCES", "ENOSPC", "EIO"],
    "rename": ["EACCES", "ENOSPC", "EIO"],
    "unlink": ["EACCES", "EIO"],
    "mkdir": ["EACCES", "ENOSPC"],
    "rmdir": ["EACCES"],
    "flock": ["ENOLCK", "EWOULDBLOCK"],
    "fcntl": ["ENOLCK", "EAGAIN"],
}


def errnos_for(call):
    names = list(ERRNOS.get(call["func"], ["EIO"]))
    if call["func"] == "open" and not call["mutating"]:
        names.remove("ENOSPC")  # opening an existing file takes no space
    if call["func"] == "pwrite" and call["class"] == "base":
        names.remove("ENOSPC")  # rewriting a record in place takes no space
    return names


def fault_points(calls):
    points = []
    for call in calls:
        if call["class"] in ("other",) or call["result"].startswith("KILL"):
            continue
        for name in errnos_for(call):
            points.append({"kind": "fault", "func": call["func"], "class": call["class"],
                           "n": call["n"], "errno": name, "path": call["path"],
                           "seq": call["seq"]})
    return points


def kill_points(calls):
    points = []
    k = 0
    for call in calls:
        if call["mutating"]:
            k += 1
            points.append({"kind": "kill", "k": k, "func": call["func"], "class": call["class"],
                           "n": call["n"], "path": call["path"]})
    return points


def point_name(p):
    site = "%s:%s#%d" % (p["func"], p["class"], p["n"])
    if p["kind"] == "kill":
        return "kill before %s (file change %d) on %s" % (site, p["k"], p["path"])
    return "%s %s on %s" % (site, p["errno"], p["path"])


def sample(points, kills):
    """A spread of points for the quick test: every call up to the marking
    of the first message, then the first call of each other (function,
    class) and every call on the packet that waited before the run (its
    walk and the append), each with all its errnos; every kill."""
    first_mark = min((p["seq"] for p in points if p["func"] == "pwrite" and p["class"] == "base"),
                     default=0)
    first_n = {}
    for p in points:
        first_n.setdefault((p["func"], p["class"]), p["n"])
    waiting = os.path.join("outbound", OLD_PACKET_NAME)
    chosen = [p for p in points
              if p["seq"] <= first_mark or p["n"] == first_n[(p["func"], p["class"])]
              or p["path"] == waiting]
    return chosen, kills


# ---------------------------------------------------------------------------
# One pair of runs and its checks


def check_pair(manifest, point, rc1, state1, rc2, state2, injected):
    """Returns a list of (check, text)."""
    failures = []
    kill = point["kind"] == "kill"
    unsent = [m for m in manifest["messages"] if m["unsent"]]
    exported = [m for m in manifest["messages"] if not m["unsent"]]

    if rc1 == "timeout":
        failures.append(("hung", "first run did not end within %d s" % TIMEOUT))
    if rc2 == "timeout":
        failures.append(("hung", "clean run did not end within %d s" % TIMEOUT))
    if kill and rc1 != -signal.SIGKILL and rc1 != "timeout":
        failures.append(("harness", "kill point not reached (exit %s)" % rc1))
    if not kill and not injected and rc1 != "timeout":
        failures.append(("harness", "fault point not reached"))

    # After the first run: published files must be whole; after a fault
    # (the program saw it and ended in order) nothing may be left over.
    # A file whose removal was the call made to fail cannot be gone after
    # that run (for a busy flag the log must say so); the clean run must
    # take it.
    removal_failed = point.get("func") in ("unlink", "rmdir") and not kill
    log1 = state1.get("log", "")
    for check, text in state1["problems"]:
        if removal_failed and check == "leftover" and \
                re.sub(r"\.pelidor-\d+-", ".pelidor-<pid>-", text).endswith(" " + point["path"]):
            # The very file whose removal failed: the next run's to remove.
            if point.get("class") != "bsy" or "cannot remove the busy flag" in log1:
                continue
        if check == "corrupted" or (not kill and check == "leftover"):
            failures.append((check, "after the first run: " + text))
    for check, text in state2["problems"]:
        failures.append((check, text))

    unmarked1 = [m for m in unsent if m["record"] not in state1["marked"]]
    if not kill and unmarked1 and rc1 == 0:
        failures.append(("exit code", "first run left %s unsent and exited 0"
                         % ",".join(m["token"] for m in unmarked1)))
    # The clean run ends with 2 only when it refused a message itself.
    refused = manifest.get("refused", [])
    clean_codes = (0, "timeout", 2) if any(r["record"] not in state1["marked"] for r in refused) \
        else (0, "timeout")
    if rc2 not in clean_codes:
        failures.append(("clean run", "clean run exited %s" % rc2))
    # A fault of the log itself leaves the report on the screen only.
    named = kill or point.get("class") != "log"
    failures += refusal_words(refused if named else [], state1, "after the first run")
    failures += refusal_words(refused if named else [], state2, "after the clean run")
    for r in refused:
        if r["record"] not in state2["marked"]:
            failures.append(("clean run", "refused %s still unmarked after the clean run" % r["token"]))
        if state2["deliveries"].get(r["token"]):
            failures.append(("misdelivered", "refused %s was delivered" % r["token"]))

    # No message comes out twice, whatever the kill; one the first run
    # wrote keeps the MSGID serial it was written with.
    deliveries = state2["deliveries"]
    owners = {}
    for token, copies in deliveries.items():
        for rel, dest, serial in copies:
            if serial is None:
                continue
            if owners.setdefault(serial, token) != token:
                failures.append(("serial", "MSGID serial %s given to %s and %s"
                                 % (serial, owners[serial], token)))
    for token, copies in state1["deliveries"].items():
        first = {c[2] for c in copies if c[2]}
        final = {c[2] for c in deliveries.get(token, []) if c[2]}
        if first and final and first != final:
            failures.append(("serial", "%s was written with serial %s, delivered with %s"
                             % (token, ",".join(sorted(first)), ",".join(sorted(final)))))
    for m in unsent:
        token = m["token"]
        copies = deliveries.get(token, [])
        if m["record"] not in state2["marked"]:
            failures.append(("clean run", "%s still unsent after the clean run" % token))
        if not copies:
            if m["record"] in state2["marked"]:
                failures.append(("lost", "%s marked as sent but delivered nowhere" % token))
            continue
        if len(copies) > 1:
            failures.append(("duplicated", "%s delivered %d times: %s"
                             % (token, len(copies), ", ".join(c[0] for c in copies))))
        for rel, dest, serial in copies:
            if tuple(dest) != tuple(m["dest"]):
                failures.append(("misdelivered", "%s in %s addressed to %d/%d" %
                                 (token, rel, dest[0], dest[1])))
    for m in exported:
        if deliveries.get(m["token"]):
            failures.append(("duplicated", "%s, exported before, delivered again" % m["token"]))
    for token in manifest["old_tokens"]:
        count = len(deliveries.get(token, []))
        if count != 1:
            failures.append(("corrupted" if count == 0 else "duplicated",
                             "%s, waiting before the run, found %d times" % (token, count)))
    return failures


LOG_TIME = re.compile(r"^(\d\d)-(\d\d)-(\d{4}) (\d\d):(\d\d):(\d\d) PELI ", re.M)


def refusal_words(refused, state, when):
    """Every refused message marked in `state` has its lines in the log
    (the report naming its number, the words of its fault), and the times
    of the log's lines never go back."""
    failures = []
    log = state.get("log", "")
    for r in refused:
        if r["record"] not in state["marked"]:
            continue
        report = re.search(r"Error was +\d+ +on message +%d\r\n" % r["number"], log)
        if not report or r["words"] not in log[report.end():]:
            failures.append(("words", "%s: refused message %d is marked, but the log does not say why"
                             % (when, r["number"])))
    times = [(m.group(3), m.group(1), m.group(2), m.group(4), m.group(5), m.group(6))
             for m in LOG_TIME.finditer(log)]
    for before, after in zip(times, times[1:]):
        if after < before:
            failures.append(("words", "%s: the log goes back in time, from %s to %s"
                             % (when, "%s-%s-%s %s:%s:%s" % before, "%s-%s-%s %s:%s:%s" % after)))
            break
    return failures


def driver_arguments(doc):
    """The arguments of a fault driver: --pelidor and --shim, made absolute, and -v."""
    parser = argparse.ArgumentParser(description=doc.split("\n")[0])
    parser.add_argument("--pelidor", required=True)
    parser.add_argument("--shim", required=True)
    parser.add_argument("-v", action="store_true")
    args = parser.parse_args()
    args.pelidor, args.shim = os.path.abspath(args.pelidor), os.path.abspath(args.shim)
    return args


def report(failures, verbose, ok):
    """Prints each failure, or `ok` when asked to tell a pass; the exit code."""
    for text in failures:
        print("FAIL " + text)
    if verbose and not failures:
        print("ok: " + ok)
    return 1 if failures else 0


def run_point(args, template, manifest, point, work):
    board = os.path.join(work, "board")
    if os.path.exists(work):
        shutil.rmtree(work)
    os.makedirs(work)
    shutil.copytree(template, board)
    log1 = os.path.join(work, "calls-1.log")
    env = {"FAULT_LOG": log1}
    if point["kind"] == "kill":
        env["FAULT_KILL"] = str(point["k"])
    else:
        env["FAULT_FAIL"] = "%s:%s:%d:%d" % (point["func"], point["class"], point["n"],
                                             getattr(errno, point["errno"]))
    rc1 = run_pelidor(args.pelidor, args.shim, board, env, os.path.join(work, "run-1.out"))
    injected = any(c["result"].startswith("INJECTED") for c in read_calls(log1))
    state1 = scan_board(board, manifest, final=False)
    rc2 = run_pelidor(args.pelidor, None, board, {}, os.path.join(work, "run-2.out"))
    state2 = scan_board(board, manifest)
    failures = check_pair(manifest, point, rc1, state1, rc2, state2, injected)
    copies = {t: len(c) for t, c in state2["deliveries"].items()}
    return rc1, rc2, failures, copies


def count_failure(totals, by_check, check, text):
    """Prints one failed check and counts it."""
    print("    %s: %s" % (check, text))
    by_check[check] = by_check.get(check, 0) + 1
    if check == "lost":
        totals["messages lost"] += 1
    elif check == "duplicated":
        totals["duplicated"] += 1
    elif check == "corrupted":
        totals["corrupted"] += 1


def run_nested(args, template, manifest, point, work):
    """A kill, then the next run killed too, at each of its file changes
    (among them the settling of the record the first left), then a clean
    run. Returns [(name, failures)]; nothing when the first kill left no
    record to settle. The first killed run is made anew for every second
    kill: a copied board would give the packets new identities, which the
    record would rightly not recognise."""
    base = os.path.join(work, "nested")

    def first_kill(board):
        if os.path.exists(board):
            shutil.rmtree(board)
        shutil.copytree(template, board)
        run_pelidor(args.pelidor, args.shim, board, {"FAULT_KILL": str(point["k"])},
                    os.path.join(base, "run-1.out"))

    if os.path.exists(base):
        shutil.rmtree(base)
    os.makedirs(base)
    board = os.path.join(base, "board")
    first_kill(board)
    if not os.path.exists(os.path.join(board, "PELIDOR.JNL")):
        return []
    log2 = os.path.join(base, "calls-2.log")
    run_pelidor(args.pelidor, args.shim, board, {"FAULT_LOG": log2}, os.path.join(base, "probe.out"))
    changes = sum(1 for c in read_calls(log2) if c["mutating"])
    results = []
    for k2 in range(1, changes + 1):
        first_kill(board)
        state1 = scan_board(board, manifest, final=False)
        rc2 = run_pelidor(args.pelidor, args.shim, board, {"FAULT_KILL": str(k2)},
                          os.path.join(base, "run-2.out"))
        state2 = scan_board(board, manifest, final=False)
        rc3 = run_pelidor(args.pelidor, None, board, {}, os.path.join(base, "run-3.out"))
        state3 = scan_board(board, manifest)
        nested = dict(point, kind="kill")
        failures = []
        if rc2 != -signal.SIGKILL and rc2 != "timeout":
            failures.append(("harness", "second kill point %d not reached (exit %s)" % (k2, rc2)))
        for before in (state1, dict(state2, problems=[])):
            for f in check_pair(manifest, nested, -signal.SIGKILL, before, rc3, state3, True):
                if f not in failures:
                    failures.append(f)
        results.append(("then the next run killed before file change %d of %d" % (k2, changes),
                        failures))
    return results


# ---------------------------------------------------------------------------
# Coverage: the system calls strace sees on the board's files, against the
# calls the preloaded library counted. A call made inside the C library (a
# stream's write, say) escapes the library; the harness then cannot fail it
# and says so.

STRACE_CALLS = {
    "open": "open", "openat": "open", "creat": "open", "read": "read", "pread64": "pread",
    "write": "write", "writev": "write", "pwrite64": "pwrite", "ftruncate": "ftruncate",
    "fsync": "fsync", "fdatasync": "fdatasync", "close": "close", "link": "link",
    "linkat": "link", "rename": "rename", "renameat": "rename", "renameat2": "rename",
    "unlink": "unlink", "unlinkat": "unlink", "mkdir": "mkdir", "mkdirat": "mkdir",
    "rmdir": "rmdir", "flock": "flock", "fcntl": "fcntl",
}
STRACE_LINE = re.compile(r"^\d+\s+(\w+)\((.*)\)\s+=\s+(-?\d+)(?:<(.*?)>)?")
FD_ARG = re.compile(r"^-?\d+<(.*?)>")
QUOTED = re.compile(r'"((?:[^"\\]|\\.)*)"')


def name_class(path, msgbase="MSGS"):
    """The shim's classes, from a path (see fault_shim.c)."""
    name = os.path.basename(path.rstrip("/"))
    low = name.lower()
    if name == ".pelidor-mid.tmp":
        return "midtmp"
    if name == ".pelidor-jnl.tmp":
        return "jnltmp"
    if name.startswith(".pelidor-"):
        return "tmp"
    for fixed_name, cls in (("pelidor.mid", "mid"), ("pelidor.log", "log"), ("pelidor.jnl", "jnl"),
                            ("pelidor.ltr", "ltr"), ("pelidor.dup", "dup"), (msgbase.lower(), "base")):
        if low == fixed_name:
            return cls
    if low.endswith(".bsy"):
        return "bsy"
    if low.endswith(".pnt"):
        return "dir"
    if low.endswith(".msg"):
        return "msg"
    if re.match(r"^[0-9a-f]{8}\..+$", low) and len(name) >= 10:
        return "pkt"
    return "other"


def strace_counts(args, template, work):
    """{(func, class): count} of the board's calls as strace sees them, or
    None when strace cannot run here."""
    strace = shutil.which("strace")
    if not strace:
        return None
    board = os.path.join(work, "board")
    shutil.copytree(template, board)
    trace = os.path.join(work, "strace.txt")
    with open(os.path.join(work, "strace.out"), "wb") as out, open(os.devnull, "rb") as null:
        try:
            subprocess.run([strace, "-f", "-qq", "-y", "-o", trace, "-e", "signal=none",
                            "-e", "trace=" + ",".join(sorted(STRACE_CALLS)), args.pelidor],
                           cwd=board, stdin=null, stdout=out, stderr=subprocess.STDOUT,
                           env={"PATH": "/usr/bin:/bin", "TZ": "UTC", "LANG": "C"},
                           timeout=TIMEOUT * 3)
        except subprocess.TimeoutExpired:
            return None
    if not os.path.exists(trace):
        return None
    real_board = os.path.realpath(board)
    counts = {}
    with open(trace, errors="replace") as f:
        for line in f:
            m = STRACE_LINE.match(line)
            if not m or m.group(1) not in STRACE_CALLS:
                continue
            call, argtext, result_path = m.group(1), m.group(2), m.group(4)
            func = STRACE_CALLS[call]
            fd = FD_ARG.match(argtext)
            quoted = QUOTED.findall(argtext)
            if call in ("open", "openat", "creat"):
                path = result_path or (quoted[0] if quoted else "")
                if "O_DIRECTORY" in argtext:
                    continue  # directory listings
            elif call in ("link", "linkat", "rename", "renameat", "renameat2"):
                path = quoted[1] if len(quoted) > 1 else ""
            elif call in ("unlink", "unlinkat", "mkdir", "mkdirat", "rmdir"):
                path = quoted[0] if quoted else ""
                if call == "unlinkat" and "AT_REMOVEDIR" in argtext:
                    func = "rmdir"
            elif fd:
                path = fd.group(1)
            else:
                continue
            if call == "fcntl" and not re.search(r"F_(OFD_)?SETLKW?\b", argtext):
                continue
            if os.path.isabs(path):
                if not (path == real_board or path.startswith(real_board + "/")):
                    continue
            cls = name_class(path)
            if func in ("mkdir", "rmdir") or (cls == "other" and
                                              os.path.isdir(os.path.join(real_board, path))):
                cls = "dir" if cls == "other" else cls
            if cls == "other":
                continue
            if cls == "dir" and func in ("open", "close", "read"):
                continue  # the library counts these only for descriptors it saw opened
            key = (func, cls)
            counts[key] = counts.get(key, 0) + 1
    # Nothing seen at all: strace could not follow the program here.
    return counts or None


def coverage_gaps(args, template, calls, work):
    """Texts naming the calls strace saw that the library did not count."""
    counts = strace_counts(args, template, work)
    if counts is None:
        return None
    seen = {}
    for c in calls:
        if c["class"] == "dir" and c["func"] in ("open", "close", "read"):
            continue
        key = (c["func"], c["class"])
        seen[key] = seen.get(key, 0) + 1
    gaps = []
    for key, count in sorted(counts.items()):
        if count > seen.get(key, 0):
            gaps.append("%s on %s: strace saw %d calls, the library %d"
                        % (key[0], key[1], count, seen.get(key, 0)))
    return gaps


# ---------------------------------------------------------------------------


def discover(args, template, manifest, work):
    """One run with the counting library and no fault: the calls, and the
    proof that the board exports cleanly."""
    board = os.path.join(work, "board")
    os.makedirs(work)
    shutil.copytree(template, board)
    log = os.path.join(work, "calls.log")
    rc = run_pelidor(args.pelidor, args.shim, board, {"FAULT_LOG": log},
                     os.path.join(work, "run.out"))
    state = scan_board(board, manifest)
    calls = read_calls(log)
    point = {"kind": "fault"}
    failures = check_pair(manifest, point, rc, state, 0, state, True)
    return rc, calls, failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--pelidor", required=True)
    parser.add_argument("--shim", required=True)
    parser.add_argument("--sample", action="store_true", help="a spread of points only")
    parser.add_argument("--flavour", action="append", help="MSG and/or OUT (default both)")
    parser.add_argument("--only", help="run only the points whose name holds this text")
    parser.add_argument("--no-kills", action="store_true")
    parser.add_argument("--nested", action="store_true",
                        help="after each kill that leaves a record, kill the next run at each of "
                             "its file changes too (with --sample: the first three such kills)")
    parser.add_argument("--no-faults", action="store_true")
    parser.add_argument("--keep", help="keep the boards of failing points in this directory")
    parser.add_argument("--premade-dirs", action="store_true",
                        help="make the zone and point directories beforehand")
    parser.add_argument("--list", action="store_true", help="list the points and stop")
    parser.add_argument("-v", "--verbose", action="store_true")
    args = parser.parse_args()
    args.pelidor = os.path.abspath(args.pelidor)
    args.shim = os.path.abspath(args.shim)
    for path in (args.pelidor, args.shim):
        if not os.path.exists(path):
            print("faults: missing %s" % path)
            return 2

    root = tempfile.mkdtemp(prefix="pelidor-faults.")
    totals = {"fault points": 0, "kills": 0, "failing points": 0, "messages lost": 0,
              "duplicated": 0, "corrupted": 0}
    by_check = {}
    by_site = {}
    started = time.time()
    try:
        for flavour in args.flavour or ["MSG", "OUT"]:
            templates = {}
            discovered = {}
            for kind in ("full", "small"):
                template = os.path.join(root, "template-%s-%s" % (flavour, kind))
                os.makedirs(template)
                manifest = make_board(template, flavour, kind, args.premade_dirs, refused=True)
                rc, calls, failures = discover(args, template, manifest,
                                               os.path.join(root, "discover-%s-%s" % (flavour, kind)))
                templates[kind] = (template, manifest)
                discovered[kind] = calls
                # Exit 2: the board's refused messages.
                if rc != (2 if manifest["refused"] else 0) or failures or not calls:
                    print("FLAVOR %s: the board does not export cleanly without faults "
                          "(exit %s, %d calls seen):" % (flavour, rc, len(calls)))
                    for check, text in failures:
                        print("    %s: %s" % (check, text))
                    totals["failing points"] += 1
                    by_check["baseline"] = by_check.get("baseline", 0) + 1
            gaps = coverage_gaps(args, templates["full"][0], discovered["full"],
                                 os.path.join(root, "coverage-%s" % flavour))
            if gaps is None:
                print("FLAVOR %s: strace cannot run here; the calls are not cross-checked"
                      % flavour)
            elif gaps:
                print("FLAVOR %s: calls the preloaded library cannot see, so no fault is "
                      "injected there:" % flavour)
                for text in gaps:
                    print("    coverage: " + text)
                totals["failing points"] += 1
                by_check["coverage"] = by_check.get("coverage", 0) + len(gaps)
            faults = [] if args.no_faults else fault_points(discovered["full"])
            kills = [] if args.no_kills else kill_points(discovered["small"])
            if args.sample:
                faults, kills = sample(faults, kills)
            points = [("full", p) for p in faults] + [("small", p) for p in kills]
            if args.only:
                points = [(k, p) for k, p in points if args.only in point_name(p)]
            print("FLAVOR %s: %d fault points, %d kills" % (
                flavour, sum(1 for _, p in points if p["kind"] == "fault"),
                sum(1 for _, p in points if p["kind"] == "kill")))
            if args.list:
                for _, p in points:
                    print("    " + point_name(p))
                continue
            nested_done = 0
            for index, (kind, p) in enumerate(points):
                template, manifest = templates[kind]
                work = os.path.join(root, "point")
                if p["kind"] == "kill" and args.nested and not (args.sample and nested_done >= 3):
                    pairs = run_nested(args, template, manifest, p, work)
                    nested_done += 1 if pairs else 0
                    for name, nested_failures in pairs:
                        totals["kills"] += 1
                        if not nested_failures:
                            continue
                        totals["failing points"] += 1
                        print("FAIL [%s] %s, %s" % (flavour, point_name(p), name))
                        for check, text in nested_failures:
                            count_failure(totals, by_check, check, text)
                rc1, rc2, failures, copies = run_point(args, template, manifest, p, work)
                totals["kills" if p["kind"] == "kill" else "fault points"] += 1
                if args.verbose:
                    twice = ", ".join("%s x%d" % (t, n) for t, n in sorted(copies.items())
                                      if n > 1)
                    print("  %s: exit %s / %s%s" % (point_name(p), rc1, rc2,
                                                   "; " + twice if twice else ""))
                if not failures:
                    continue
                totals["failing points"] += 1
                print("FAIL [%s] %s (exit %s, then %s)" % (flavour, point_name(p), rc1, rc2))
                site = "%s %s:%s" % (p["kind"], p["func"], p["class"])
                for check, text in failures:
                    count_failure(totals, by_check, check, text)
                    key = (flavour, site, check)
                    by_site[key] = by_site.get(key, 0) + 1
                if args.keep:
                    dest = os.path.join(args.keep, "%s-%03d" % (flavour, index))
                    shutil.rmtree(dest, ignore_errors=True)
                    shutil.copytree(work, dest)
                    with open(os.path.join(dest, "point.json"), "w") as f:
                        json.dump({"point": p, "failures": failures}, f, indent=1)
    finally:
        shutil.rmtree(root, ignore_errors=True)

    if by_site:
        print()
        print("Failed checks by site (flavour, fault or kill, function:class):")
        for (flavour, site, check), count in sorted(by_site.items()):
            print("    %-4s %-22s %-13s %d" % (flavour, site, check, count))
    print()
    print("Fault points run:    %d" % totals["fault points"])
    print("Kills run:           %d" % totals["kills"])
    print("Failing points:      %d" % totals["failing points"])
    print("Messages lost:       %d" % totals["messages lost"])
    print("Duplicated:          %d" % totals["duplicated"])
    print("Corrupted files/records: %d" % totals["corrupted"])
    if by_check:
        print("Failed checks: " + ", ".join("%s %d" % kv for kv in sorted(by_check.items())))
    print("(%.0f s)" % (time.time() - started))
    return 1 if totals["failing points"] else 0


if __name__ == "__main__":
    sys.exit(main())
