#!/usr/bin/env python3
"""Small helpers for the integration scripts: write an RBBS-PC message file,
and read back type-2 packets and stored messages as plain summaries.

The readers are deliberately independent of the program's own code, so a
shared misunderstanding cannot hide a fault.

  fido_tools.py msgbase FILE [--node-count N] MESSAGE...
      MESSAGE is "FROM|TO|SUBJECT|LINE|LINE..."; the first LINE is the
      destination line as the caller typed it (e.g. "TO: 1:234/1").
  fido_tools.py packet FILE
      prints the header addresses, then one line per packed message:
      "msg <orig net>/<orig node> -> <dest net>/<dest node> attr=<a>" and
      "to=<name>", "from=<name>", "subject=<subject>", "text=<body repr>".
      Exits 1 when the file is not a well-formed type-2 packet.
  fido_tools.py storedmsg FILE
      prints "dest=<zone>:<net>/<node>.<point> orig=..." and the body repr.
"""
import struct
import sys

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
        if len(parts) < 4:
            sys.exit("message needs FROM|TO|SUBJECT|LINE...: " + message)
        from_name, to_name, subject, lines = parts[0], parts[1], parts[2], parts[3:]
        texts = text_records(lines)
        records.append(header_record(number, from_name, to_name, subject,
                                     1 + len(texts)))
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


def take_cstring(data, pos):
    end = data.index(b"\0", pos)
    return data[pos:end], end + 1


def read_packet(path):
    data = open(path, "rb").read()
    if len(data) < 60:
        raise ValueError("shorter than a header and a packet end")
    (orig_node, dest_node, _year, _month, _day, _hour, _minute, _second,
     _baud, pkt_type, orig_net, dest_net) = struct.unpack_from("<12h", data, 0)
    orig_zone, dest_zone = struct.unpack_from("<hh", data, 34)
    if pkt_type != 2:
        raise ValueError("packet type %d" % pkt_type)
    out = ["header %d:%d/%d -> %d:%d/%d" % (orig_zone, orig_net, orig_node,
                                           dest_zone, dest_net, dest_node)]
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
        p = pos + 34
        to_name, p = take_cstring(data, p)
        from_name, p = take_cstring(data, p)
        subject, p = take_cstring(data, p)
        text, p = take_cstring(data, p)
        out.append("msg %d/%d -> %d/%d attr=%d" % (m_orig_net, m_orig_node,
                                                  m_dest_net, m_dest_node, attr))
        out.append("to=" + to_name.decode("latin-1"))
        out.append("from=" + from_name.decode("latin-1"))
        out.append("subject=" + subject.decode("latin-1"))
        out.append("text=" + repr(text))
        pos = p
    return out


def read_stored(path):
    data = open(path, "rb").read()
    if len(data) < 191 or data[-1] != 0:
        raise ValueError("not a stored message")
    words = struct.unpack_from("<13h", data, 164)
    (_read, dest_node, orig_node, _cost, orig_net, dest_net, dest_zone,
     orig_zone, dest_point, orig_point, _reply, attr, _next) = words
    return ["dest=%d:%d/%d.%d orig=%d:%d/%d.%d attr=%d" % (
                dest_zone, dest_net, dest_node, dest_point,
                orig_zone, orig_net, orig_node, orig_point, attr),
            "text=" + repr(data[190:-1])]


def main(argv):
    if len(argv) >= 2 and argv[0] == "msgbase":
        path, rest, node_count = argv[1], argv[2:], 1
        if rest[:1] == ["--node-count"]:
            node_count, rest = int(rest[1]), rest[2:]
        write_msgbase(path, node_count, rest)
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
