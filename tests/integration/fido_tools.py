#!/usr/bin/env python3
"""Small helpers for the integration scripts: write an RBBS-PC message file,
and read back type-2 packets and stored messages as plain summaries.

The readers are deliberately independent of the program's own code, so a
shared misunderstanding cannot hide a fault.

  fido_tools.py msgbase FILE [--node-count N] MESSAGE...
      MESSAGE is "FROM|TO|SUBJECT|LINE|LINE..."; the first LINE is the
      destination line as the caller typed it (e.g. "TO: 1:234/1").
      Leading fields status=C, date=MM-DD-YY and time=HH:MM:SS set those
      header fields ("status=*|date=12-31-92|JOHN|..." is a private message
      of New Year's Eve); without them the message is public, of 01-14-92
      09:15:00.
  fido_tools.py inpacket FILE ORIG DEST [--password PW] MESSAGE...
      writes a type-2 packet from ORIG to DEST (zone:net/node) as a mailer
      leaves it in an inbound, each MESSAGE ("FROM|TO|SUBJECT|LINE...") a
      packed message from ORIG to DEST with INTL and MSGID kludge lines
      (the MSGID serial a digest of the message) and CR line ends.
  fido_tools.py packet FILE
      prints the header addresses, then one line per packed message:
      "msg <orig net>/<orig node> -> <dest net>/<dest node> attr=<a>" and
      "to=<name>", "from=<name>", "subject=<subject>", "text=<body repr>".
      Exits 1 when the file is not a well-formed type-2 packet.
  fido_tools.py storedmsg FILE
      prints "dest=<zone>:<net>/<node>.<point> orig=..." and the body repr.
  fido_tools.py records FILE...
      prints every message of the stored messages (*.msg) and packets named,
      one JSON object a line, as a FidoNet reader sees it: names, subject,
      date text, both addresses with zone (INTL, else the header) and point
      (FMPT/TOPT), attribute names, MSGID, kludges, text lines, the raw body,
      and "problems" where the header and the kludges disagree; a packed
      message also names its packet's addresses and password.
  fido_tools.py board FILE
      prints the checkpoint's last message number (1-8) and next free record
      (75-81, else 82-88) as one JSON object, then every message the board
      sees (headers below the next free record), one JSON object a line:
      record, status, number, from, to, time, date, subject, protection,
      active, blocks, text lines (split at byte 227).
"""
import json
import struct
import sys
import zlib

RECORD = 128
LINE_END = b"\xe3"  # byte 227
HEADER_FLAG = b"\xe1"  # byte 225


def field(text, width):
    data = text.encode("latin-1") if isinstance(text, str) else text
    return data[:width].ljust(width, b" ")


def number_field(value, width):
    # Right-aligned decimal text, as the board writes it.
    return str(value).rjust(width).encode("ascii")


def header_record(number, from_name, to_name, subject, block_count,
                  msg_time="09:15:00", msg_date="01-14-92", status=" "):
    rec = (field(status, 1) + field(str(number), 4) + field(from_name, 31)
           + field(to_name, 22) + field(msg_time, 8) + b" "
           + field(msg_date, 8) + field(subject, 25) + b" " * 15
           + HEADER_FLAG + number_field(block_count, 4) + b" " * 8)
    assert len(rec) == RECORD
    return rec


def text_records(lines):
    text = b"".join(line.encode("latin-1") + LINE_END for line in lines)
    pad = (-len(text)) % RECORD
    text += b" " * pad
    return [text[i:i + RECORD] for i in range(0, len(text), RECORD)]


def write_msgbase(path, node_count, messages):
    records = []
    for number, message in enumerate(messages, start=1):
        parts = message.split("|")
        fields = {}
        while parts and parts[0].split("=", 1)[0] in ("status", "date", "time"):
            key, value = parts.pop(0).split("=", 1)
            fields["msg_" + key if key != "status" else key] = value
        if len(parts) < 4:
            sys.exit("message needs FROM|TO|SUBJECT|LINE...: " + message)
        from_name, to_name, subject, lines = parts[0], parts[1], parts[2], parts[3:]
        texts = text_records(lines)
        records.append(header_record(number, from_name, to_name, subject,
                                     1 + len(texts), **fields))
        records.extend(texts)
    first_header = 2
    end_record = 2 + len(records)
    checkpoint = bytearray(b" " * RECORD)
    checkpoint[67:73] = number_field(first_header, 6)     # positions 68-73
    checkpoint[81:88] = number_field(end_record, 7)       # positions 82-88
    checkpoint[126:128] = number_field(node_count, 2)     # positions 127-128
    with open(path, "wb") as out:
        out.write(bytes(checkpoint))
        for rec in records:
            out.write(rec)


