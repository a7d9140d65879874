// A stored message of MSGIN: its size, how it is read from a file (the
// text may end with the file), and
// what the import does with it (passed over, left as unusable, posted),
// with its two ends as the header and kludges give them.
#include "inbound/stored.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/formats.h"
#include "../support/scratch.h"

namespace pel {
namespace {

// The system's own addresses as JudgeStored sees them; the second is a point, so mail routed by
// INTL and TOPT to 2:5020/9.1 counts as this system's.
std::vector<FidoAddress> Board() {
  std::vector<FidoAddress> board(2);
  ParseAddress("1:234/56", board[0]);
  ParseAddress("2:5020/9.1", board[1]);
  return board;
}

// A message as read: from 1:250/1 to 1:234/56, with `attribute`.
StoredRead Read(int attribute, const std::string& body = "Hi\r") {
  // Points stay 0 unless a case sets them, so only the kludges or the case's own header points add
  // one.
  StoredRead s;
  s.attribute = attribute;
  s.destZone = 1;
  s.origZone = 1;
  s.message.destNet = 234;
  s.message.destNode = 56;
  s.message.origNet = 250;
  s.message.origNode = 1;
  s.message.body = body;
  return s;
}

TEST(JudgeStored, EachFateWithItsWords) {
  struct Case {
    const char* name;
    StoredRead read;
    StoredFate::Kind kind;
    std::string done, would;
    FidoAddress destination, origin;  // for kPost
  };
  // Gone is set together with an unusable reason: the expected words show that the
  // changed-while-read check is judged before the damage.
  StoredRead gone = Read(0);
  gone.gone = true;
  gone.unusable = "it is damaged: 10 bytes";
  StoredRead damaged = Read(kAttrLocal);
  damaged.unusable = "it is damaged: 10 bytes";
  StoredRead zoneless = Read(0);
  // Zone 0 in both ends of the header: the main zone passed to JudgeStored (1) stands in, giving
  // 1:234/56 and 1:250/1.
  zoneless.destZone = zoneless.origZone = 0;
  StoredRead headerPoints = Read(0);
  headerPoints.destPoint = 4;
  headerPoints.origPoint = 2;
  // INTL names the AKA's node and TOPT 1 adds the point, giving 2:5020/9.1. There is no FMPT, so
  // the origin keeps the header's point 0.
  StoredRead toTheAka = Read(0, "\x01INTL 2:5020/9 1:250/1\r\x01TOPT 1\rHi\r");
  // done is empty except for the unusable case, which is reported on every run. would is the text
  // for a run that only reports. Addresses are compared only for kPost.
  const std::vector<Case> cases = {
      {"gone outranks its damage", gone, StoredFate::kPassOver, "",
       "would leave 5.msg in MSGIN: it changed while it was read", {}, {}},
      {"damaged, said on each run, outranks Local", damaged, StoredFate::kUnusable,
       "left 5.msg in MSGIN: it is damaged: 10 bytes", "would leave 5.msg in MSGIN: it is damaged: 10 bytes", {}, {}},
      {"Local outranks Received", Read(kAttrLocal | kAttrReceived), StoredFate::kPassOver, "",
       "would skip 5.msg in MSGIN: it is Local, mail sent from here", {}, {}},
      {"Received", Read(kAttrReceived | 0x0001), StoredFate::kPassOver, "",
       "would skip 5.msg in MSGIN: it is marked Received", {}, {}},
      {"for the board", Read(0x0001), StoredFate::kPost, "", "", {1, 234, 56, 0}, {1, 250, 1, 0}},
      {"zone 0 in the header is the main zone's", zoneless, StoredFate::kPost, "", "", {1, 234, 56, 0},
       {1, 250, 1, 0}},
      {"another node", Read(0, "\x01INTL 1:234/99 1:250/1\rHi\r"), StoredFate::kPassOver, "",
       "would leave 5.msg in MSGIN: mail for 1:234/99, not this system", {}, {}},
      {"a point of the board's node is another system", Read(0, "\x01TOPT 3\rHi\r"), StoredFate::kPassOver, "",
       "would leave 5.msg in MSGIN: mail for 1:234/56.3, not this system", {}, {}},
      {"the header's points when no kludge names one", headerPoints, StoredFate::kPassOver, "",
       "would leave 5.msg in MSGIN: mail for 1:234/56.4, not this system", {}, {}},
      {"INTL and TOPT to the AKA's point; FMPT for the origin",
       Read(0, "\x01INTL 2:5020/9 3:250/1\r\x01TOPT 1\r\x01" "FMPT 7\rHi\r"), StoredFate::kPost, "", "",
       {2, 5020, 9, 1}, {3, 250, 1, 7}},
      {"INTL without FMPT: the header's origin point", toTheAka, StoredFate::kPost, "", "", {2, 5020, 9, 1},
       {1, 250, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case is judged as file 5.msg against the same board, with main zone 1.
    const StoredFate f = JudgeStored("5.msg", c.read, Board(), 1);
    EXPECT_EQ(f.kind, c.kind);
    EXPECT_EQ(f.said.done, c.done);
    EXPECT_EQ(f.said.would, c.would);
    if (c.kind == StoredFate::kPost) {
      EXPECT_EQ(AddressText(f.destination), AddressText(c.destination));
      EXPECT_EQ(AddressText(f.origin), AddressText(c.origin));
    }
  }
}

// The edges on both sides: 189 is one byte short of the 190-byte header, and 16 << 20 = 16777216
// is still read while 16777217 is refused.
TEST(StoredSizeFault, TheHeaderAtLeastAndNoMoreThan16MiB) {
  struct Case {
    uint64_t size;
    std::string fault;
  } cases[] = {
      {0, "it is damaged: 0 bytes, shorter than the 190-byte header of a stored message"},
      {189, "it is damaged: 189 bytes, shorter than the 190-byte header of a stored message"},
      {190, ""},
      {uint64_t{16} << 20, ""},
      {(uint64_t{16} << 20) + 1, "it is damaged: 16777217 bytes, more than the 16 MiB an import reads in one message"},
  };
  for (const Case& c : cases) EXPECT_EQ(StoredSizeFault(c.size), c.fault) << c.size;
}

// The date text gets its byte 0 appended explicitly, because a string literal's terminator would
// not enter the std::string.
testfmt::StoredMessage Tossed(uint16_t attribute) {
  testfmt::StoredMessage m;
  m.from = "Ann Other";
  m.to = "Sysop";
  m.subject = "Hi";
  m.dateTime = std::string("05 Jan 24  14:05:09") + '\0';
  m.destZone = 2;
  m.destNet = 5020;
  m.destNode = 9;
  m.destPoint = 1;
  m.origZone = 1;
  m.origNet = 250;
  m.origNode = 1;
  m.attribute = attribute;
  m.body = "Hello\r";
  return m;
}

TEST(ReadStored, FieldsOfAWantedMessageOnlyAndWhereItIsDamaged) {
  ScratchDir dir;
  // Attribute 0x0001 makes the message one that is wanted, so its fields are read; the cases below
  // are cuts of these bytes.
  const std::string whole = testfmt::EncodeStoredMessage(Tossed(0x0001));
  struct Case {
    const char* name;
    std::string bytes;
    std::string unusable;
    bool fieldsRead;
    std::string body;
  } cases[] = {
      {"whole", whole, "", true, "Hello\r"},
      {"the text runs to the end of the file without its byte 0", whole.substr(0, whole.size() - 1), "", true,
       "Hello\r"},
      {"Local: the header only", testfmt::EncodeStoredMessage(Tossed(kAttrLocal)), "", false, ""},
      {"shorter than its header", whole.substr(0, 100),
       "it is damaged: 100 bytes, shorter than the 190-byte header of a stored message", false, ""},
      {"the header alone: a message without text", whole.substr(0, 190), "", true, ""},
  };
  // Every case overwrites the same 7.msg, so the case before it leaves nothing behind.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.path + "/7.msg";
    ASSERT_TRUE(WriteTestFile(path, c.bytes));
    const StoredRead s = ReadStored(path);
    EXPECT_FALSE(s.gone);
    EXPECT_EQ(s.unusable, c.unusable);
    // The identity size is the file's byte count even when the file is damaged or only its header
    // is read.
    EXPECT_EQ(s.identity.size, c.bytes.size());
    // A 100-byte file holds no full 190-byte header to compare, so the header check is skipped for
    // that case alone.
    if (c.unusable.rfind("it is damaged: 100", 0) != 0) {
      EXPECT_EQ(s.header, c.bytes.substr(0, 190));
    }
    // A Local message is read only as far as its header, so its names and text stay empty.
    EXPECT_EQ(s.message.fromName, c.fieldsRead ? "Ann Other" : "");
    EXPECT_EQ(s.message.body, c.body);
    if (c.fieldsRead) {
      EXPECT_EQ(s.destZone, 2);
      EXPECT_EQ(s.destPoint, 1);
      EXPECT_EQ(s.message.packetDestZone, 2);
      EXPECT_EQ(s.message.attribute, 0x0001);
    }
  }
  // A path with no file behind it reads as gone.
  EXPECT_TRUE(ReadStored(dir.path + "/8.msg").gone);
}

TEST(ListMsgin, ByNumberAndOnlyATossersNames) {
  ScratchDir dir;
  // Neither a letter in the number (a7.msg) nor an extra suffix (.bak) fits a tosser's name. An
  // upper-case .MSG is still taken.
  for (const char* name : {"12.MSG", "3.msg", "1.msg", "a7.msg", "4.msg.bak", "100.msg", "20.msg"}) {
    ASSERT_TRUE(WriteTestFile(dir.path + "/" + name, "x"));
  }
  std::vector<std::string> names;
  // Each entry is shown as its name and parsed number, so the check covers both.
  for (const StoredEntry& e : ListMsgin(dir.path)) names.push_back(e.name + "=" + std::to_string(e.number));
  // The order is by number: 100.msg sorts after 20.msg, where a text sort would put it before
  // 12.MSG.
  EXPECT_EQ(names, (std::vector<std::string>{"3.msg=3", "12.MSG=12", "20.msg=20", "100.msg=100"}));
}

}  // namespace
}  // namespace pel
