// An inbound packet read whole into messages: the header's addresses and
// password for each header type, every message with its offset, and the
// verdict (whole, damaged where and why, echomail, empty, too large), the
// same from memory and from a file read in windows; and a file that
// changes while it is read.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../support/caught.h"
#include "../support/formats.h"
#include "../support/scratch.h"
#include "inbound/read.h"
#include "fido/packet_walk.h"
#include "platform/durable.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace pel {
namespace {

// Writes value as a 16-bit little-endian word at at and at + 1, so 0x0100 becomes the bytes 0x00
// then 0x01; the caller keeps at + 1 inside bytes.
void PutWordAt(std::string& bytes, size_t at, unsigned value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

// A type-2 header from 2:250/10 to 1:340/20, password "SeCrEt".
testfmt::PacketHeader Type2() {
  testfmt::PacketHeader h;
  h.origZone = 2;
  h.origNet = 250;
  h.origNode = 10;
  h.destZone = 1;
  h.destNet = 340;
  h.destNode = 20;
  h.year = 2024;
  h.month = 5;
  h.day = 17;
  // Six characters padded with NULs to the eight-byte field. The reader returns the text before
  // the first NUL, as the cases with all 8 bytes used and with none show.
  h.password = std::string("SeCrEt\0\0", 8);
  return h;
}

// The 2+ fields from offset 38 (FSC-0039, with FSC-0048's auxiliary net):
// the capability word 1 and its byte-swapped copy (or another copy).
std::string PlusFill(unsigned auxNet, unsigned origZone, unsigned destZone, unsigned origPoint,
                     unsigned destPoint, unsigned copy = 0x0100) {
  // Offsets in the 20-byte fill are header offset minus 38: auxiliary net at 38, copy at 40,
  // capability word at 44, zones at 46 and 48, points at 50 and 52. Little-endian, 0x0001 is the
  // bytes 01 00 and the default copy 0x0100 is 00 01, its byte swap; a copy that is not swapped
  // leaves the header type 2.
  std::string fill(20, '\0');
  PutWordAt(fill, 0, auxNet);
  PutWordAt(fill, 2, copy);
  PutWordAt(fill, 6, 0x0001);
  PutWordAt(fill, 8, origZone);
  PutWordAt(fill, 10, destZone);
  PutWordAt(fill, 12, origPoint);
  PutWordAt(fill, 14, destPoint);
  return fill;
}

std::string HeaderBytes(const testfmt::PacketHeader& h) { return testfmt::EncodePacketHeader(h); }

// Fixed addresses 250/10 to 340/20, attribute 0x0101 and a 20-byte NUL-ended date; the subject is
// built from the recipient.
testfmt::PackedMessage Message(const std::string& from, const std::string& to, const std::string& body) {
  testfmt::PackedMessage m;
  m.origNet = 250;
  m.origNode = 10;
  m.destNet = 340;
  m.destNode = 20;
  m.attribute = 0x0101;
  m.dateTime = std::string("05 Jan 24  14:05:09") + '\0';
  m.from = from;
  m.to = to;
  m.subject = "Re: " + to;
  m.body = body;
  return m;
}

// The two zero bytes that close a packet after its last message.
const std::string kEnd(2, '\0');

// Reads `bytes` from memory and from a file (read in windows); the two
// must agree on everything but the identities.
InboundPacket ReadBoth(const std::string& bytes) {
  // The in-memory reading is taken first and returned. The file is opened, its identity taken,
  // then read, with nothing in between, so changed must be false. Messages are compared only up to
  // the shorter count, so a count mismatch fails without indexing past either vector.
  InboundPacket inMemory = ReadInboundBytes(bytes);
  ScratchDir dir;
  const std::string path = dir.path + "/0000abcd.pkt";
  EXPECT_TRUE(WriteTestFile(path, bytes));
  FileHandle file = OpenRegularForReading(path, false);
  const FileIdentity before = IdentityOfPath(path);
  InboundPacket fromFile = ReadInboundPacket(file, before, path);
  CloseHandle(file);
  EXPECT_EQ(fromFile.verdict, inMemory.verdict);
  EXPECT_EQ(fromFile.headerRead, inMemory.headerRead);
  EXPECT_EQ(fromFile.damageAt, inMemory.damageAt);
  EXPECT_EQ(fromFile.damage, inMemory.damage);
  EXPECT_EQ(fromFile.echomailAt, inMemory.echomailAt);
  EXPECT_EQ(fromFile.messages.size(), inMemory.messages.size());
  for (size_t i = 0; i < fromFile.messages.size() && i < inMemory.messages.size(); ++i) {
    EXPECT_EQ(fromFile.messages[i].offset, inMemory.messages[i].offset) << i;
    EXPECT_EQ(fromFile.messages[i].message.body, inMemory.messages[i].message.body) << i;
  }
  EXPECT_FALSE(fromFile.changed);
  EXPECT_EQ(fromFile.after.size, bytes.size());
  return inMemory;
}

TEST(InboundRead, HeaderAddressesAndPasswordForEachHeaderType) {
  struct Case {
    const char* name;
    std::string header;
    PacketHeaderKind kind;
    FidoAddress origin, destination;
    std::string password;
  } cases[] = {
      {"type 2: zones at 34 and 36, no points", HeaderBytes(Type2()), PacketHeaderKind::kType2, {2, 250, 10, 0},
       {1, 340, 20, 0}, "SeCrEt"},
      {"type 2 with zones 0", [] {
         testfmt::PacketHeader h = Type2();
         h.origZone = h.destZone = 0;
         return HeaderBytes(h);
       }(), PacketHeaderKind::kType2, {0, 250, 10, 0}, {0, 340, 20, 0}, "SeCrEt"},
      {"2+ to a point board", [] {
         testfmt::PacketHeader h = Type2();
         h.fill = PlusFill(0, 2, 1, 0, 7);
         return HeaderBytes(h);
       }(), PacketHeaderKind::kType2Plus, {2, 250, 10, 0}, {1, 340, 20, 7}, "SeCrEt"},
      {"2+ from a point, net 0xFFFF and the real net at 38", [] {
         testfmt::PacketHeader h = Type2();
         // Net 0xFFFF with a nonzero origin point: the net comes from the auxiliary field, so the
         // origin reads 2:250/10.3.
         h.origNet = 0xFFFF;
         h.fill = PlusFill(250, 2, 1, 3, 0);
         return HeaderBytes(h);
       }(), PacketHeaderKind::kType2Plus, {2, 250, 10, 3}, {1, 340, 20, 0}, "SeCrEt"},
      {"2+ with net 0xFFFF from point 0: a node, its net as written", [] {
         testfmt::PacketHeader h = Type2();
         // Same nets but origin point 0: the auxiliary net is not used and 0xFFFF stays as
         // written.
         h.origNet = 0xFFFF;
         h.fill = PlusFill(250, 2, 1, 0, 0);
         return HeaderBytes(h);
       }(), PacketHeaderKind::kType2Plus, {2, 0xFFFF, 10, 0}, {1, 340, 20, 0}, "SeCrEt"},
      {"2+ from a point that names its net", [] {
         testfmt::PacketHeader h = Type2();
         h.fill = PlusFill(0, 2, 1, 3, 0);
         return HeaderBytes(h);
       }(), PacketHeaderKind::kType2Plus, {2, 250, 10, 3}, {1, 340, 20, 0}, "SeCrEt"},
      {"2+ whose zones are only at 34 and 36", [] {
         testfmt::PacketHeader h = Type2();
         // Zero zones at 46 and 48 fall back to those at 34 and 36, while the destination point 7
         // is still read.
         h.fill = PlusFill(0, 0, 0, 0, 7);
         return HeaderBytes(h);
       }(), PacketHeaderKind::kType2Plus, {2, 250, 10, 0}, {1, 340, 20, 7}, "SeCrEt"},
      {"2+ zones at 46 and 48 over those at 34 and 36", [] {
         testfmt::PacketHeader h = Type2();
         // Nonzero zones at 46 and 48 replace the type-2 zones 2 and 1, giving 3 and 4.
         h.fill = PlusFill(0, 3, 4, 0, 0);
         return HeaderBytes(h);
       }(), PacketHeaderKind::kType2Plus, {3, 250, 10, 0}, {4, 340, 20, 0}, "SeCrEt"},
      {"capability word its copy does not confirm: type 2, points not read", [] {
         testfmt::PacketHeader h = Type2();
         h.origNet = 0xFFFF;
         // A copy of 0x0001 equals the capability word instead of swapping it, so the header stays
         // type 2. Points, auxiliary net and later zones go unread, and the net stays 0xFFFF.
         h.fill = PlusFill(250, 2, 1, 3, 7, 0x0001);
         return HeaderBytes(h);
       }(), PacketHeaderKind::kType2, {2, 0xFFFF, 10, 0}, {1, 340, 20, 0}, "SeCrEt"},
      {"2.2: points in the date's place, subversion 2", [] {
         testfmt::PacketHeader h = Type2();
         h.year = 5;   // origin point
         h.month = 9;  // destination point
         // The subversion 2 in the baud field and the domain names in the fill make a 2.2 header,
         // where year and month hold the points.
         h.baud = 2;
         h.fill = std::string("fidonet\0fidonet\0", 16) + std::string(4, '\0');
         return HeaderBytes(h);
       }(), PacketHeaderKind::kType22, {2, 250, 10, 5}, {1, 340, 20, 9}, "SeCrEt"},
      {"a password of all 8 bytes", [] {
         testfmt::PacketHeader h = Type2();
         h.password = "ABCDEFGH";
         return HeaderBytes(h);
       }(), PacketHeaderKind::kType2, {2, 250, 10, 0}, {1, 340, 20, 0}, "ABCDEFGH"},
      {"no password", [] {
         testfmt::PacketHeader h = Type2();
         h.password = std::string(8, '\0');
         return HeaderBytes(h);
       }(), PacketHeaderKind::kType2, {2, 250, 10, 0}, {1, 340, 20, 0}, ""},
  };
  for (const Case& c : cases) {
    // Every header encodes to 58 bytes; with kEnd after it, the header alone is a whole packet
    // with no messages.
    ASSERT_EQ(c.header.size(), 58u) << c.name;
    InboundPacket p = ReadBoth(c.header + kEnd);
    EXPECT_EQ(p.verdict, InboundReadVerdict::kWhole) << c.name;
    EXPECT_TRUE(p.headerRead) << c.name;
    EXPECT_EQ(p.header.kind, c.kind) << c.name;
    EXPECT_EQ(AddressText(p.header.origin), AddressText(c.origin)) << c.name;
    EXPECT_EQ(AddressText(p.header.destination), AddressText(c.destination)) << c.name;
    EXPECT_EQ(p.header.password, c.password) << c.name;
  }
  // Each domain has 8 bytes: fidonet ends at its NUL, while othernet fills its field with no NUL
  // and is still read in full.
  testfmt::PacketHeader h = Type2();
  h.year = 5;
  h.baud = 2;
  h.fill = std::string("fidonet\0othernet", 16) + std::string(4, '\0');
  InboundPacket p = ReadInboundBytes(HeaderBytes(h) + kEnd);
  EXPECT_EQ(p.header.values.origDomain, "fidonet");
  EXPECT_EQ(p.header.values.destDomain, "othernet");
}

// Every packed message comes over as sent, with where it starts; the
// packet's destination zone goes with each (zone 0 stays 0).
TEST(InboundRead, WholePacketsGiveEveryMessageWithItsOffset) {
  // Over 200000 bytes of body, so the file reading must carry one message across several windows;
  // the third message has every text field empty.
  const std::string longBody = "\x01MSGID: 2:250/10 1234abcd\r" + std::string(200000, 'x') + "\r";
  std::vector<testfmt::PackedMessage> messages = {
      Message("Ann Jones", "Bob Smith", "\x01MSGID: 2:250/10 00000001\rHello Bob\r"),
      Message("Carl", "Sysop", longBody),  // spans several read windows
      Message("", "", ""),
  };
  // The second message gets its own attribute, addresses and a date of another form, so a field
  // taken from the wrong message would show.
  messages[1].attribute = 0x0010;
  messages[1].origNet = 251;
  messages[1].origNode = 11;
  messages[1].destNet = 341;
  messages[1].destNode = 21;
  messages[1].dateTime = std::string("Fri 05 Jan 24 14:05\0", 20);
  testfmt::PacketHeader plus = Type2();
  plus.fill = PlusFill(0, 2, 1, 0, 7);
  testfmt::PacketHeader zoneless = Type2();
  zoneless.destZone = 0;
  struct Case {
    const char* name;
    testfmt::PacketHeader header;
    long destZone;
  } cases[] = {{"type 2", Type2(), 1}, {"2+", plus, 1}, {"destination zone 0", zoneless, 0}};
  for (const Case& c : cases) {
    testfmt::Packet packet;
    packet.header = c.header;
    packet.messages = messages;
    const std::string bytes = testfmt::EncodePacket(packet);
    InboundPacket p = ReadBoth(bytes);
    ASSERT_EQ(p.verdict, InboundReadVerdict::kWhole) << c.name << ": " << p.damage;
    ASSERT_EQ(p.messages.size(), 3u) << c.name;
    // Messages start right after the 58-byte header, and each next one at the previous offset plus
    // its encoded size. After the third, exactly the two kEnd bytes must remain, as checked after
    // the loop.
    uint64_t at = 58;
    for (size_t i = 0; i < 3; ++i) {
      const testfmt::PackedMessage& sent = messages[i];
      const InboundMessage& m = p.messages[i].message;
      EXPECT_EQ(p.messages[i].offset, at) << c.name << " " << i;
      at += testfmt::EncodePackedMessage(sent).size();
      EXPECT_EQ(m.fromName, sent.from) << c.name << " " << i;
      EXPECT_EQ(m.toName, sent.to) << c.name << " " << i;
      EXPECT_EQ(m.subject, sent.subject) << c.name << " " << i;
      // The date comes back as the text before its first NUL.
      EXPECT_EQ(m.dateText, sent.dateTime.substr(0, sent.dateTime.find('\0'))) << c.name << " " << i;
      EXPECT_EQ(m.attribute, sent.attribute) << c.name << " " << i;
      EXPECT_EQ(m.origNet, sent.origNet) << c.name << " " << i;
      EXPECT_EQ(m.origNode, sent.origNode) << c.name << " " << i;
      EXPECT_EQ(m.destNet, sent.destNet) << c.name << " " << i;
      EXPECT_EQ(m.destNode, sent.destNode) << c.name << " " << i;
      EXPECT_EQ(m.packetDestZone, c.destZone) << c.name << " " << i;
      EXPECT_EQ(m.body, sent.body) << c.name << " " << i;
    }
    EXPECT_EQ(at + 2, bytes.size()) << c.name;
  }
}

// A packet that does not walk whole is damaged where the walk says and in
// its words; the messages before the damage are read, none after.
TEST(InboundRead, DamagedPacketsSayWhereAndWhy) {
  // messagesRead counts the whole messages that end before the damage point; nothing after it is
  // returned.
  const std::string header = HeaderBytes(Type2());
  const std::string first = testfmt::EncodePackedMessage(Message("Ann", "Bob", "one\r"));
  testfmt::PackedMessage badType = Message("Ann", "Bob", "two\r");
  badType.type = 7;
  const std::string second = testfmt::EncodePackedMessage(Message("Ann", "Bob", "three\r"));
  const std::string whole = header + first + second + kEnd;
  testfmt::PackedMessage longSubject = Message("Ann", "Bob", "x\r");
  longSubject.subject = std::string(72, 'S');
  // In the long-subject case, the damage lies 34 bytes into the message, then past two 4-byte
  // names with their NULs, then 71 subject bytes. That is the 72nd subject byte, where no NUL
  // came. A type-1 header is damaged at 18, and a header cut at 40 reads no messages.
  struct Case {
    const char* name;
    std::string bytes;
    uint64_t at;
    const char* why;
    size_t messagesRead;
  } cases[] = {
      {"a damaged middle", header + first + testfmt::EncodePackedMessage(badType) + second + kEnd,
       58 + first.size(), "bad message type 7", 1},
      {"a cut tail in the last text", whole.substr(0, whole.size() - 4), whole.size() - 4,
       "cut short in the message text", 1},
      {"no packet end", header + first + second, whole.size() - 2, "no packet end", 2},
      {"half a packet end", whole.substr(0, whole.size() - 1), whole.size() - 1, "cut short after a message", 2},
      {"junk after the end", whole + "JUNK", whole.size(), "junk after the packet end", 2},
      {"a subject too long", header + first + testfmt::EncodePackedMessage(longSubject) + kEnd,
       58 + first.size() + 34 + 4 + 4 + 71, "subject longer than 71 bytes", 1},
      {"a header cut short", header.substr(0, 40), 40, "cut short in the packet header", 0},
      {"packet type 1", [&] {
         testfmt::PacketHeader h = Type2();
         h.type = 1;
         return HeaderBytes(h) + kEnd;
       }(), 18, "not a type 2 packet", 0},
  };
  for (const Case& c : cases) {
    InboundPacket p = ReadBoth(c.bytes);
    EXPECT_EQ(p.verdict, InboundReadVerdict::kDamaged) << c.name;
    EXPECT_EQ(p.damageAt, c.at) << c.name;
    EXPECT_EQ(p.damage, c.why) << c.name;
    // The reader's damage text is the walk's reason word for word.
    EXPECT_EQ(p.damage, WalkPacket(c.bytes).reason) << c.name;
    EXPECT_EQ(p.messages.size(), c.messagesRead) << c.name;
  }
}

// Echomail is a message whose first line begins "AREA:"; a packet with one
// is left for a tosser, unless it is damaged (then it is damaged).
TEST(InboundRead, EchomailEmptyAndTooLarge) {
  const std::string header = HeaderBytes(Type2());
  const std::string net = testfmt::EncodePackedMessage(Message("Ann", "Bob", "Hello\rAREA:X\r"));
  const std::string echo = testfmt::EncodePackedMessage(Message("Ann", "All", "AREA:FIDOTEST\rHello all\r"));
  // echoAt is the offset of the first message whose body starts with AREA:, such as 58 +
  // net.size() when netmail comes first. A later AREA: line or a lower-case area: does not count.
  // A damaged packet reports damage with echoAt 0, and zero bytes give kEmpty.
  struct Case {
    const char* name;
    std::string bytes;
    InboundReadVerdict verdict;
    uint64_t echoAt;
  } cases[] = {
      {"netmail mentioning AREA: later", header + net + kEnd, InboundReadVerdict::kWhole, 0},
      {"echomail second", header + net + echo + echo + kEnd, InboundReadVerdict::kEchomail, 58 + net.size()},
      {"echomail alone", header + echo + kEnd, InboundReadVerdict::kEchomail, 58},
      {"lower-case area: is no echomail", header +
           testfmt::EncodePackedMessage(Message("Ann", "Bob", "area:X\r")) + kEnd, InboundReadVerdict::kWhole, 0},
      {"echomail in a damaged packet", header + echo, InboundReadVerdict::kDamaged, 0},
      {"zero length", "", InboundReadVerdict::kEmpty, 0},
  };
  for (const Case& c : cases) {
    InboundPacket p = ReadBoth(c.bytes);
    EXPECT_EQ(p.verdict, c.verdict) << c.name;
    EXPECT_EQ(p.echomailAt, c.echoAt) << c.name;
  }
  // Only a body beginning with the exact bytes AREA: is echomail; a leading 0x01 byte or a missing
  // colon fails.
  EXPECT_TRUE(IsEchomail("AREA:NET_DEV\r"));
  EXPECT_FALSE(IsEchomail("\x01" "AREA:NET_DEV\r"));
  EXPECT_FALSE(IsEchomail("AREA"));

  // Over 16 MiB a packet is not read at all; 16 MiB itself is.
  ScratchDir dir;
  // The 60-byte packet is grown by resize_file, which pads with zero bytes. At exactly
  // kInboundPacketLimit the header is read and the zeros after its end leave it damaged. One byte
  // more and nothing is read, with the verdict kTooLarge.
  const std::string path = dir.path + "/big.pkt";
  ASSERT_TRUE(WriteTestFile(path, header + kEnd));
  for (uint64_t size : {kInboundPacketLimit, kInboundPacketLimit + 1}) {
    fs::resize_file(path, size);
    FileHandle file = OpenRegularForReading(path, false);
    InboundPacket p = ReadInboundPacket(file, IdentityOfPath(path), path);
    CloseHandle(file);
    EXPECT_EQ(p.verdict, size > kInboundPacketLimit ? InboundReadVerdict::kTooLarge : InboundReadVerdict::kDamaged) << size;
    EXPECT_EQ(p.headerRead, size == kInboundPacketLimit) << size;
    EXPECT_FALSE(p.changed) << size;
  }
}

// Any difference in size, inode or device counts as a change. So does an identity absent on either
// side: a before never taken is changed even when after is present.
TEST(InboundRead, AChangedSizeOrIdentityIsTold) {
  FileIdentity a;
  a.present = true;
  a.device = 3;
  a.inode = 77;
  a.size = 120;
  struct Case {
    const char* name;
    FileIdentity before, after;
    bool changed;
  } cases[] = {
      {"the same", a, a, false},
      {"grown", a, [&] { FileIdentity b = a; b.size = 121; return b; }(), true},
      {"shrunk", a, [&] { FileIdentity b = a; b.size = 0; return b; }(), true},
      {"another inode", a, [&] { FileIdentity b = a; b.inode = 78; return b; }(), true},
      {"another device", a, [&] { FileIdentity b = a; b.device = 4; return b; }(), true},
      {"gone", a, FileIdentity{}, true},
      {"never taken", FileIdentity{}, a, true},
  };
  for (const Case& c : cases) EXPECT_EQ(ChangedWhileRead(c.before, c.after), c.changed) << c.name;
}

}  // namespace
}  // namespace pel
