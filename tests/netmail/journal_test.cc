/*
 * Encodes journal groups and markers to bytes, then checks that ParseJournal recovers the last
 * whole group. The markers are done, for a sequence number, and posted, for a record. A group
 * holds output entries, letters, carried serials and flag paths. Parsing a stream cut short or
 * altered falls back to the last whole part, and reports torn trailing bytes. ProbePackedMessage
 * checks whether a packed message at an offset is complete and pulls its MSGID serial.
 */
#include "netmail/journal.h"

#include <gtest/gtest.h>

#include <string>

#include "netmail/assembly.h"
#include "netmail/writers.h"

namespace pel {
namespace {

// Fills one of each kind of field with values that test encoding. The stored path has a blank and
// a backslash. One letter row is empty and another holds byte 1. One serial lies near the 32-bit
// top.
JournalGroup SampleGroup(uint64_t seq) {
  JournalGroup g;
  g.seq = seq;
  // The packet entry's output is left at its default, which reads back as kPacket.
  JournalEntry packet;
  packet.record = 40;
  packet.number = "  12";
  packet.serial = 0x29740D28u;
  packet.path = "outbound/00640001.out";
  packet.existed = true;
  packet.device = 2049;
  packet.inode = 123456789;
  packet.offset = 1234;
  JournalEntry stored;
  stored.record = 44;
  stored.number = "  13";
  stored.serial = 0xFFFFFFFEu;
  stored.output = JournalEntry::kStored;
  stored.path = "net mail\\with blanks";
  stored.floor = 17;
  g.entries = {packet, stored};
  g.letters = {JournalLetter{44, "Joe Sysop", {"row one", "", "row \x01 three"}, "  13"}};
  g.carried = {JournalCarried{60, "  20", 0x1000u}};
  g.flags = {"outbound/00640001.bsy"};
  return g;
}

TEST(Journal, BlocksAndLinesReadBackWhole) {
  const JournalGroup first = SampleGroup(1);
  const JournalGroup second = SampleGroup(2);
  // The done marker belongs to group 1, so it does not mark the later group 2 as done. The posted
  // marker records record 44 for group 2.
  const std::string bytes = EncodeGroup(first) + EncodeDone(1) + EncodeGroup(second) + EncodePosted(2, 44);
  JournalState s = ParseJournal(bytes);
  ASSERT_TRUE(s.any);
  EXPECT_FALSE(s.done);
  EXPECT_EQ(s.tornBytes, 0u);
  EXPECT_EQ(s.last.seq, 2u);
  ASSERT_EQ(s.last.entries.size(), 2u);
  const JournalEntry& p = s.last.entries[0];
  EXPECT_EQ(p.record, 40);
  EXPECT_EQ(p.number, "  12");
  EXPECT_EQ(p.serial, 0x29740D28u);
  EXPECT_EQ(p.output, JournalEntry::kPacket);
  EXPECT_EQ(p.path, "outbound/00640001.out");
  EXPECT_TRUE(p.existed);
  EXPECT_EQ(p.device, 2049u);
  EXPECT_EQ(p.inode, 123456789u);
  EXPECT_EQ(p.offset, 1234u);
  const JournalEntry& m = s.last.entries[1];
  EXPECT_EQ(m.output, JournalEntry::kStored);
  EXPECT_EQ(m.path, "net mail\\with blanks");
  EXPECT_EQ(m.serial, 0xFFFFFFFEu);
  EXPECT_EQ(m.floor, 17);
  ASSERT_EQ(s.last.letters.size(), 1u);
  EXPECT_EQ(s.last.letters[0].rows, (std::vector<std::string>{"row one", "", "row \x01 three"}));
  EXPECT_EQ(s.last.letters[0].number, "  13");
  EXPECT_EQ(s.last.letters[0].to, "Joe Sysop");
  ASSERT_EQ(s.last.carried.size(), 1u);
  EXPECT_EQ(s.last.carried[0].serial, 0x1000u);
  EXPECT_EQ(s.posted, std::vector<int16_t>{44});
  // Flags of every whole block: those of the earlier group too.
  EXPECT_EQ(s.flags.size(), 2u);
  // Done becomes true only when a done marker follows for the last group's own sequence number.
  EXPECT_TRUE(ParseJournal(bytes + EncodeDone(2)).done);
}

// Cut anywhere, a record reads as its last whole block or line: a block
// cut short counts as never written, and so does one whose bytes changed.
TEST(Journal, RecordCutAnywhereReadsAsItsLastWholePart) {
  const std::string one = EncodeGroup(SampleGroup(1));
  const std::string done = EncodeDone(1);
  const std::string two = EncodeGroup(SampleGroup(2));
  const std::string bytes = one + done + two;
  // Tries every prefix length, including 0 and the full stream.
  for (size_t cut = 0; cut <= bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    JournalState s = ParseJournal(bytes.substr(0, cut));
    if (cut < one.size()) {
      EXPECT_FALSE(s.any);
    } else if (cut < one.size() + done.size()) {
      EXPECT_EQ(s.last.seq, 1u);
      EXPECT_FALSE(s.done);
    } else if (cut < bytes.size()) {
      EXPECT_EQ(s.last.seq, 1u);
      EXPECT_TRUE(s.done);
      // The torn bytes are exactly the partial second group after the done marker.
      EXPECT_EQ(s.tornBytes, cut - one.size() - done.size());
    } else {
      EXPECT_EQ(s.last.seq, 2u);
      EXPECT_FALSE(s.done);
    }
  }
  for (size_t at = one.size() + done.size(); at < bytes.size(); at += 7) {
    std::string changed = bytes;
    // A '0' becomes '1' and anything else becomes '0', so the byte always differs. Stepping by 7
    // samples positions across the second group only.
    changed[at] = changed[at] == '0' ? '1' : '0';
    JournalState s = ParseJournal(changed);
    EXPECT_EQ(s.last.seq, 1u) << at;
  }
}

// A packed message is whole when its four texts end; its serial is read
// from the MSGID line.
TEST(Journal, PackedMessageProbe) {
  Outgoing m;
  m.toName = "Bob";
  m.fromName = "Joe";
  m.subject = "Hi";
  m.body = "\x01MSGID: 1:234/56 29740d2a\rtext\r";
  const std::string packed = BuildPackedMessage(m);
  // Fifty-eight bytes come before the message, the size of a packet header, and two byte-0s come
  // after it.
  const std::string packet = std::string(58, 'h') + packed + std::string(2, '\0');
  PackedProbe whole = ProbePackedMessage(packet, 58);
  EXPECT_TRUE(whole.whole);
  // The end stops at the message's last terminator, so the two bytes after it are not counted.
  EXPECT_EQ(whole.end, 58 + packed.size());
  EXPECT_TRUE(whole.hasSerial);
  // The serial is read from lower-case hex as well.
  EXPECT_EQ(whole.serial, 0x29740D2Au);
  for (size_t cut : {size_t{0}, size_t{10}, size_t{40}, packed.size() - 1}) {
    EXPECT_FALSE(ProbePackedMessage(packet.substr(0, 58 + cut), 58).whole) << cut;
  }
  // Starting one byte early misaligns the fields, and the message does not read as whole.
  EXPECT_FALSE(ProbePackedMessage(packet, 57).whole);
  m.body = "no kludge\r";
  PackedProbe none = ProbePackedMessage(std::string(58, 'h') + BuildPackedMessage(m), 58);
  EXPECT_TRUE(none.whole);
  EXPECT_FALSE(none.hasSerial);
}

}  // namespace
}  // namespace pel
