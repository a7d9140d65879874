#!/usr/bin/env python3
"""The checks of faults.py meet boards with one planted defect each: every
defect must be reported under its check, and a board exported as it should
be must pass. No program runs here; the outputs are written by hand."""

import os
import shutil
import signal
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import faults  # noqa: E402


def w(value):
    return value.to_bytes(2, "little")


def body_text(token, serial):
    kludge = "\x01MSGID: 1:234/56 %s\r" % serial if serial else ""
    return ("%sSome text.\r%s\r" % (kludge, token)).encode()


def stored_message(token, dest, serial=None):
    def text(value, width):
        return value.encode()[:width - 1].ljust(width, b"\0")
    net, node = dest
    words = [0, node, 56, 0, 234, net, 1, 1, 0, 0, 0, 256, 0]
    body = body_text(token, serial)
    return (text("John Smith", 36) + text("Bob Jones", 36) + text("Subject", 72)
            + b"14 Jan 92  09:05:00\0" + b"".join(w(x) for x in words) + body + b"\0")


def packed_message(token, dest, serial=None):
    net, node = dest
    return (w(2) + w(56) + w(node) + w(234) + w(net) + w(0) + w(0)
            + b"14 Jan 92  09:05:00\0" + b"Bob Jones\0" + b"John Smith\0" + b"Subject\0"
            + body_text(token, serial) + b"\0")


def packet(messages, dest=(100, 1)):
    net, node = dest
    header = (w(56) + w(node) + w(1992) + w(0) + w(14) + w(9) + w(5) + w(0) + w(0) + w(2)
              + w(234) + w(net) + b"\xd2\0" + b"\0" * 8 + w(1) + w(1) + b"\0" * 20)
    return header + b"".join(messages) + b"\0\0"


class CheckerTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="pelidor-checker.")
        self.board = os.path.join(self.root, "board")
        os.makedirs(self.board)
        self.manifest = faults.make_board(self.board, "MSG", "full")
        self.unsent = [m for m in self.manifest["messages"] if m["unsent"]]
        self.original = bytes.fromhex(self.manifest["msgbase"])

    def tearDown(self):
        shutil.rmtree(self.root)

    def path(self, rel):
        return os.path.join(self.board, rel)

    def put(self, rel, data):
        os.makedirs(os.path.dirname(self.path(rel)), exist_ok=True)
        with open(self.path(rel), "wb") as f:
            f.write(data)

    def mark(self, messages):
        data = bytearray(self.original)
        for m in messages:
            at = (m["record"] - 1) * faults.RECORD
            data[at:at + faults.RECORD] = faults.marked_record(bytes(data[at:at + faults.RECORD]))
        with open(self.path("MSGS"), "wb") as f:
            f.write(bytes(data))

    def export_all(self, skip=(), serials=None):
        """Every unsent message as a stored message (numbers from 6), all
        marked: what a good run leaves. Serials from 0x100 unless given."""
        for number, m in enumerate(self.unsent, start=6):
            if m["token"] not in skip:
                serial = (serials or {}).get(m["token"], "%08x" % (0x100 + 2 * number))
                self.put("netmail/%d.msg" % number, stored_message(m["token"], m["dest"], serial))
        self.mark(self.unsent)

    def failures(self, rc1=1, state1=None, kind="fault", point=None):
        state2 = faults.scan_board(self.board, self.manifest)
        if state1 is None:
            state1 = state2
        point = dict(point or {"func": "write", "path": ""}, kind=kind)
        rc1 = -signal.SIGKILL if kind == "kill" else rc1
        return faults.check_pair(self.manifest, point, rc1, state1, 0, state2, True)

    def assertOnly(self, failures, check, text):
        self.assertTrue(failures, "the defect was not found")
        for got_check, got_text in failures:
            self.assertEqual(check, got_check, got_text)
        self.assertTrue(any(text in t for _, t in failures), failures)

    def test_a_good_export_passes(self):
        self.export_all()
        self.assertEqual([], self.failures())

    def test_packets_and_points_of_a_good_export_pass(self):
        messages = [packed_message(m["token"], m["dest"]) for m in self.unsent[:2]]
        self.put("outbound/00640001.out", packet(messages[:1]))
        self.put("outbound/00640002.out", packet(messages[1:], (100, 2)))
        for number, m in enumerate(self.unsent[2:], start=6):
            self.put("netmail/%d.msg" % number, stored_message(m["token"], m["dest"]))
        self.mark(self.unsent)
        self.assertEqual([], self.failures())

    def test_damaged_files_are_reported(self):
        good = packet([packed_message(self.unsent[0]["token"], self.unsent[0]["dest"])])
        cases = [
            # (file, bytes, check, text of the report)
            ("outbound/00640001.out", good[:-10], "corrupted", "has no end"),
            ("outbound/00640001.out", good + b"\0\0", "corrupted", "2 bytes follow it"),
            ("outbound/00640001.out", good[:-2], "corrupted", "no packet end"),
            ("outbound/00640001.out", good[:58] + w(7) + good[60:], "corrupted",
             "message type 7"),
            ("outbound/00640001.out", b"", "leftover", "empty file"),
            ("netmail/6.msg", stored_message(self.unsent[0]["token"], (100, 1))[:-3],
             "corrupted", "last byte is not 0"),
            ("netmail/6.msg", stored_message(self.unsent[0]["token"], (100, 1))[:150],
             "corrupted", "only 150 bytes"),
            ("netmail/6.msg", b"", "leftover", "empty file"),
        ]
        for rel, data, check, text in cases:
            with self.subTest(file=rel, text=text):
                self.tearDown()
                self.setUp()
                self.export_all(skip={self.unsent[0]["token"]})
                self.put(rel, data)
                found = [f for f in self.failures() if f[0] != "lost"]
                self.assertOnly(found, check, text)

    def test_leftovers_are_reported(self):
        for rel in ("outbound/00640001.BSY", "outbound/00ea0038.pnt/00000007.bsy",
                    "netmail/.pelidor-4242-1.tmp", ".pelidor-mid.tmp", "PELIDOR.LTR",
                    "outbound/notes.txt"):
            with self.subTest(file=rel):
                self.tearDown()
                self.setUp()
                self.export_all()
                self.put(rel, b"1234\n")
                self.assertOnly(self.failures(), "leftover", os.path.basename(rel))

    def test_message_file_changes_beyond_the_marks_are_reported(self):
        first = self.unsent[0]["record"]
        exported = [m for m in self.manifest["messages"] if not m["unsent"]][0]["record"]

        def change(record, edit):
            with open(self.path("MSGS"), "rb") as f:
                data = bytearray(f.read())
            at = (record - 1) * faults.RECORD
            data[at:at + faults.RECORD] = edit(bytes(data[at:at + faults.RECORD]))
            with open(self.path("MSGS"), "wb") as f:
                f.write(bytes(data))

        original_header = self.original[(first - 1) * 128:first * 128]
        cases = [
            ("a text record", first + 1, lambda r: b"X" + r[1:]),
            ("the mark without the star", first,
             lambda r: original_header[:63] + b"." + original_header[64:]),
            ("another field of a marked header", first, lambda r: r[:1] + b"9" + r[2:]),
            ("an exported header marked again", exported, faults.marked_record),
            ("the checkpoint", 1, lambda r: r[:67] + b"3     " + r[73:]),
        ]
        for what, record, edit in cases:
            with self.subTest(what=what):
                self.tearDown()
                self.setUp()
                self.export_all()
                change(record, edit)
                found = [f for f in self.failures() if f[0] not in ("clean run", "lost")]
                self.assertOnly(found, "corrupted", "record %d changed" % record)
        with self.subTest(what="length"):
            self.export_all()
            with open(self.path("MSGS"), "ab") as f:
                f.write(b" " * 128)
            self.assertOnly(self.failures(), "corrupted", "message file is")

    def test_lost_and_unsent_messages_are_reported(self):
        token = self.unsent[2]["token"]
        self.export_all(skip={token})
        self.assertOnly(self.failures(), "lost", token)
        # Left unmarked, the clean run should have sent it.
        self.mark([m for m in self.unsent if m["token"] != token])
        self.assertOnly(self.failures(), "clean run", token)

    def test_a_second_copy_is_a_duplicate_also_after_a_kill(self):
        first = self.unsent[0]
        # After the killed run: the first message written, not marked.
        self.put("netmail/20.msg", stored_message(first["token"], first["dest"], "0000010c"))
        state1 = faults.scan_board(self.board, self.manifest, final=False)
        self.export_all()
        for kind in ("kill", "fault"):
            with self.subTest(kind=kind):
                self.assertOnly(self.failures(state1=state1, kind=kind), "duplicated",
                                first["token"] + " delivered 2 times")

    def test_serials_are_kept_and_never_shared(self):
        first, second = self.unsent[0], self.unsent[1]
        self.put("netmail/20.msg", stored_message(first["token"], first["dest"], "0000abcd"))
        state1 = faults.scan_board(self.board, self.manifest, final=False)
        os.remove(self.path("netmail/20.msg"))
        cases = [
            # (serials of the final export, text of the report)
            ({first["token"]: "0000abcd"}, None),
            ({first["token"]: "0000abce"}, "written with serial 0000abcd, delivered with 0000abce"),
            ({first["token"]: "0000abcd", second["token"]: "0000abcd"},
             "serial 0000abcd given to"),
        ]
        for serials, text in cases:
            with self.subTest(text=text):
                self.export_all(serials=serials)
                found = self.failures(state1=state1, kind="kill")
                if text is None:
                    self.assertEqual([], found)
                else:
                    self.assertOnly(found, "serial", text)

    def test_the_record_may_outlive_the_first_run_only(self):
        self.export_all()
        self.put("PELIDOR.JNL", b"G 1\n")
        state1 = faults.scan_board(self.board, self.manifest, final=False)
        self.assertEqual([], state1["problems"])
        self.assertOnly(self.failures(state1=state1), "leftover", "write-ahead record PELIDOR.JNL")

    def test_waiting_files_must_stay(self):
        self.export_all()
        os.remove(self.path("outbound/" + faults.OLD_PACKET_NAME))
        found = self.failures()
        self.assertOnly(found, "corrupted", "TOKEN-OLDPKT")
        self.tearDown()
        self.setUp()
        self.export_all()
        with open(self.path("netmail/" + faults.OLD_MSG_NAME), "r+b") as f:
            f.write(b"X")
        self.assertOnly(self.failures(), "corrupted", "was changed")

    def test_misdelivery_is_reported(self):
        m = self.unsent[0]
        self.export_all(skip={m["token"]})
        self.put("netmail/30.msg", stored_message(m["token"], (100, 9)))
        self.assertOnly(self.failures(), "misdelivered", "addressed to 100/9")

    def test_an_exit_code_of_0_must_not_leave_mail_behind(self):
        self.mark(self.unsent[:3])
        for number, m in enumerate(self.unsent[:3], start=6):
            self.put("netmail/%d.msg" % number, stored_message(m["token"], m["dest"]))
        state1 = faults.scan_board(self.board, self.manifest)
        self.export_all()
        self.assertOnly(self.failures(rc1=0, state1=state1), "exit code", "exited 0")
        self.assertEqual([], self.failures(rc1=1, state1=state1))

    def test_leftovers_after_a_fault_count_and_after_a_kill_do_not(self):
        self.put("outbound/00640001.bsy", b"4242\n")
        state1 = faults.scan_board(self.board, self.manifest)
        os.remove(self.path("outbound/00640001.bsy"))
        self.export_all()
        self.assertOnly(self.failures(rc1=1, state1=state1), "leftover",
                        "after the first run: busy flag")
        self.assertEqual([], self.failures(state1=state1, kind="kill"))

    def test_a_file_whose_removal_failed_may_stay_until_the_next_run(self):
        self.put("outbound/.pelidor-4242-3.tmp", b"half")
        state1 = faults.scan_board(self.board, self.manifest)
        os.remove(self.path("outbound/.pelidor-4242-3.tmp"))
        self.export_all()
        failed_unlink = {"func": "unlink", "path": "outbound/.pelidor-<pid>-3.tmp"}
        self.assertEqual([], self.failures(state1=state1, point=failed_unlink))
        other_unlink = {"func": "unlink", "path": "outbound/.pelidor-<pid>-4.tmp"}
        self.assertOnly(self.failures(state1=state1, point=other_unlink), "leftover",
                        "after the first run: temporary file")
        # A busy flag so left must be named in the log.
        self.put("outbound/00640001.bsy", b"4242\n")
        flag_unlink = {"func": "unlink", "class": "bsy", "path": "outbound/00640001.bsy"}
        flag_state1 = faults.scan_board(self.board, self.manifest)
        os.remove(self.path("outbound/00640001.bsy"))
        self.assertOnly(self.failures(state1=flag_state1, point=flag_unlink), "leftover",
                        "after the first run: busy flag")
        self.put("PELIDOR.LOG", b"* Pelidor cannot remove the busy flag outbound/00640001.bsy\r\n")
        self.put("outbound/00640001.bsy", b"4242\n")
        flag_state1 = faults.scan_board(self.board, self.manifest)
        os.remove(self.path("outbound/00640001.bsy"))
        self.assertEqual([], self.failures(state1=flag_state1, point=flag_unlink))
        # Still there after the clean run, it counts.
        self.put("outbound/.pelidor-4242-3.tmp", b"half")
        self.assertOnly(self.failures(state1=state1, point=failed_unlink), "leftover",
                        "temporary file outbound/.pelidor-4242-3.tmp")


class PacketReaderTest(unittest.TestCase):
    def test_tokens_and_destinations(self):
        data = packet([packed_message("TOKEN-A1", (100, 1)), packed_message("TOKEN-B2", (7, 8))])
        problem, found = faults.parse_packet(data)
        self.assertIsNone(problem)
        self.assertEqual([("TOKEN-A1", (100, 1), None), ("TOKEN-B2", (7, 8), None)], found)

    def test_a_name_longer_than_its_field(self):
        long_to = packed_message("TOKEN-A1", (100, 1)).replace(b"Bob Jones\0", b"B" * 36 + b"\0")
        problem, _ = faults.parse_packet(packet([long_to]))
        self.assertIn("to of the message at offset 58 is 36 bytes long", problem)


if __name__ == "__main__":
    unittest.main()
