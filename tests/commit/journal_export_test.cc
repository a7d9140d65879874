/*
 * Checks that export journals written by EncodeJournalStart, EncodeGroup, EncodeDone and
 * EncodePosted read back through ParseJournal. It covers each field of a group, the
 * digit-for-digit text of message lines, and the previous format that has no version line. It also
 * covers how a record cut at any byte still reads as its last whole block. A changed byte inside a
 * whole block, or a line of no known kind, must instead set damaged.
 */
#include "commit/journal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>


namespace pel {
namespace {

// Builds one group holding a packet message, a stored message, a letter, a carried message and a
// flag, with values that stress the text form. The stored path holds a blank and a backslash, the
// serial and digest sit at or near their type's maximum, and a letter row is empty or holds a
// control byte.
JournalGroup SampleGroup(uint64_t seq) {
  JournalGroup g;
  g.seq = seq;
  JournalEntry packet;
  packet.record = 40;
  packet.number = "  12";
  packet.serial = 0x29740D28u;
  packet.path = "outbound/00640001.out";
  packet.existed = true;
  packet.device = 2049;
  packet.inode = 123456789;
  packet.offset = 1234;
  packet.length = 321;
  packet.digest = 0x0123456789abcdefull;
  packet.before = 0xfedcba9876543210ull;
  JournalEntry stored;
  stored.record = 44;
  stored.number = "  13";
  stored.serial = 0xFFFFFFFEu;
  stored.output = JournalEntry::kStored;
  stored.path = "net mail\\with blanks";
  stored.floor = 17;
  stored.length = 400;
  stored.digest = 0xffffffffffffffffull;
  g.entries = {packet, stored};
  g.letters = {JournalLetter{44, "Joe Sysop", {"row one", "", "row \x01 three"}, "  13"}};
  g.carried = {JournalCarried{60, "  20", 0x1000u}};
  g.flags = {"outbound/00640001.bsy"};
  return g;
}

TEST(Journal, BlocksAndLinesReadBackWhole) {
  const JournalGroup first = SampleGroup(1);
  const JournalGroup second = SampleGroup(2);
  const std::string bytes =
      EncodeJournalStart() + EncodeGroup(first) + EncodeDone(1) + EncodeGroup(second) + EncodePosted(2, 44);
  // The export's first line comes first and gives version 4 and the kind.
  EXPECT_EQ(bytes.rfind("PELIDOR.JNL 4 export\n", 0), 0u);
  JournalState s = ParseJournal(bytes);
  ASSERT_TRUE(s.any);
  EXPECT_FALSE(s.damaged);
  EXPECT_EQ(s.version, 4);
  // done is false because group 2 has only a posted line after it, not a done line.
  EXPECT_FALSE(s.done);
  // The bytes end on a whole line, so nothing counts as torn.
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
  EXPECT_EQ(p.length, 321u);
  EXPECT_EQ(p.digest, 0x0123456789abcdefull);
  EXPECT_EQ(p.before, 0xfedcba9876543210ull);
  const JournalEntry& m = s.last.entries[1];
  EXPECT_EQ(m.output, JournalEntry::kStored);
  EXPECT_EQ(m.path, "net mail\\with blanks");
  EXPECT_EQ(m.serial, 0xFFFFFFFEu);
  EXPECT_EQ(m.floor, 17);
  EXPECT_EQ(m.length, 400u);
  EXPECT_EQ(m.digest, 0xffffffffffffffffull);
  ASSERT_EQ(s.last.letters.size(), 1u);
  EXPECT_EQ(s.last.letters[0].rows, (std::vector<std::string>{"row one", "", "row \x01 three"}));
  EXPECT_EQ(s.last.letters[0].number, "  13");
  EXPECT_EQ(s.last.letters[0].to, "Joe Sysop");
  ASSERT_EQ(s.last.carried.size(), 1u);
  EXPECT_EQ(s.last.carried[0].serial, 0x1000u);
  EXPECT_EQ(s.posted, std::vector<int16_t>{44});
  // Flags of every whole block: those of the earlier group too.
  EXPECT_EQ(s.flags.size(), 2u);
  // A done line for the last group's seq is what makes done true.
  EXPECT_TRUE(ParseJournal(bytes + EncodeDone(2)).done);
}

// Every number of an "M" line as printf writes it (%llu, %lld, %08x,
// %016llx), at the lengths where digits are written two at a time and one
// is left over; a text's bytes as two hexadecimal digits each.
TEST(Journal, FieldsWrittenDigitForDigit) {
  // Formats one number as printf would, so expected lines use the same conversions the encoder is
  // checked against.
  auto printed = [](const char* format, auto v) {
    char text[32];
    std::snprintf(text, sizeof text, format, v);
    return std::string(text);
  };
  // The values cross each digit-count boundary, plus kJournalLargest and the full 64-bit range.
  const unsigned long long values[] = {0,    1,    9,       10,         11,          99,
                                       100,  101,  999,     1000,       1005,        123456789,
                                       kJournalLargest,     10000000000000000000ull, 18446744073709551615ull};
  for (unsigned long long v : values) {
    SCOPED_TRACE(v);
    JournalGroup g;
    g.seq = v;
    JournalEntry p;
    // Keeps the record within int16_t: v = 123456789 gives 123456789 % 32768 = 24853.
    p.record = static_cast<int16_t>(v % 32768);
    // A number with a NUL, DEL, high bytes and a blank, which the expected line shows as
    // x007f80ff20, two hex digits per byte.
    p.number = std::string("\x00\x7f\x80\xff ", 5);
    p.serial = static_cast<uint32_t>(v);
    p.path = "o";
    p.device = v;
    p.inode = ~v;
    p.offset = v;
    p.length = v / 7;
    p.digest = v * 0x9E3779B97F4A7C15ull;
    p.before = ~v;
    JournalEntry m;
    m.number = p.number;
    m.record = static_cast<int16_t>(-static_cast<int>(v % 32768));
    m.output = JournalEntry::kStored;
    m.path = "d";
    m.floor = -static_cast<int>(v % 1000);
    m.length = v;
    m.digest = v;
    g.entries = {p, m};
    // Here "o" is x6f and "d" is x64, and the stored line's serial prints as 00000000 because
    // m.serial is never set.
    const std::string expected =
        "G " + std::to_string(v) + "\n" + "M " + std::to_string(p.record) + " x007f80ff20 " +
        printed("%08x", p.serial) + " P x6f 0 " + printed("%llu", p.device) + " " +
        printed("%llu", static_cast<unsigned long long>(p.inode)) + " " + printed("%llu", p.offset) + " " +
        printed("%llu", static_cast<unsigned long long>(p.length)) + " " +
        printed("%016llx", static_cast<unsigned long long>(p.digest)) + " " +
        printed("%016llx", static_cast<unsigned long long>(p.before)) + "\n" + "M " + std::to_string(m.record) +
        " x007f80ff20 00000000 S x64 " + std::to_string(m.floor) + " " + printed("%llu", m.length) + " " +
        printed("%016llx", m.digest) + "\n";
    const std::string block = EncodeGroup(g);
    // Only the message lines are compared; the block's closing line follows them.
    EXPECT_EQ(block.substr(0, expected.size()), expected);
  }
}

// The previous format: no version line, and messages without length or
// digest. It still reads, and says which it is.
TEST(Journal, PreviousFormatReadsWithoutLengthsAndDigests) {
  // Passing 1 writes the previous format, so the bytes begin straight with the group line.
  const std::string bytes = EncodeGroup(SampleGroup(1), 1) + EncodeDone(1) + EncodeGroup(SampleGroup(2), 1);
  EXPECT_EQ(bytes.substr(0, 4), "G 1\n");
  JournalState s = ParseJournal(bytes);
  EXPECT_FALSE(s.damaged);
  EXPECT_EQ(s.version, 1);
  ASSERT_TRUE(s.any);
  EXPECT_EQ(s.last.seq, 2u);
  ASSERT_EQ(s.last.entries.size(), 2u);
  EXPECT_EQ(s.last.entries[0].offset, 1234u);
  EXPECT_EQ(s.last.entries[0].inode, 123456789u);
  // Version 1 has no length or digest on message lines, so these read as 0 while offset and inode
  // survive.
  EXPECT_EQ(s.last.entries[0].length, 0u);
  EXPECT_EQ(s.last.entries[1].floor, 17);
  EXPECT_EQ(s.last.entries[1].digest, 0u);
  // Lines of one format are not read in the other.
  EXPECT_TRUE(ParseJournal(EncodeJournalStart() + EncodeGroup(SampleGroup(1), 1)).damaged);
  EXPECT_TRUE(ParseJournal(EncodeGroup(SampleGroup(1))).damaged);
}

// Cut anywhere, a record reads as its last whole block or line and is never
// taken for damaged: a block cut short counts as never written.
TEST(Journal, RecordCutAnywhereReadsAsItsLastWholePart) {
  const std::string start = EncodeJournalStart();
  const std::string one = EncodeGroup(SampleGroup(1));
  const std::string done = EncodeDone(1);
  const std::string two = EncodeGroup(SampleGroup(2));
  const std::string bytes = start + one + done + two;
  // Tries every prefix, from empty up to the whole record.
  for (size_t cut = 0; cut <= bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    JournalState s = ParseJournal(bytes.substr(0, cut));
    EXPECT_FALSE(s.damaged) << s.damage;
    // Until the first block is whole, even the head alone reads as nothing written.
    if (cut < start.size() + one.size()) {
      EXPECT_FALSE(s.any);
    } else if (cut < start.size() + one.size() + done.size()) {
      EXPECT_EQ(s.last.seq, 1u);
      EXPECT_FALSE(s.done);
    } else if (cut < bytes.size()) {
      EXPECT_EQ(s.last.seq, 1u);
      EXPECT_TRUE(s.done);
      // The bytes of the cut second block count as torn; a cut 10 bytes into it gives tornBytes
      // 10.
      EXPECT_EQ(s.tornBytes, cut - start.size() - one.size() - done.size());
    } else {
      EXPECT_EQ(s.last.seq, 2u);
      EXPECT_FALSE(s.done);
    }
  }
}

// A byte changed anywhere in a whole block -- the last one or one in the
// middle -- is damage, not a torn tail: the record must not be dropped as
// if nothing had been written for it. Only its very last byte, the end of
// its closing line, leaves a block that looks cut short.
TEST(Journal, ChangedByteInAWholeBlockIsDamage) {
  const std::string head = EncodeJournalStart() + EncodeGroup(SampleGroup(1)) + EncodeDone(1);
  const std::string two = EncodeGroup(SampleGroup(2));
  const std::string three = EncodeDone(2) + EncodeGroup(SampleGroup(3));
  for (bool middle : {false, true}) {
    // Stops before the last byte, the closing newline, which is checked on its own below.
    for (size_t at = 0; at + 1 < two.size(); ++at) {
      std::string changed = two;
      // Toggles between '0' and '1' so the byte always differs from what was written.
      changed[at] = changed[at] == '0' ? '1' : '0';
      JournalState s = ParseJournal(head + changed + (middle ? three : ""));
      EXPECT_TRUE(s.damaged) << (middle ? "middle " : "last ") << at;
      // Damage is placed at the start of the changed block, just after head.
      EXPECT_EQ(s.damageAt, head.size()) << at;
    }
  }
  std::string lastByte = two;
  // Replacing the final newline leaves the closing line unended, which reads as a write cut short.
  lastByte.back() = '0';
  JournalState s = ParseJournal(head + lastByte);
  EXPECT_FALSE(s.damaged);
  EXPECT_EQ(s.last.seq, 1u);
}

TEST(Journal, TornOrDamagedAsAWholeRecord) {
  const std::string start = EncodeJournalStart();
  const std::string one = EncodeGroup(SampleGroup(1));
  JournalGroup huge = SampleGroup(2);
  // 2^63 as an offset is the value the "an offset no file has" case expects to be refused.
  huge.entries[0].offset = uint64_t{1} << 63;
  struct Case {
    const char* name;
    std::string bytes;
    bool damaged;
    uint64_t lastSeq;  // 0: no whole block
  } cases[] = {
      {"empty", "", false, 0},
      {"zeros only", std::string(300, '\0'), false, 0},
      {"version line cut short", start.substr(0, 9), false, 0},
      {"version line without its end", start.substr(0, start.size() - 1), false, 0},
      {"previous format cut inside its first line", one.substr(0, 1), false, 0},
      {"an unknown version", "PELIDOR.JNL 9\n" + one, true, 0},
      {"an import's record", EncodeJournalFirstLine(JournalKind::kImport) + one, true, 0},
      {"no version line", "PELIDOR.MID 2\n" + one, true, 0},
      {"text that is no record", "hello", true, 0},
      {"a line that is no record's", start + one + "hello\n", true, 1},
      {"a posted line whose digest is wrong", start + one + "P 1 44 0000000000000000\n", true, 1},
      {"an offset no file has", start + one + EncodeDone(1) + EncodeGroup(huge), true, 1},
      {"a lost unsynced line, zeros, before a later block",
       start + one + std::string(EncodeDone(1).size(), '\0') + EncodeGroup(SampleGroup(2)), false, 2},
      {"zeros after the last block", start + one + std::string(600, '\0'), false, 1},
  };
  // Only undamaged cases check any and last.seq, since a damaged parse makes no promise about
  // them.
  for (const Case& c : cases) {
    JournalState s = ParseJournal(c.bytes);
    EXPECT_EQ(s.damaged, c.damaged) << c.name << ": " << s.damage;
    if (!c.damaged) {
      EXPECT_EQ(s.any, c.lastSeq != 0) << c.name;
      if (c.lastSeq != 0) {
        EXPECT_EQ(s.last.seq, c.lastSeq) << c.name;
      }
    }
  }
  // The damage text names the unknown version it found.
  EXPECT_NE(ParseJournal("PELIDOR.JNL 9\n" + one).damage.find("version 9"), std::string::npos);
}

}  // namespace
}  // namespace pel