def parse_address(text):
    zone, rest = text.split(":")
    net, node = rest.split("/")
    return int(zone), int(net), int(node)


def write_inbound_packet(path, orig, dest, password, messages):
    oz, onet, onode = parse_address(orig)
    dz, dnet, dnode = parse_address(dest)
    # FTS-0001's header: 15 Jan 1992 09:00:00, type 2, product 0xFE.
    data = struct.pack("<12H", onode, dnode, 1992, 0, 15, 9, 0, 0, 0, 2, onet, dnet)
    data += bytes([0xFE, 0]) + password.encode("ascii")[:8].ljust(8, b"\0")
    data += struct.pack("<2H", oz, dz) + b"\0" * 20
    for message in messages:
        parts = message.split("|")
        if len(parts) < 4:
            sys.exit("message needs FROM|TO|SUBJECT|LINE...: " + message)
        from_name, to_name, subject, lines = parts[0], parts[1], parts[2], parts[3:]
        text = "\r".join(lines).encode("latin-1") + b"\r"
        serial = zlib.crc32(message.encode("latin-1"))
        kludges = ("\x01INTL %d:%d/%d %d:%d/%d\r\x01MSGID: %s %08x\r"
                   % (dz, dnet, dnode, oz, onet, onode, orig, serial)).encode("ascii")
        data += struct.pack("<7H", 2, onode, dnode, onet, dnet, 0x0001, 0)  # private
        data += b"15 Jan 92  09:00:00\0"
        for value in (to_name, from_name, subject):
            data += value.encode("latin-1") + b"\0"
        data += kludges + text + b"\0"
    data += b"\0\0"
    with open(path, "wb") as out:
        out.write(data)


def take_cstring(data, pos):
    end = data.index(b"\0", pos)
    return data[pos:end], end + 1


def walk_packet(data):
    """Header fields and packed messages of a type-2 packet (2+ included)."""
    if len(data) < 60:
        raise ValueError("shorter than a header and a packet end")
    (orig_node, dest_node, _year, _month, _day, _hour, _minute, _second,
     _baud, pkt_type, orig_net, dest_net) = struct.unpack_from("<12h", data, 0)
    orig_zone, dest_zone = struct.unpack_from("<hh", data, 34)
    if pkt_type != 2:
        raise ValueError("packet type %d" % pkt_type)
    header = {"orig": (orig_zone, orig_net, orig_node, 0),
              "dest": (dest_zone, dest_net, dest_node, 0),
              "password": data[26:34].split(b"\0")[0].decode("latin-1")}
    # A type 2+ header says so in its capability word and its byte-swapped
    # copy; it then carries the points too.
    (cw_copy,) = struct.unpack_from(">H", data, 40)
    (cw,) = struct.unpack_from("<H", data, 44)
    if cw == cw_copy and cw & 1:
        _oz, _dz, orig_point, dest_point = struct.unpack_from("<4h", data, 46)
        header["orig"] = header["orig"][:3] + (orig_point,)
        header["dest"] = header["dest"][:3] + (dest_point,)
    messages = []
    pos = 58
    while True:
        if pos + 2 > len(data):
            raise ValueError("no packet end")
        (msg_type,) = struct.unpack_from("<h", data, pos)
        if msg_type == 0:
            if pos + 2 != len(data):
                raise ValueError("%d bytes after the packet end" % (len(data) - pos - 2))
            break
        if msg_type != 2:
            raise ValueError("packed message type %d at %d" % (msg_type, pos))
        m_orig_node, m_dest_node, m_orig_net, m_dest_net, attr, _cost = \
            struct.unpack_from("<6h", data, pos + 2)
        if data[pos + 33] != 0:
            raise ValueError("date field not ended by byte 0 at %d" % pos)
        date = data[pos + 14:pos + 33]
        p = pos + 34
        to_name, p = take_cstring(data, p)
        from_name, p = take_cstring(data, p)
        subject, p = take_cstring(data, p)
        text, p = take_cstring(data, p)
        messages.append({"orig": (m_orig_net, m_orig_node),
                         "dest": (m_dest_net, m_dest_node),
                         "attr": attr & 0xFFFF, "date": date, "to": to_name,
                         "from": from_name, "subject": subject, "text": text})
        pos = p
    return header, messages


