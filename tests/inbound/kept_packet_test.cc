// The packet that keeps an inbound packet's mail for other systems: the
// inbound header and each such packed message byte for byte as they came
// (read from memory and from a file in windows, a message longer than a
// window included), the packet end; and the log's words for whom it was kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/formats.h"
#include "../support/scratch.h"
#include "inbound/read.h"
#include "inbound/kept_packet.h"
#include "platform/durable.h"
#include "platform/files.h"

namespace pel {
namespace {

testfmt::PacketHeader Header() {
  testfmt::PacketHeader h;
  h.origZone = 2;
  h.origNet = 250;
  h.origNode = 10;
  h.destZone = 1;
  h.destNet = 340;
  h.destNode = 20;
  h.year = 2024;
  h.password = std::string("SeCrEt\0\0", 8);
  h.fill = std::string("\0\0\x01\0\0\0\x01\0\x02\0\x01\0\0\0\0\0PELI", 20);
  return h;
}

// A message to node `destNode` of net 340 (20 is the board's). The date
// field keeps bytes after its byte 0 and the cost word is set: bytes a
// message made anew from its values would not have.
testfmt::PackedMessage To(uint16_t destNode, const std::string& body) {
  testfmt::PackedMessage m;
  m.origNet = 250;
  m.origNode = 10;
  m.destNet = 340;
  m.destNode = destNode;
  m.attribute = 0x0101;
  m.cost = 7;
  m.dateTime = std::string("05 Jan 24  14:05\0XY\0", 20);
  m.from = "Joe Sender";
  m.to = "Someone";
  m.subject = "Passing through";
  m.body = body;
  return m;
}

bool ForOthers(const InboundMessage& m) { return m.destNode != 20; }

// Reads the packet with the bytes of the messages for others kept, from
// memory and from a file; the two must give the same kept packet.
std::string KeptOf(const std::string& bytes) {
  const InboundPacket inMemory = ReadInboundBytes(bytes, ForOthers);
  ScratchDir dir;
  const std::string path = dir.path + "/0000abcd.pkt";
  EXPECT_TRUE(WriteTestFile(path, bytes));
  FileHandle file = OpenRegularForReading(path, false);
  const InboundPacket fromFile = ReadInboundPacket(file, IdentityOfPath(path), path, ForOthers);
  CloseHandle(file);
  auto kept = [](const InboundPacket& p) {
    std::vector<std::string> messages;
    for (const InboundPacketMessage& pm : p.messages) {
      if (ForOthers(pm.message)) {
        EXPECT_FALSE(pm.bytes.empty());
        messages.push_back(pm.bytes);
      } else {
        EXPECT_TRUE(pm.bytes.empty()) << "the bytes of a message for the board were kept";
      }
    }
    return KeptPacketBytes(p.headerBytes, messages);
  };
  EXPECT_EQ(inMemory.verdict, InboundReadVerdict::kWhole);
  const std::string fromMemory = kept(inMemory);
  EXPECT_TRUE(fromMemory == kept(fromFile)) << "read from a file, the kept packet differs";
  return fromMemory;
}

TEST(KeptPacket, TheHeaderAndTheMessagesForOthersAsTheyCame) {
  const testfmt::PackedMessage ours = To(20, "\x01INTL 1:340/20 2:250/10\rFor the board.\r");
  const testfmt::PackedMessage other = To(99, "\x01INTL 1:340/99 2:250/10\rFor 99.\r");
  const testfmt::PackedMessage another = To(98, "\x01INTL 1:340/98 2:250/10\rFor 98.\r");
  const testfmt::PackedMessage longOne = To(97, std::string(70000, 'x') + "\r");
  struct Case {
    const char* name;
    std::vector<testfmt::PackedMessage> messages;
    std::vector<testfmt::PackedMessage> kept;
  };
  const Case cases[] = {
      {"one among the board's", {ours, other, ours}, {other}},
      {"every message for others", {other, another}, {other, another}},
      {"several, the board's between them", {another, ours, other, ours, another}, {another, other, another}},
      {"one longer than a window", {ours, longOne, other}, {longOne, other}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string kept = KeptOf(testfmt::EncodePacket({Header(), c.messages}));
    EXPECT_TRUE(kept == testfmt::EncodePacket({Header(), c.kept})) << "not the messages as they came";
    testfmt::Packet parsed;
    EXPECT_EQ(testfmt::ParsePacket(kept, &parsed), "");
    EXPECT_EQ(parsed.messages.size(), c.kept.size());
  }
}

TEST(KeptPacket, WordsForWhomItWasKept) {
  const FidoAddress a{2, 999, 1, 0}, b{2, 999, 2, 0}, c{1, 1, 1, 3}, d{3, 3, 3, 0}, e{4, 4, 4, 0};
  struct Case {
    std::vector<FidoAddress> destinations;
    const char* words;
  };
  const Case cases[] = {
      {{a}, "mail for 2:999/1 (not this system)"},
      {{c}, "mail for 1:1/1.3 (not this system)"},
      {{a, a, a}, "3 messages for 2:999/1 (not this system)"},
      {{a, b, a}, "3 messages for 2:999/1 and 2:999/2 (not this system)"},
      {{b, a, c}, "3 messages for 2:999/2, 2:999/1 and 1:1/1.3 (not this system)"},
      {{a, b, c, d}, "4 messages for 4 other systems (2:999/1, 2:999/2, 1:1/1.3 and 1 more)"},
      {{a, b, c, d, e, a, e}, "7 messages for 5 other systems (2:999/1, 2:999/2, 1:1/1.3 and 2 more)"},
  };
  for (const Case& k : cases) EXPECT_EQ(KeptMailWords(k.destinations), k.words);
}

}  // namespace
}  // namespace pel
