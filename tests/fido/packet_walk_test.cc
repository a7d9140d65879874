/*
 * Tests WalkPacket and WalkPacketFile, which check a packet from its header through its packed
 * messages to its two-byte end. They either count the messages or give the offset of the first bad
 * byte with a reason. Every case is walked both from memory and from a file, through WalkBoth, and
 * the two walks must agree on ok, offset, reason and count. Packets are built from Header, Packed
 * and kEnd, plus one byte table from another tosser that must pass whole and fail when cut.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../support/formats.h"
#include "../support/scratch.h"
#include "fido/packet_walk.h"
#include "platform/files.h"
#include "text/failure.h"

namespace pel {
namespace {

// A packet header: 58 bytes, the packet type word at offset 18.
std::string Header(int type = 2) {
  // Every header field but origNode and type keeps its default, so only the type decides whether
  // the walk accepts the header.
  testfmt::PacketHeader h;
  h.origNode = 1;
  h.type = static_cast<uint16_t>(type);
  return testfmt::EncodePacketHeader(h);
}

// A packed message: the type word, 32 more fixed bytes ending in the date
// text, then the four texts each ended by byte 0.
std::string Packed(const std::string& to, const std::string& from, const std::string& subject,
                   const std::string& text, int type = 2) {
  testfmt::PackedMessage m;
  m.type = static_cast<uint16_t>(type);
  m.origNode = 1;
  m.attribute = 1;
  m.dateTime = std::string("05 Jan 92  14:05:09") + '\0';
  m.to = to;
  m.from = from;
  m.subject = subject;
  m.body = text;
  return testfmt::EncodePackedMessage(m);
}

// Two zero bytes where a message would start end the packet.
const std::string kEnd(2, '\0');
const std::string kOne = Packed("Bob Smith", "Ann Jones", "Hello", "\x01MSGID: 1:2/3 1\rHi\r");

// A one-message packet written by another tosser (crashwrite), with its to-
// and from-names cut to 35 bytes and its subject to 71.
const unsigned char kCrashwritePacket[] = {
      0x01, 0x00, 0x37, 0x02, 0xea, 0x07, 0x0b, 0x00, 0x0c, 0x00, 0x15, 0x00,
      0x10, 0x00, 0x20, 0x00, 0x00, 0x00, 0x02, 0x00, 0x9c, 0x13, 0xea, 0x00,
      0xfe, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00,
      0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x07, 0x01, 0x00, 0x02, 0x00,
      0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00,
      0x01, 0x00, 0x37, 0x02, 0x9c, 0x13, 0xea, 0x00, 0x01, 0x00, 0x00, 0x00,
      0x31, 0x32, 0x20, 0x44, 0x65, 0x63, 0x20, 0x32, 0x36, 0x20, 0x20, 0x32,
      0x31, 0x3a, 0x31, 0x36, 0x3a, 0x33, 0x32, 0x00, 0x52, 0x65, 0x63, 0x69,
      0x70, 0x69, 0x65, 0x6e, 0x74, 0x20, 0x4e, 0x61, 0x6d, 0x65, 0x20, 0x54,
      0x68, 0x61, 0x74, 0x20, 0x49, 0x73, 0x20, 0x41, 0x6c, 0x73, 0x6f, 0x20,
      0x46, 0x61, 0x72, 0x20, 0x54, 0x6f, 0x6f, 0x00, 0x41, 0x20, 0x76, 0x65,
      0x72, 0x79, 0x20, 0x6c, 0x6f, 0x6e, 0x67, 0x20, 0x73, 0x65, 0x6e, 0x64,
      0x65, 0x72, 0x20, 0x6e, 0x61, 0x6d, 0x65, 0x20, 0x74, 0x68, 0x61, 0x74,
      0x20, 0x67, 0x6f, 0x65, 0x73, 0x20, 0x77, 0x00, 0x53, 0x53, 0x53, 0x53,
      0x53, 0x53, 0x53, 0x53, 0x53, 0x53, 0x53, 0x53, 0x53, 0x53, 0x53, 0x53,
      0x53, 0x53, 0x53, 0x53, 0x53, 0x53, 0x53, 0x53, 0x53, 0x53, 0x53, 0x53,
      0x53, 0x53, 0x53, 0x53, 0x53, 0x53, 0x53, 0x53, 0x53, 0x53, 0x53, 0x53,
      0x53, 0x53, 0x53, 0x53, 0x53, 0x53, 0x53, 0x53, 0x53, 0x53, 0x53, 0x53,
      0x53, 0x53, 0x53, 0x53, 0x53, 0x53, 0x53, 0x53, 0x53, 0x53, 0x53, 0x53,
      0x53, 0x53, 0x53, 0x53, 0x53, 0x53, 0x53, 0x00, 0x01, 0x49, 0x4e, 0x54,
      0x4c, 0x20, 0x31, 0x3a, 0x32, 0x33, 0x34, 0x2f, 0x35, 0x36, 0x37, 0x20,
      0x32, 0x3a, 0x35, 0x30, 0x32, 0x30, 0x2f, 0x31, 0x0d, 0x01, 0x4d, 0x53,
      0x47, 0x49, 0x44, 0x3a, 0x20, 0x32, 0x3a, 0x35, 0x30, 0x32, 0x30, 0x2f,
      0x31, 0x2e, 0x30, 0x20, 0x31, 0x64, 0x62, 0x39, 0x62, 0x30, 0x30, 0x30,
      0x0d, 0x48, 0x65, 0x6c, 0x6c, 0x6f, 0x20, 0x74, 0x68, 0x65, 0x72, 0x65,
      0x0d, 0x00, 0x00, 0x00
};
// Built with an explicit size, so the table's zero bytes are kept, including the final ones.
const std::string kCrashwrite(reinterpret_cast<const char*>(kCrashwritePacket),
                              sizeof kCrashwritePacket);

// Walks `bytes` from memory and from a file; both must agree.
PacketWalk WalkBoth(const std::string& bytes) {
  // The in-memory walk is the one returned, so callers check only one result.
  PacketWalk inMemory = WalkPacket(bytes);
  ScratchDir dir;
  const std::string path = dir.path + "/walk.pkt";
  EXPECT_TRUE(WriteTestFile(path, bytes));
  FileHandle file = OpenRegularForReading(path, false);
  PacketWalk fromFile = WalkPacketFile(file, path);
  CloseHandle(file);
  // Agreement is checked with EXPECT, so a mismatch fails the test but the caller's own checks
  // still run.
  EXPECT_EQ(fromFile.ok, inMemory.ok);
  EXPECT_EQ(fromFile.failOffset, inMemory.failOffset);
  EXPECT_EQ(fromFile.reason, inMemory.reason);
  EXPECT_EQ(fromFile.messages, inMemory.messages);
  return inMemory;
}

TEST(NetmailPacketWalk, WholePacketsPass) {
  // 200000 bytes cross the read chunks. The message after it checks that the walk lands on the
  // next message boundary.
  const std::string bigText(200000, 't');  // spans several read chunks
  struct Case {
    const char* name;
    std::string bytes;
    size_t messages;
  } cases[] = {
      {"no messages", Header() + kEnd, 0},
      {"one message", Header() + kOne + kEnd, 1},
      {"three messages", Header() + kOne + kOne + kOne + kEnd, 3},
      {"empty texts", Header() + Packed("", "", "", "") + kEnd, 1},
      {"texts at their limits",
       Header() + Packed(std::string(35, 'T'), std::string(35, 'F'), std::string(71, 'S'), "x") +
           kEnd,
       1},
      {"a long text between two messages", Header() + kOne + Packed("a", "b", "c", bigText) + kOne + kEnd,
       3},
      {"another tosser's packet", kCrashwrite, 1},
  };
  for (const Case& c : cases) {
    PacketWalk w = WalkBoth(c.bytes);
    EXPECT_TRUE(w.ok) << c.name << ": " << w.reason << " at " << w.failOffset;
    EXPECT_EQ(w.messages, c.messages) << c.name;
  }
}

TEST(NetmailPacketWalk, BrokenPacketsFailAtTheirFirstBadByte) {
  // Without kEnd the walk runs out where a message should begin. Nothing more gives "no packet
  // end"; a single zero byte gives "cut short after a message", the same reason the tosser's
  // packet gives when cut by one byte.
  const std::string one = Header() + kOne;  // a packet without its end
  // The to-name starts after the 58-byte header and the message's 34 fixed bytes, at 92.
  const size_t toAt = 58 + 34;
  struct Case {
    const char* name;
    std::string bytes;
    size_t offset;
    const char* reason;
  } cases[] = {
      {"empty file", "", 0, "cut short in the packet header"},
      {"cut in the header", Header().substr(0, 30), 30, "cut short in the packet header"},
      {"packet type 1", Header(1) + kEnd, 18, "not a type 2 packet"},
      {"packet type 0x0202", Header(0x0202) + kEnd, 18, "not a type 2 packet"},
      {"header only", Header(), 58, "no packet end"},
      {"no end after a message", one, one.size(), "no packet end"},
      {"half an end", one + std::string(1, '\0'), one.size() + 1, "cut short after a message"},
      {"junk after the end", one + kEnd + "X", one.size() + 2, "junk after the packet end"},
      {"a second end", Header() + kEnd + kEnd, 60, "junk after the packet end"},
      {"message type 3", Header() + Packed("a", "b", "c", "d", 3) + kEnd, 58, "bad message type 3"},
      {"second message type 1", one + Packed("a", "b", "c", "d", 1) + kEnd, one.size(),
       "bad message type 1"},
      {"cut in the fixed bytes", Header() + kOne.substr(0, 20), 78,
       "cut short in a message header"},
      {"to-name of 36 bytes", Header() + Packed(std::string(36, 'T'), "b", "c", "d") + kEnd,
       toAt + 35, "to-name longer than 35 bytes"},
      {"from-name of 36 bytes", Header() + Packed("ab", std::string(36, 'F'), "c", "d") + kEnd,
       toAt + 3 + 35, "from-name longer than 35 bytes"},
      {"subject of 72 bytes", Header() + Packed("a", "b", std::string(72, 'S'), "d") + kEnd,
       toAt + 4 + 71, "subject longer than 71 bytes"},
      {"cut in the to-name", Header() + Packed("Bob", "b", "c", "d").substr(0, 36), toAt + 2,
       "cut short in the to-name"},
      {"text without its byte 0", Header() + Packed("a", "b", "c", "").substr(0, toAt - 58 + 6) + "text",
       toAt + 6 + 4, "cut short in the message text"},
      {"another tosser's packet cut by one byte", kCrashwrite.substr(0, kCrashwrite.size() - 1),
       kCrashwrite.size() - 1, "cut short after a message"},
  };
  // The to-name of 36 faults at 92 + 35. The from-name, after "ab" and its byte 0, faults at 92 +
  // 3 + 35. The subject, after two one-letter names, faults at 92 + 4 + 71. Keeping 20 message
  // bytes fails at 78. Keeping 36 bytes of a message leaves "Bo" of the to-name, failing at 94.
  // Keeping 40 bytes holds the three one-letter names, so "text" with no byte 0 fails at 92 + 6 +
  // 4.
  for (const Case& c : cases) {
    PacketWalk w = WalkBoth(c.bytes);
    EXPECT_FALSE(w.ok) << c.name;
    EXPECT_EQ(w.failOffset, c.offset) << c.name;
    // The reason string is compared exactly, so its wording is part of what the walk promises.
    EXPECT_EQ(w.reason, c.reason) << c.name;
  }
}

}  // namespace
}  // namespace pel
