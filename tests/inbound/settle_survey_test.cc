// Settling a stopped import's record: which
// checkpoint fields tell a posting from none, and the kept mail read again
// from the packet, as one packet or as release 1.2.0's stored messages.
#include "inbound/settle_survey.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "../support/formats.h"
#include "inbound/kept_packet.h"
#include "inbound/packet_commit.h"
#include "inbound/packet_fate.h"

namespace pel {
namespace {

// The directories a record names against those PELIDOR.CFG names now;
// "same" here is equal after the case is ignored, as a directory written
// another way is the same.
TEST(DirectoriesRefusal, EachDirectoryTheRecordNamesAndOnlyThose) {
  // The comparison handed to DirectoriesRefusal: equal once every byte is lowered. The cast to
  // unsigned char keeps bytes above 127 valid for tolower.
  const auto same = [](const std::string& a, const std::string& b) {
    std::string x = a, y = b;
    for (char& ch : x) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (char& ch : y) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return x == y;
  };
  // A packet's record is checked against INBOUND and BADDIR. A stored record (stored = true) is
  // checked only against MSGIN, which is matched to its inboundDir. Arguments outside that pair
  // are ignored, as the C:\ELSE cases show.
  ImportJournal packet;
  packet.inboundDir = "C:\\IN";
  packet.badDir = "C:\\BAD";
  ImportJournal stored = packet;
  stored.stored = true;
  stored.inboundDir = "C:\\MSGIN";
  const std::string head = "cannot settle PELIDOR.JNL, an import's record: it names ";
  const std::string tail =
      "; set it back until a run has settled the record; the record is kept, and nothing was changed";
  // When INBOUND and BADDIR both differ, only INBOUND is named in the refusal.
  struct Case {
    const char* name;
    const ImportJournal& r;
    std::string inbound, msgin, bad, refusal;
  } cases[] = {
      {"a packet's, the same directories", packet, "c:\\in", "C:\\ELSE", "c:\\bad", ""},
      {"a packet's, another INBOUND", packet, "C:\\IN2", "", "C:\\BAD2",
       head + "INBOUND \"C:\\IN\", while PELIDOR.CFG now names \"C:\\IN2\"" + tail},
      {"a packet's, another BADDIR", packet, "C:\\IN", "", "C:\\BAD2",
       head + "BADDIR \"C:\\BAD\", while PELIDOR.CFG now names \"C:\\BAD2\"" + tail},
      {"a stored message's: MSGIN, and BADDIR does not count", stored, "C:\\ELSE", "c:\\msgin", "C:\\BAD2", ""},
      {"a stored message's, another MSGIN", stored, "C:\\MSGIN", "", "C:\\BAD",
       head + "MSGIN \"C:\\MSGIN\", while PELIDOR.CFG now names \"\"" + tail},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DirectoriesRefusal(c.r, c.inbound, c.msgin, c.bad, same), c.refusal) << c.name;
  }
}

// Positions are 1-based over a 128-byte checkpoint. A change in 1-8, 75-81 or 82-88 marks a
// posting, while one in 89-95 or between the fields leaves it as before.
TEST(CheckpointAsBefore, TheFieldsAPostingWritesAndNoOthers) {
  const std::string before = std::string(128, ' ');
  struct Case {
    const char* name;
    size_t at;  // 1-based position changed
    bool asBefore;
  } cases[] = {
      {"the last message number (1-8)", 1, false},
      {"its last byte", 8, false},
      {"the next free record (75-81)", 75, false},
      {"the end record (82-88)", 88, false},
      {"the most active messages (89-95)", 89, true},
      {"between them", 40, true},
  };
  for (const Case& c : cases) {
    std::string now = before;
    // Turns the 1-based position into an index.
    now[c.at - 1] = '7';
    EXPECT_EQ(CheckpointAsBefore(now, before), c.asBefore) << c.name;
  }
  EXPECT_TRUE(CheckpointAsBefore(before, before));
}

// The first and third messages carry INTL lines to 2:999 systems, while the second is for the
// board at 1:234/56.
TEST(SurveyKeptMail, OnePacketOrOneStoredMessageEachAndBytesOnlyWhenMissing) {
  testfmt::Packet packet;
  packet.header.origZone = packet.header.destZone = 1;
  packet.header.origNet = 250;
  packet.header.origNode = 1;
  packet.header.destNet = 234;
  packet.header.destNode = 56;
  for (const char* body : {"\x01INTL 2:999/1 1:250/1\rOne\r", "For the board\r", "\x01INTL 2:999/2 1:250/1\rTwo\r"}) {
    testfmt::PackedMessage m;
    m.origNet = 250;
    m.origNode = 1;
    m.destNet = 234;
    m.destNode = 56;
    m.dateTime = std::string("05 Jan 24  14:05:09") + '\0';
    m.from = "Ann";
    m.to = "Bob";
    m.subject = "Hi";
    m.body = body;
    packet.messages.push_back(m);
  }
  std::vector<FidoAddress> board(1);
  ParseAddress("1:234/56", board[0]);
  const InboundPacket p = ReadInboundBytes(
      testfmt::EncodePacket(packet), [&](const InboundMessage& m) { return ForOtherSystem(m, board, 1); });
  ASSERT_EQ(p.messages.size(), 3u);
  // The kept packet is the original header followed by only the first and third messages' bytes.
  const std::string keptPacket = KeptPacketBytes(p.headerBytes, {p.messages[0].bytes, p.messages[2].bytes});
  struct Case {
    const char* name;
    bool asMessages, missing;
    std::vector<std::string> bytes, destinations;
  } cases[] = {
      {"a packet, in BADDIR already", false, false, {}, {"2 messages for 2:999/1 and 2:999/2 (not this system)"}},
      {"a packet, missing", false, true, {keptPacket}, {"2 messages for 2:999/1 and 2:999/2 (not this system)"}},
      {"stored messages, in BADDIR already", true, false, {},
       {"mail for 2:999/1 (not this system)", "mail for 2:999/2 (not this system)"}},
      {"stored messages, missing", true, true,
       {KeptStoredMessageOf(p.messages[0].message, 1), KeptStoredMessageOf(p.messages[2].message, 1)},
       {"mail for 2:999/1 (not this system)", "mail for 2:999/2 (not this system)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh survey for each case, with only keptMissing set. Kept bytes are filled only when the
    // kept mail is missing. asMessages chooses between one packet with a single destination line
    // and one stored message with one line per message.
    ImportSettlingSurvey found;
    found.keptMissing = c.missing;
    SurveyKeptMail(p, c.asMessages, 1, found);
    EXPECT_EQ(found.keptBytes, c.bytes);
    EXPECT_EQ(found.keptDestinations, c.destinations);
  }
}

}  // namespace
}  // namespace pel