def read_packet(path):
    header, messages = walk_packet(open(path, "rb").read())
    out = ["header %d:%d/%d -> %d:%d/%d" % (header["orig"][:3] + header["dest"][:3])]
    for m in messages:
        out.append("msg %d/%d -> %d/%d attr=%d" % (m["orig"] + m["dest"] + (m["attr"],)))
        out.append("to=" + m["to"].decode("latin-1"))
        out.append("from=" + m["from"].decode("latin-1"))
        out.append("subject=" + m["subject"].decode("latin-1"))
        out.append("text=" + repr(m["text"]))
    return out


def parse_stored(data):
    if len(data) < 191 or data[-1] != 0:
        raise ValueError("not a stored message")
    words = struct.unpack_from("<13h", data, 164)
    (_read, dest_node, orig_node, _cost, orig_net, dest_net, dest_zone,
     orig_zone, dest_point, orig_point, _reply, attr, _next) = words
    # Fixed fields end at their first byte 0; what follows it is not read.
    return {"from": data[0:36].split(b"\0")[0], "to": data[36:72].split(b"\0")[0],
            "subject": data[72:144].split(b"\0")[0], "date": data[144:164].split(b"\0")[0],
            "orig": (orig_zone, orig_net, orig_node, orig_point),
            "dest": (dest_zone, dest_net, dest_node, dest_point),
            "attr": attr & 0xFFFF, "text": data[190:-1]}


def read_stored(path):
    m = parse_stored(open(path, "rb").read())
    return ["dest=%d:%d/%d.%d orig=%d:%d/%d.%d attr=%d" % (m["dest"] + m["orig"] + (m["attr"],)),
            "text=" + repr(m["text"])]


ATTRIBUTE_NAMES = ["Pvt", "Crash", "Rcvd", "Sent", "File", "Transit", "Orphan",
                   "KillSent", "Local", "Hold", "Bit10", "FileReq", "RetReq",
                   "IsRet", "AuditReq", "FileUpd"]


def kludges_and_lines(text):
    """Kludge lines (without control-A) and text lines of a message body.
    Line feeds are ignored, as FidoNet readers do; lines end at CR."""
    pieces = text.replace(b"\n", b"").split(b"\r")
    if pieces and pieces[-1] == b"":
        pieces.pop()
    kludges = [p[1:].decode("latin-1") for p in pieces if p.startswith(b"\x01")]
    lines = [p.decode("latin-1") for p in pieces if not p.startswith(b"\x01")]
    return kludges, lines


def address_text(zone, net, node, point):
    return "%d:%d/%d.%d" % (zone, net, node, point)


def netmail_record(m, zones, words_points=None):
    """One message as a reader sees it: the zones come from the INTL line when
    there is one (otherwise from `zones`), the points from FMPT and TOPT."""
    kludges, lines = kludges_and_lines(m["text"])
    orig_zone, dest_zone = zones
    orig_point = dest_point = 0
    problems = []
    msgids = []
    for k in kludges:
        word, _, rest = k.partition(" ")
        if word == "INTL":
            parts = rest.split()
            try:
                (dz, dnn), (oz, onn) = [a.split(":") for a in parts]
                dest_zone, orig_zone = int(dz), int(oz)
                if (dnn != "%d/%d" % m["dest"]) or (onn != "%d/%d" % m["orig"]):
                    problems.append("INTL names other nodes than the message: " + k)
            except ValueError:
                problems.append("malformed INTL line: " + k)
        elif word == "FMPT":
            orig_point = int(rest)
        elif word == "TOPT":
            dest_point = int(rest)
        elif word == "MSGID:":
            msgids.append(rest)
    orig = address_text(orig_zone, *m["orig"], orig_point)
    dest = address_text(dest_zone, *m["dest"], dest_point)
    if words_points is not None and words_points != (orig_point, dest_point):
        problems.append("point words %d and %d differ from the kludges" % words_points)
    return {"from": m["from"].decode("latin-1"), "to": m["to"].decode("latin-1"),
            "subject": m["subject"].decode("latin-1"), "date": m["date"].decode("latin-1"),
            "orig": orig, "dest": dest,
            "attr": "+".join(n for i, n in enumerate(ATTRIBUTE_NAMES) if m["attr"] >> i & 1) or "-",
            "msgid": " / ".join(msgids), "kludges": kludges, "lines": lines,
            "body": m["text"].decode("latin-1"), "problems": problems}


