#!/usr/bin/env python3
"""Compares the netmail a real tosser (crashmail) made of Pelidor's output
with what the board's messages should have become and with what Pelidor
logged and wrote.

  crashmail_check.py MODE MESSAGES EXPECT LOG --written FILE... --peer FILE...

MODE is "toss" (Pelidor wrote packets, crashmail tossed them into *.msg
areas) or "scan" (Pelidor wrote *.msg files, crashmail packed them into
packets). MESSAGES holds the board's messages as given to
"fido_tools.py msgbase", one a line; EXPECT holds, line for line,
"from|to|subject|date|origin|destination|attributes": the names and subject
as they must go out, the FTS-0001 date text, both addresses as Pelidor's log
gives them, and "Pvt" or "-". The first text line after the TO: line of each
message must be unique: it finds the message again.

Prints one line per message ("ok" or "FAIL" with every difference), then
"counts: in=<n> peer=<n> mismatches=<n>"; exits 1 when anything differs.
"""
import re
import sys

from fido_tools import netmail_records

HEADER_KEYS = ("status=", "date=", "time=")


def caller_fields(row):
    """FROM, TO as held, and the text lines after the TO: line, as the board
    holds them (Pelidor turns each control-A into a blank)."""
    parts = row.split("|")
    while parts and parts[0].startswith(HEADER_KEYS):
        parts.pop(0)
    return parts[0], parts[1].rstrip(" "), [p.replace("\x01", " ") for p in parts[4:]]


def full_address(text):
    return text if "." in text.split("/")[-1] else text + ".0"


def attributes(names):
    return set() if names == "-" else set(names.split("+"))


def peer_body(mode, written):
    """What crashmail makes of a body it takes over. Both ways it ends the
    last line with a CR when it has none (Pelidor's tear line ends in CR LF,
    so the LF stands as a line of its own); when it packs a message it adds
    its Via line after the text."""
    body = written if written.endswith("\r") else written + "\r"
    if mode == "scan":
        return body, r"\x01Via [0-9:/.]+ @\d{8}\.\d{6} CrashMail II/\S+ [0-9.]+\r"
    return body, ""


def main(argv):
    if len(argv) < 6 or argv[0] not in ("toss", "scan") or "--written" not in argv \
            or "--peer" not in argv:
        print(__doc__, file=sys.stderr)
        return 2
    mode, messages_file, expect_file, log_file = argv[:4]
    written_files = argv[argv.index("--written") + 1:argv.index("--peer")]
    peer_files = argv[argv.index("--peer") + 1:]
    rows = open(messages_file, encoding="latin-1").read().splitlines()
    expects = open(expect_file, encoding="latin-1").read().splitlines()
    log = open(log_file, encoding="latin-1").read().replace("\r\n", "\n").splitlines()
    if len(rows) != len(expects):
        print("%d messages but %d expectations" % (len(rows), len(expects)))
        return 2
    written = [r for f in written_files for r in netmail_records(f)]
    peer = [r for f in peer_files for r in netmail_records(f)]
    # Written by Pelidor: a packet message is private or not; a stored message
    # is also local. Taken over by crashmail: tossed messages are marked sent,
    # packed ones lose the local bit.
    writer_adds = {"Local"} if mode == "scan" else set()
    peer_adds = {"Sent"} if mode == "toss" else set()
    peer_drops = {"Local"} if mode == "scan" else set()

    mismatches = 0
    log_pos = 0
    used = set()
    msgids = []
    for row, expect in zip(rows, expects):
        from_name, to_held, lines = caller_fields(row)
        e_from, e_to, e_subject, e_date, e_orig, e_dest, e_attr = expect.split("|")
        marker = lines[0]
        problems = []

        def compare(what, want, got):
            if want != got:
                problems.append("%s: expected %r, got %r" % (what, want, got))

        mine = [r for r in written if r["lines"][:1] == [marker]]
        theirs = [i for i, r in enumerate(peer) if r["lines"][:1] == [marker]]
        if len(mine) != 1:
            problems.append("Pelidor wrote it %d times" % len(mine))
        if len(theirs) != 1:
            problems.append("crashmail holds it %d times" % len(theirs))
        used.update(theirs)
        pel = mine[0] if len(mine) == 1 else None
        cm = peer[theirs[0]] if len(theirs) == 1 else None

        for who, rec, extra in (("Pelidor", pel, writer_adds),
                                ("crashmail", cm, (writer_adds | peer_adds) - peer_drops)):
            if rec is None:
                continue
            compare(who + " from", e_from, rec["from"])
            compare(who + " to", e_to, rec["to"])
            compare(who + " subject", e_subject, rec["subject"])
            compare(who + " date", e_date, rec["date"])
            compare(who + " origin", full_address(e_orig), rec["orig"])
            compare(who + " destination", full_address(e_dest), rec["dest"])
            compare(who + " attributes", sorted(attributes(e_attr) | extra),
                    sorted(attributes(rec["attr"])))
            compare(who + " text", lines + ["---Pelidor 1.01 "],
                    [l for l in rec["lines"] if l.strip(" ")])
            for p in rec["problems"]:
                problems.append(who + ": " + p)
        if pel is not None:
            if not re.fullmatch(re.escape(e_orig) + r" [0-9A-F]{1,8}", pel["msgid"]):
                problems.append("Pelidor MSGID %r is not the origin and a serial" % pel["msgid"])
            msgids.append(pel["msgid"])
        if pel is not None and cm is not None:
            compare("crashmail MSGID", pel["msgid"], cm["msgid"])
            body, tail = peer_body(mode, pel["body"])
            if not (cm["body"].startswith(body) and re.fullmatch(tail, cm["body"][len(body):])):
                problems.append("crashmail body %r is not Pelidor's %r%s" % (
                    cm["body"], pel["body"], " with its Via line" if tail else ""))

        # The export line, the next one after the previous message's: the
        # sender as written (the log may name a longer configured name, of
        # which the message holds the first 35 bytes).
        pattern = (r"  From:  (.*) @ %s To:  %s @ %s%s" % (
            re.escape(e_orig), re.escape(to_held), re.escape(e_dest),
            r" \((\d+)\.MSG\)" if mode == "scan" else ""))
        found = None
        for i in range(log_pos, len(log)):
            m = re.fullmatch(pattern, log[i])
            if m and m.group(1)[:35] == e_from:
                found, log_pos = m, i + 1
                break
        if found is None:
            problems.append("no export line %r in the log after line %d" % (pattern, log_pos))
        elif mode == "scan" and pel is not None and \
                pel["file"].rsplit("/", 1)[-1].lower() != found.group(2) + ".msg":
            problems.append("the log names %s.MSG, the message is %s" % (
                found.group(2), pel["file"]))

        mismatches += len(problems)
        print("%s %s" % ("ok  " if not problems else "FAIL", marker))
        for p in problems:
            print("       " + p)

    if len(set(msgids)) != len(msgids):
        print("FAIL two messages share a MSGID: %s" % sorted(msgids))
        mismatches += 1
    for i, r in enumerate(peer):
        if i not in used:
            print("FAIL crashmail holds a message that was never sent: %s in %s"
                  % (r["lines"][:1], r["file"]))
            mismatches += 1
    print("counts: in=%d peer=%d mismatches=%d" % (len(rows), len(peer), mismatches))
    return 1 if mismatches else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
