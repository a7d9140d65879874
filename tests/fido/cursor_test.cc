/*
 * Tests the Fido field cursor and the header decoders on packet headers of type 2, 2+ and 2.2, on
 * packed messages and on stored messages. Each layout is read field by field with CursorAt and
 * NextField. The tests check the values read, where the cursor stops, whether the layout came out
 * whole, and the single fault a broken layout reports with its row and absolute offset. Sources
 * are either bytes in memory or a file read in windows, and both must give the same fields. MarkAt
 * is checked on the word before a packed message, and DigestOfAll on whether the reads already
 * made can supply a file's digest.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/formats.h"
#include "../support/scratch.h"
#include "fido/builders.h"
#include "fido/cursor.h"
#include "platform/files.h"
#include "text/bytes.h"

namespace pel {
namespace {

// Encodes the low 16 bits of w as two bytes, low byte first: Word(567), which is 0x0237, gives
// 0x37 then 0x02, and Word(0x0202) gives two bytes of 2.
std::string Word(unsigned w) { return {static_cast<char>(w & 0xFF), static_cast<char>((w >> 8) & 0xFF)}; }

// The twenty bytes of a 2+ header from offset 38: auxNet, the capability
// word's copy, product high byte, minor revision, capability word, zones
// again, points and product data.
std::string PlusFill(unsigned auxNet, unsigned capability, unsigned copy, unsigned origZone,
                     unsigned destZone, unsigned origPoint, unsigned destPoint) {
  // Ten pieces of 2, 2, 1, 1, 2, 2, 2, 2, 2 and 4 bytes make the twenty. The product high byte is
  // always 0 and the minor revision always 7, which the 2+ cases check as kRevisionMinor. A copy
  // holding the capability word's two bytes swapped (0x0001 with 0x0100) is what the cases below
  // expect to read as 2+.
  return Word(auxNet) + Word(copy) + std::string(1, '\0') + std::string(1, '\x07') + Word(capability) +
         Word(origZone) + Word(destZone) + Word(origPoint) + Word(destPoint) + "PD\x01\x02";
}

// Every field the cursor gives, reading `layout` over `bytes` from `start`.
struct Reading {
  // Every field NextField gave, in order, the faulted one included.
  std::vector<FidoField> fields;
  // CursorWhole after the last field: false when the layout broke off or ran out of bytes.
  bool whole = false;
  // The cursor's offset when NextField stopped, counted from the source's start and not from
  // `start`.
  uint64_t at = 0;
};
// Drains a cursor until NextField returns false. The source is taken by reference, so one file
// source keeps its windows and error state across calls, as the windowed-file test needs when it
// reads two messages from one source.
Reading ReadAll(FidoSource& src, FidoLayout layout, uint64_t start = 0) {
  Reading r;
  FidoCursor c = CursorAt(src, layout, start);
  FidoField f;
  while (NextField(c, f)) r.fields.push_back(f);
  r.whole = CursorWhole(c);
  r.at = c.at;
  return r;
}
// The memory source is local, so it lives only as long as this one reading.
Reading ReadAll(const std::string& bytes, FidoLayout layout, uint64_t start = 0) {
  FidoSource src = SourceOfBytes(bytes);
  return ReadAll(src, layout, start);
}

TEST(FidoCursor, ReadsEachPacketHeaderVariant) {
  testfmt::PacketHeader base;
  base.origNode = 567;
  base.destNode = 1;
  base.origNet = 234;
  base.destNet = 5020;
  base.origZone = 1;
  base.destZone = 2;
  base.year = 2026;
  base.month = 11;
  base.password = std::string("SECRET\0\0", 8);
  struct Case {
    const char* name;
    uint16_t origNet;
    std::string fill;
    bool plus;
    // origPoint and auxNet are checked only for 2+ cases. In the point case origNet holds 0xFFFF
    // and the net 234 sits in auxNet instead.
    long origPoint, auxNet;
  } cases[] = {
      {"type 2, fill of zeros", 234, std::string(20, '\0'), false, 0, 0},
      {"2+ with its capability word confirmed", 234, PlusFill(0, 0x0001, 0x0100, 1, 2, 0, 0), true, 0, 0},
      {"2+ from a point: net 0xFFFF, the net in auxNet", 0xFFFF, PlusFill(234, 0x0001, 0x0100, 1, 2, 3, 0), true,
       3, 234},
      {"capability word whose copy disagrees: type 2", 234, PlusFill(0, 0x0001, 0x0001, 1, 2, 0, 0), false, 0, 0},
      {"capability word without the 2+ bit: type 2", 234, PlusFill(0, 0x0002, 0x0200, 1, 2, 0, 0), false, 0, 0},
  };
  // Each case changes only origNet and the 20 fill bytes from offset 38, so the type-2 fields
  // checked below must read the same whatever the fill turns the header into.
  for (const Case& c : cases) {
    testfmt::PacketHeader h = base;
    h.origNet = c.origNet;
    h.fill = c.fill;
    const std::string bytes = testfmt::EncodePacketHeader(h);
    ASSERT_EQ(bytes.size(), kPacketHeaderSize) << c.name;
    PacketHeaderValues v = DecodePacketHeader(bytes);
    EXPECT_EQ(v.plus, c.plus) << c.name;
    EXPECT_EQ(v.available, kPacketHeaderSize) << c.name;
    EXPECT_EQ(v[PacketValue::kOrigNode], 567) << c.name;
    EXPECT_EQ(v[PacketValue::kOrigNet], c.origNet) << c.name;
    EXPECT_EQ(v[PacketValue::kDestNet], 5020) << c.name;
    EXPECT_EQ(v[PacketValue::kYear], 2026) << c.name;
    EXPECT_EQ(v[PacketValue::kMonth], 11) << c.name;
    EXPECT_EQ(v[PacketValue::kPacketType], 2) << c.name;
    // The password field holds "SECRET" and two zeros; the decoder keeps only what comes before
    // its first byte 0.
    EXPECT_EQ(v.password, "SECRET") << c.name;
    if (c.plus) {
      EXPECT_EQ(v[PacketValue::kAuxNet], c.auxNet) << c.name;
      EXPECT_EQ(v[PacketValue::kOrigPoint], c.origPoint) << c.name;
      EXPECT_EQ(v[PacketValue::kOrigZonePlus], 1) << c.name;
      EXPECT_EQ(v[PacketValue::kDestZonePlus], 2) << c.name;
      EXPECT_EQ(v[PacketValue::kRevisionMinor], 7) << c.name;
      EXPECT_EQ(v.productData, "PD\x01\x02") << c.name;
    }
    // What the writer encodes from these values reads back the same (a
    // type-2 header's fill is written as zeros whatever it held).
    if (c.plus || c.fill == std::string(20, '\0')) {
      PacketHeaderValues again = DecodePacketHeader(EncodePacketHeader(v));
      // Every numeric row is compared, from 0 up to kCount, and a failure names its row through
      // kPacketHeaderRows.
      for (size_t i = 0; i < static_cast<size_t>(PacketValue::kCount); ++i) {
        EXPECT_EQ(again.number[i], v.number[i]) << c.name << ": " << kPacketHeaderRows[i].name;
      }
      EXPECT_EQ(again.plus, v.plus) << c.name;
      EXPECT_EQ(again.password, v.password) << c.name;
    }
    // All variants read as the one kPacketHeaderSize layout, ending whole on its last byte.
    Reading r = ReadAll(bytes, FidoLayout::kPacketHeader);
    EXPECT_TRUE(r.whole) << c.name;
    EXPECT_EQ(r.at, kPacketHeaderSize) << c.name;
  }
}

TEST(FidoCursor, HeaderOfZoneZeroAndAnEightBytePasswordReadAsTheyAre) {
  testfmt::PacketHeader h;
  h.origZone = 0;
  h.destZone = 0;
  h.password = "ABCDEFGH";  // all eight bytes, no byte 0
  // Zone 0 is read as it stands, not refused, and with no byte 0 in the field all eight bytes
  // become the password.
  PacketHeaderValues v = DecodePacketHeader(testfmt::EncodePacketHeader(h));
  EXPECT_EQ(v[PacketValue::kOrigZone], 0);
  EXPECT_EQ(v[PacketValue::kDestZone], 0);
  EXPECT_EQ(v.password, "ABCDEFGH");
  EXPECT_FALSE(v.plus);
}

TEST(FidoCursor, ReadsATypeTwoTwoHeaderByItsSubversion) {
  // Points where a type-2 header has its year and month, the subversion 2
  // where it has its baud, the domains where 2+ has its fields.
  testfmt::PacketHeader h;
  h.origNode = 567;
  h.origNet = 234;
  h.year = 3;   // origin point
  h.month = 4;  // destination point
  h.baud = 2;   // subversion
  h.origZone = 1;
  h.destZone = 2;
  h.fill = std::string("fidonet\0", 8) + std::string("othernet", 8) + "PD\x01\x02";
  PacketHeaderValues v = DecodePacketHeader(testfmt::EncodePacketHeader(h));
  // The 2.2 reading needs subversion 2 in the baud word, a header of full length, and no confirmed
  // 2+ capability word. Each case below breaks one of these and must lose the domains as well.
  EXPECT_TRUE(v.twoTwo);
  EXPECT_FALSE(v.plus);
  EXPECT_EQ(v[PacketValue::kOrigPoint], 3);
  EXPECT_EQ(v[PacketValue::kDestPoint], 4);
  EXPECT_EQ(v[PacketValue::kOrigNet], 234);
  EXPECT_EQ(v[PacketValue::kOrigZone], 1);
  EXPECT_EQ(v.origDomain, "fidonet");
  EXPECT_EQ(v.destDomain, "othernet");  // all eight bytes

  struct Case {
    const char* name;
    uint16_t baud;
    std::string fill;
    size_t keep;
  } notTwoTwo[] = {
      {"subversion 0", 0, h.fill, 58},
      {"a confirmed 2+ header wins", 2, PlusFill(0, 0x0001, 0x0100, 1, 2, 3, 4), 58},
      {"a header cut short", 2, h.fill, 57},
  };
  for (const Case& c : notTwoTwo) {
    testfmt::PacketHeader other = h;
    other.baud = c.baud;
    other.fill = c.fill;
    // A keep of 58 leaves the whole header. A keep of 57 drops only its last byte, which alone
    // must refuse the 2.2 reading.
    PacketHeaderValues w = DecodePacketHeader(testfmt::EncodePacketHeader(other).substr(0, c.keep));
    EXPECT_FALSE(w.twoTwo) << c.name;
    EXPECT_TRUE(w.origDomain.empty()) << c.name;
  }
}

TEST(FidoCursor, HeaderFaults) {
  testfmt::PacketHeader good;
  const std::string bytes = testfmt::EncodePacketHeader(good);
  testfmt::PacketHeader typeThree = good;
  typeThree.type = 3;
  // fields counts every field given, the faulted one included; at is the fault's absolute offset.
  struct Case {
    const char* name;
    std::string bytes;
    size_t fields;  // fields given
    FieldFault fault;
    uint64_t at;
    bool whole;
  } cases[] = {
      // A wrong type keeps every field in its place: the cursor goes on.
      {"type 3", testfmt::EncodePacketHeader(typeThree), 27, FieldFault::kBadValue, 18, true},
      {"cut inside the type word", bytes.substr(0, 19), 10, FieldFault::kCutShort, 19, false},
      {"cut inside the password", bytes.substr(0, 30), 15, FieldFault::kCutShort, 30, false},
      {"cut one byte before its end", bytes.substr(0, 57), 27, FieldFault::kCutShort, 57, false},
      {"empty", "", 1, FieldFault::kCutShort, 0, false},
  };
  // The type word sits at bytes 18 and 19. Type 3 faults at 18 but keeps every field in place, so
  // all 27 fields come out. A cut at 19 stops after 10 fields with the fault at the cut. An empty
  // source still yields one field: the cut-short one at 0.
  for (const Case& c : cases) {
    Reading r = ReadAll(c.bytes, FidoLayout::kPacketHeader);
    ASSERT_EQ(r.fields.size(), c.fields) << c.name;
    EXPECT_EQ(r.whole, c.whole) << c.name;
    bool found = false;
    // Exactly one field may carry a fault: a second fault fails the case, and so does none.
    for (const FidoField& f : r.fields) {
      if (f.fault == FieldFault::kNone) continue;
      EXPECT_FALSE(found) << c.name << ": a second fault at " << f.name;
      found = true;
      EXPECT_EQ(f.fault, c.fault) << c.name;
      EXPECT_EQ(f.faultAt, c.at) << c.name;
    }
    EXPECT_TRUE(found) << c.name;
  }
  // A cut header gives the rows it holds whole and no more.
  PacketHeaderValues v = DecodePacketHeader(bytes.substr(0, 30));
  EXPECT_EQ(v.available, 30u);
  EXPECT_EQ(v[PacketValue::kPacketType], 2);
  EXPECT_EQ(v.password, "");
}

// A packed message as raw bytes, texts as given (no cutting), at `start`
// of a packet whose header is zeros.
std::string PackedRaw(const std::string& to, const std::string& from, const std::string& subject,
                      const std::string& text) {
  // The fixed fields are the same in every message, so the whole cases can check their values by
  // name; only the four texts vary.
  testfmt::PackedMessage m;
  m.origNode = 567;
  m.destNode = 1;
  m.origNet = 234;
  m.destNet = 5020;
  m.attribute = 1;
  // The date text carries its own byte 0.
  m.dateTime = std::string("05 Jan 92  14:05:09") + '\0';
  m.to = to;
  m.from = from;
  m.subject = subject;
  m.body = text;
  return testfmt::EncodePackedMessage(m);
}

TEST(FidoCursor, PackedMessageAtEachLimitAndOnePastIt) {
  const size_t at = kPacketHeaderSize;  // where the message starts in the bytes
  const std::string lead(at, '\0');
  const std::string bigText(150000, 't');  // several windows
  struct Case {
    const char* name;
    std::string message;
    bool whole;
    int row;             // the field that breaks the layout (whole: unused)
    FieldFault fault;
    uint64_t faultAt;    // from the message's start
  } cases[] = {
      {"every text empty", PackedRaw("", "", "", ""), true, 0, FieldFault::kNone, 0},
      {"to, from, subject at their limits", PackedRaw(std::string(35, 'T'), std::string(35, 'F'), std::string(71, 'S'), "x"),
       true, 0, FieldFault::kNone, 0},
      {"a text across several windows", PackedRaw("a", "b", "c", bigText), true, 0, FieldFault::kNone, 0},
      {"to one past its limit", PackedRaw(std::string(36, 'T'), "f", "s", "x"), false, kPmTo, FieldFault::kTooLong,
       34 + 35},
      {"from one past its limit", PackedRaw("t", std::string(36, 'F'), "s", "x"), false, kPmFrom,
       FieldFault::kTooLong, 34 + 2 + 35},
      {"subject one past its limit", PackedRaw("t", "f", std::string(72, 'S'), "x"), false, kPmSubject,
       FieldFault::kTooLong, 34 + 4 + 71},
  };
  // faultAt counts from the message start, and the to-name begins 34 bytes in. A 36-byte to-name
  // faults at 34 + 35, the last place its byte 0 could have been. The from-name starts after "t"
  // and its byte 0, 2 bytes later. The subject starts 4 bytes later, after "t" and "f" with their
  // zeros.
  for (const Case& c : cases) {
    const std::string bytes = lead + c.message;
    // Reading starts at `at`, past the 58 zero bytes, so every offset reported is absolute.
    Reading r = ReadAll(bytes, FidoLayout::kPackedMessage, at);
    EXPECT_EQ(r.whole, c.whole) << c.name;
    if (c.whole) {
      ASSERT_EQ(r.fields.size(), static_cast<size_t>(kPackedFieldCount)) << c.name;
      // A whole message leaves the cursor at the end of the bytes, just past the text's byte 0.
      EXPECT_EQ(r.at, bytes.size()) << c.name;
      EXPECT_EQ(r.fields[kPmOrigNet].number, 234) << c.name;
      EXPECT_EQ(r.fields[kPmDestNet].number, 5020) << c.name;
      EXPECT_EQ(r.fields[kPmAttribute].number, 1) << c.name;
      EXPECT_EQ(r.fields[kPmDateTime].text, "05 Jan 92  14:05:09") << c.name;
      const FidoField& text = r.fields[kPmText];
      // The text's length leaves out its byte 0; adding one for it reaches the end of the bytes.
      EXPECT_EQ(text.offset + text.length + 1, bytes.size()) << c.name;
      continue;
    }
    // A broken layout ends with its faulted field, so the last field given is the one to check.
    ASSERT_FALSE(r.fields.empty()) << c.name;
    const FidoField& last = r.fields.back();
    EXPECT_EQ(last.row, c.row) << c.name;
    EXPECT_EQ(last.fault, c.fault) << c.name;
    EXPECT_EQ(last.faultAt, at + c.faultAt) << c.name;
  }
}

TEST(FidoCursor, PackedMessageCutShortOrWithoutItsTerminator) {
  const std::string message = PackedRaw("Bob", "Ann", "Hi", "text\r");
  struct Case {
    const char* name;
    size_t keep;  // bytes of the message kept
    int row;
  } cases[] = {
      {"cut in the type word", 1, kPmType},
      {"cut in the attribute word", 11, kPmAttribute},
      {"cut in the date", 33, kPmDateTime},
      {"cut before the to name", 34, kPmTo},
      {"cut in the from name", 34 + 4 + 2, kPmFrom},
      {"cut in the subject", 34 + 8 + 1, kPmSubject},
      {"the text without its byte 0", message.size() - 1, kPmText},
  };
  // Each keep ends inside one field. 33 lies within the 34 fixed bytes, so the date is cut. 34
  // ends just before the to-name. 40 is two bytes into the from-name, after "Bob" and its byte 0.
  // 43 is one byte into the subject, after "Ann" and its byte 0. size - 1 drops only the text's
  // terminator.
  for (const Case& c : cases) {
    const std::string bytes = message.substr(0, c.keep);
    Reading r = ReadAll(bytes, FidoLayout::kPackedMessage);
    EXPECT_FALSE(r.whole) << c.name;
    ASSERT_FALSE(r.fields.empty()) << c.name;
    const FidoField& last = r.fields.back();
    EXPECT_EQ(last.row, c.row) << c.name;
    EXPECT_EQ(last.fault, FieldFault::kCutShort) << c.name;
    // The fault is placed where the bytes ran out; the message starts at 0, so that offset equals
    // keep.
    EXPECT_EQ(last.faultAt, c.keep) << c.name;
  }
}

TEST(FidoCursor, MarksWhereAPackedMessageMayBegin) {
  struct Case {
    std::string bytes;
    PacketMark mark;
    long word;
  } cases[] = {
      {Word(2), PacketMark::kMessage, 2},
      {Word(0), PacketMark::kEnd, 0},
      {Word(0x0202), PacketMark::kBadType, 0x0202},
      {std::string(1, '\x02'), PacketMark::kCutShort, -1},
      {"", PacketMark::kCutShort, -1},
  };
  // Word 2 marks a message and 0 the packet end. Any other word is a bad type and is handed back
  // in word. Fewer than two bytes is cut short, with word set to -1.
  for (const Case& c : cases) {
    FidoSource src = SourceOfBytes(c.bytes);
    // Preset to 99, so the check proves MarkAt writes word for every outcome.
    long word = 99;
    EXPECT_EQ(MarkAt(src, 0, word), c.mark) << c.word;
    EXPECT_EQ(word, c.word);
  }
}

MessageValues StoredValues() {
  // The to-name fills 35 bytes and origPoint holds 65535, the largest a word can carry, so the
  // values at their limits are written and read back.
  MessageValues v;
  v.text[kMsgFrom] = "Ann Jones";
  v.text[kMsgTo] = std::string(35, 'T');
  v.text[kMsgSubject] = "Hello";
  v.text[kMsgDateTime] = "05 Jan 92  14:05:09";
  const long numbers[][2] = {{kMsgDestNode, 1},    {kMsgOrigNode, 567},  {kMsgOrigNet, 234},
                             {kMsgDestNet, 5020},  {kMsgDestZone, 2},    {kMsgOrigZone, 1},
                             {kMsgDestPoint, 0},   {kMsgOrigPoint, 65535}, {kMsgAttribute, 0x0181}};
  for (const auto& n : numbers) v.number[n[0]] = n[1];
  v.text[kMsgBody] = "\x01MSGID: 1:234/567 1\rHi\r";
  return v;
}

TEST(FidoCursor, StoredMessageReadsBackWhatTheRowsWrote) {
  const MessageValues v = StoredValues();
  const std::string bytes = EncodeStoredMessage(v);
  // The stored size is the fixed header, the body, and the body's one byte 0.
  ASSERT_EQ(bytes.size(), kStoredHeaderSize + v.text[kMsgBody].size() + 1);
  // The test's own encoder of the layout agrees on the bytes.
  testfmt::StoredMessage decoded;
  // The test's decoder returns an empty string when it finds nothing wrong.
  ASSERT_EQ(testfmt::DecodeStoredMessage(bytes, &decoded), "");
  EXPECT_EQ(decoded.to, std::string(35, 'T'));
  EXPECT_EQ(decoded.origPoint, 65535);

  std::string body;
  FidoSource src = SourceOfBytes(bytes);
  FidoCursor c = CursorAt(src, FidoLayout::kStoredMessage, 0);
  // The body reaches the caller only through onBody, possibly in several chunks. So the body
  // field's text is not compared; the joined chunks are compared instead.
  c.onBody = [&body](std::string_view chunk) { body += chunk; };
  FidoField f;
  int rows = 0;
  while (NextField(c, f)) {
    ++rows;
    EXPECT_EQ(f.fault, FieldFault::kNone) << f.name;
    // Word rows are checked by number. Text rows other than the body are checked by text.
    if (kStoredMessageRows[f.row].shape == RowShape::kWord) {
      EXPECT_EQ(f.number, v.number[f.row]) << f.name;
    } else if (f.row != kMsgBody) {
      EXPECT_EQ(f.text, v.text[f.row]) << f.name;
    }
  }
  EXPECT_EQ(rows, kStoredFieldCount);
  EXPECT_TRUE(CursorWhole(c));
  EXPECT_EQ(body, v.text[kMsgBody]);
  // The cursor ends exactly at the body's byte 0 plus one, the end of the bytes.
  EXPECT_EQ(c.at, bytes.size());
}

TEST(FidoCursor, StoredMessageFaults) {
  const std::string good = EncodeStoredMessage(StoredValues());
  std::string fullName = good;
  fullName.replace(0, 36, std::string(36, 'F'));  // the from name fills its field
  struct Case {
    const char* name;
    std::string bytes;
    bool whole;
    int row;  // the field with the fault
    FieldFault fault;
    uint64_t at;
  } cases[] = {
      // The name has no byte 0, but every field after it keeps its place.
      {"a from name without its byte 0", fullName, true, kMsgFrom, FieldFault::kNoZero, 0},
      {"cut in the subject", good.substr(0, 100), false, kMsgSubject, FieldFault::kCutShort, 100},
      {"cut in the attribute word", good.substr(0, 187), false, kMsgAttribute, FieldFault::kCutShort, 187},
      {"the header alone", good.substr(0, kStoredHeaderSize), false, kMsgBody, FieldFault::kCutShort,
       kStoredHeaderSize},
      {"the body without its byte 0", good.substr(0, good.size() - 1), false, kMsgBody, FieldFault::kCutShort,
       good.size() - 1},
  };
  // A from-name with no byte 0 still leaves the layout whole, because the fields after it keep
  // their fixed places. The cuts at 100 and 187 land in the subject and the attribute word. A
  // header with nothing after it is cut at the body's start.
  for (const Case& c : cases) {
    Reading r = ReadAll(c.bytes, FidoLayout::kStoredMessage);
    EXPECT_EQ(r.whole, c.whole) << c.name;
    const FidoField* faulted = nullptr;
    for (const FidoField& f : r.fields) {
      // Takes the first faulted field in order; any field after it is not checked.
      if (f.fault != FieldFault::kNone && faulted == nullptr) faulted = &f;
    }
    ASSERT_NE(faulted, nullptr) << c.name;
    EXPECT_EQ(faulted->row, c.row) << c.name;
    EXPECT_EQ(faulted->fault, c.fault) << c.name;
    EXPECT_EQ(faulted->faultAt, c.at) << c.name;
  }
}

TEST(FidoCursor, AFileReadsInWindowsAsTheSameBytesInMemory) {
  // A message whose text crosses several windows, and a second one after
  // it: every field read from the file equals the one read from memory.
  const std::string bytes = std::string(kPacketHeaderSize, '\0') + PackedRaw("a", "b", "c", std::string(200000, 'x')) +
                            PackedRaw("Bob", std::string(35, 'F'), "s", "y");
  ScratchDir dir;
  const std::string path = dir.path + "/cursor.pkt";
  ASSERT_TRUE(WriteTestFile(path, bytes));
  FileHandle file = OpenRegularForReading(path, false);
  // The file source is given the file's true size; the memory source reads the same bytes.
  FidoSource fromFile = SourceOfFile(file, bytes.size());
  FidoSource inMemory = SourceOfBytes(bytes);
  uint64_t at = kPacketHeaderSize;
  uint64_t secondAt = 0;
  for (int message = 0; message < 2; ++message) {
    // Both sources read from the same offset. The second message starts where the first cursor
    // stopped.
    Reading a = ReadAll(fromFile, FidoLayout::kPackedMessage, at);
    Reading b = ReadAll(inMemory, FidoLayout::kPackedMessage, at);
    ASSERT_TRUE(a.whole && b.whole) << message;
    ASSERT_EQ(a.fields.size(), b.fields.size());
    for (size_t i = 0; i < a.fields.size(); ++i) {
      EXPECT_EQ(a.fields[i].offset, b.fields[i].offset) << message << " " << i;
      EXPECT_EQ(a.fields[i].end, b.fields[i].end) << message << " " << i;
      EXPECT_EQ(a.fields[i].text, b.fields[i].text) << message << " " << i;
      EXPECT_EQ(a.fields[i].number, b.fields[i].number) << message << " " << i;
    }
    // secondAt keeps where the second message starts, for the cut file below.
    if (message == 0) secondAt = a.at;
    at = a.at;
  }
  EXPECT_EQ(at, bytes.size());
  // A failed read on the file would be kept in error; none may happen.
  EXPECT_EQ(fromFile.error, 0);
  CloseHandle(file);

  // A file that ends sooner than it was said to (the last byte 0 missing):
  // the text is cut short where the file ends.
  const std::string cutPath = dir.path + "/cut.pkt";
  ASSERT_TRUE(WriteTestFile(cutPath, bytes.substr(0, bytes.size() - 1)));
  FileHandle cut = OpenRegularForReading(cutPath, false);
  // The source is told the file holds 11 more bytes than it does. Reading must stop at the real
  // end and report the text cut there, at bytes.size() - 1.
  FidoSource shorter = SourceOfFile(cut, bytes.size() + 10);
  Reading r = ReadAll(shorter, FidoLayout::kPackedMessage, secondAt);
  CloseHandle(cut);
  EXPECT_FALSE(r.whole);
  ASSERT_FALSE(r.fields.empty());
  EXPECT_EQ(r.fields.back().row, kPmText);
  EXPECT_EQ(r.fields.back().fault, FieldFault::kCutShort);
  EXPECT_EQ(r.fields.back().faultAt, bytes.size() - 1);
}

TEST(FidoCursor, TheDigestOfAFileIsTakenAsItIsReadWithoutReadingItAgain) {
  // Bytes of every value over several windows, so that a digest of the
  // wrong stretch cannot come out right.
  std::string bytes(300000, '\0');
  // The formula varies each byte with its position across all windows, so a digest of a misplaced
  // stretch comes out different.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919 + i / 251) & 0xFF);
  const uint64_t whole = Digest64(bytes);
  ScratchDir dir;
  const std::string path = dir.path + "/digest.pkt";
  ASSERT_TRUE(WriteTestFile(path, bytes));
  struct Case {
    const char* name;
    std::vector<std::pair<uint64_t, size_t>> reads;  // offset, length, in order
    bool closeFirst;  // everything was read: the digest needs no file
    bool digests = true;  // digested as read
  } cases[] = {
      {"walked in order to the end", {{0, 58}, {58, 1000}, {1058, 150000}, {151058, 148942}}, true},
      {"one span past a window", {{0, 200000}, {200000, 100000}}, true},
      {"nothing read yet", {}, false},
      {"only the start", {{0, 58}}, false},
      {"a gap after the start", {{0, 100}, {250000, 10}}, false},
      {"backwards", {{260000, 100}, {0, 100}, {100, 200}}, false},
      {"again over what was read", {{0, 70000}, {10, 20}, {65000, 1000}}, false},
      {"read whole, not digested as read: read again", {{0, 300000}}, false, false},
  };
  // Reads that run from 0 to the end, with no gap and no re-read, let DigestOfAll finish from what
  // was already read. Those cases close the file first; the first case's spans add up to 58 + 1000
  // + 150000 + 148942 = 300000. A gap, a backward step, an overlap or an unread tail makes it read
  // the file, so the file must stay open.
  for (const Case& c : cases) {
    FileHandle file = OpenRegularForReading(path, false);
    FidoSource src = SourceOfFile(file, bytes.size());
    // With digests off, reads are not fed to the digest, so even a file read whole must be read
    // again.
    src.digests = c.digests;
    for (const auto& [offset, length] : c.reads) {
      EXPECT_EQ(ReadSpan(src, offset, length), bytes.substr(offset, length)) << c.name;
    }
    // Closed, the file reads nothing (a read would fail and be kept in
    // src.error): the digest comes from the reads above.
    if (c.closeFirst) CloseHandle(file);
    EXPECT_EQ(DigestOfAll(src), whole) << c.name;
    // An error here would mean DigestOfAll tried to read the closed file.
    EXPECT_EQ(src.error, 0) << c.name;
    if (!c.closeFirst) CloseHandle(file);
  }
  // In memory; and a file that ends sooner than it was said to: the digest
  // of what is there.
  FidoSource inMemory = SourceOfBytes(bytes);
  EXPECT_EQ(DigestOfAll(inMemory), whole);
  FileHandle file = OpenRegularForReading(path, false);
  // Said to be 5000 bytes longer than it is: the digest covers the bytes present, and size is
  // brought down to the real length.
  FidoSource longer = SourceOfFile(file, bytes.size() + 5000);
  longer.digests = true;
  EXPECT_EQ(DigestOfAll(longer), whole);
  EXPECT_EQ(longer.size, bytes.size());
  CloseHandle(file);
}

}  // namespace
}  // namespace pel