def netmail_records(path):
    """Every message in a stored message (*.msg in any letter case) or a packet."""
    data = open(path, "rb").read()
    if path.lower().endswith(".msg"):
        m = parse_stored(data)
        words = dict(m, orig=m["orig"][1:3], dest=m["dest"][1:3])
        rec = netmail_record(words, (m["orig"][0], m["dest"][0]), (m["orig"][3], m["dest"][3]))
        if (rec["orig"].split(":")[0], rec["dest"].split(":")[0]) != \
                (str(m["orig"][0]), str(m["dest"][0])):
            rec["problems"].append("zone words %d and %d differ from the INTL line"
                                   % (m["orig"][0], m["dest"][0]))
        return [dict(rec, file=path)]
    header, messages = walk_packet(data)
    out = []
    for m in messages:
        rec = netmail_record(m, (header["orig"][0], header["dest"][0]))
        rec["packet"] = "%s -> %s" % (address_text(*header["orig"]), address_text(*header["dest"]))
        rec["packet_password"] = header["password"]
        out.append(dict(rec, file=path))
    return out


def number_text(raw):
    """A number as the board reads it (BASIC's VAL: blanks around digits)."""
    text = raw.decode("latin-1").strip(" ")
    return int(text) if text.isdigit() else None


def read_board(path):
    """The checkpoint's numbers and the messages below the next free record,
    walked from the first message record by each header's record count."""
    data = open(path, "rb").read()
    if len(data) < RECORD or len(data) % RECORD:
        raise ValueError("%d bytes is not a whole number of records" % len(data))
    cp = data[:RECORD]
    first = number_text(cp[67:74])
    next_free = number_text(cp[74:81])
    if next_free is None:
        next_free = number_text(cp[81:88])
    if first is None or next_free is None:
        raise ValueError("checkpoint without a first or next free record")
    out = [{"last_number": number_text(cp[0:8]), "next_free": next_free,
            "first": first, "records": len(data) // RECORD}]
    rec = first
    while rec < next_free:
        h = data[(rec - 1) * RECORD:rec * RECORD]
        if len(h) < RECORD or h[60:61] != b":":
            raise ValueError("record %d is not a message header" % rec)
        blocks = number_text(h[116:120])
        if not blocks:
            raise ValueError("record %d has no record count" % rec)
        text = data[rec * RECORD:(rec - 1 + blocks) * RECORD]
        lines = text.split(LINE_END)
        lines.pop()  # what follows the last line end is the record's fill
        field = lambda a, b: h[a - 1:b].decode("latin-1")
        out.append({"record": rec, "status": field(1, 1), "number": number_text(h[1:5]),
                    "from": field(6, 36).rstrip(" "), "to": field(37, 58).rstrip(" "),
                    "time": field(59, 66), "date": field(68, 75),
                    "subject": field(76, 100).rstrip(" "),
                    "protection": field(101, 115).rstrip(" "),
                    "active": h[115:116] == HEADER_FLAG, "blocks": blocks,
                    "lines": [l.decode("latin-1") for l in lines]})
        rec += blocks
    return out


def main(argv):
    if len(argv) >= 2 and argv[0] == "msgbase":
        path, rest, node_count = argv[1], argv[2:], 1
        if rest[:1] == ["--node-count"]:
            node_count, rest = int(rest[1]), rest[2:]
        write_msgbase(path, node_count, rest)
        return 0
    if len(argv) >= 4 and argv[0] == "inpacket":
        path, orig, dest, rest, password = argv[1], argv[2], argv[3], argv[4:], ""
        if rest[:1] == ["--password"]:
            password, rest = rest[1], rest[2:]
        write_inbound_packet(path, orig, dest, password, rest)
        return 0
    if len(argv) >= 2 and argv[0] == "records":
        try:
            for path in argv[1:]:
                for rec in netmail_records(path):
                    print(json.dumps(rec, sort_keys=True))
        except (ValueError, struct.error) as err:
            print("%s: %s" % (path, err), file=sys.stderr)
            return 1
        return 0
    if len(argv) == 2 and argv[0] == "board":
        try:
            for item in read_board(argv[1]):
                print(json.dumps(item, sort_keys=True))
        except (ValueError, OSError) as err:
            print("%s: %s" % (argv[1], err), file=sys.stderr)
            return 1
        return 0
    if len(argv) == 2 and argv[0] in ("packet", "storedmsg"):
        try:
            lines = read_packet(argv[1]) if argv[0] == "packet" else read_stored(argv[1])
        except (ValueError, struct.error) as err:
            print("%s: %s" % (argv[1], err), file=sys.stderr)
            return 1
        print("\n".join(lines))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
