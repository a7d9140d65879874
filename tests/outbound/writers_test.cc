#include "outbound/writers.h"

#include "../support/in_words.h"
#include "../support/scratch.h"
#include "message_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "fido/address.h"
#include "config/config.h"
#include "config/settings.h"
#include "console/screen.h"
#include "msgbase/records.h"
#include "outbound/assembly.h"
#include "outbound/numbering.h"
#include "text/failure.h"

namespace pel {
namespace {

// A 16-bit little-endian word, two's complement.
std::string W(int v) {
  unsigned u = static_cast<unsigned>(v) & 0xFFFFu;
  return std::string{static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
}

// A text field of a stored message: at most width - 1 bytes, then bytes 0.
std::string Z(const std::string& text, size_t width) {
  std::string f = text.substr(0, width - 1);
  f.resize(width, '\0');
  return f;
}

std::string Zero(size_t n) { return std::string(n, '\0'); }

// The message most writer tests write.
Outgoing Message(const char* origin = "1:234/56.7", const char* destination = "2:5020/1.3") {
  return WriterMessage(origin, destination, "Re: Hello There" + std::string(10, ' '),
                       "\x01MSGID: 1:234/56.7 2962E9A8\rHello\r---Pelidor 1.01 \r\n");
}

// ---------------------------------------------------------------------------
// Stored message

TEST(BuildStoredMessage, BytesOfTheWholeFile) {
  Outgoing m = Message();
  const std::string expected =
      Z("John Smith", 36) + Z("Bob Jones", 36) + Z("Re: Hello There" + std::string(10, ' '), 72) +
      std::string("07 Mar 92  14:05:09\0", 20) +
      W(0) + W(1) + W(56) + W(0) + W(234) + W(5020) + W(2) + W(1) + W(3) + W(7) + W(0) +
      W(257) + W(0) + m.body + Zero(1);
  const std::string got = BuildStoredMessage(m, 257);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(got.size(), 191 + m.body.size());
}

// The private bit from the message, kill/sent from KILLSENT (on only for
// the number 1), local always.
TEST(StoredAttributeWord, PrivateKillSentAndLocal) {
  struct Case {
    int attribute;
    const char* killSentLine;  // as PELIDOR.CFG holds it
    int word;
    const char* bytes;
  };
  const Case cases[] = {
      {0, "KILLSENT 0", 256, "\x00\x01"}, {1, "KILLSENT 0", 257, "\x01\x01"},
      {0, "KILLSENT 1", 384, "\x80\x01"}, {1, "KILLSENT 1", 385, "\x81\x01"},
      {1, "KILLSENT 2", 257, "\x01\x01"}, {0, "KILLSENT -1", 256, "\x00\x01"},
      {1, "KILLSENT", 385, "\x81\x01"},   {1, "", 257, "\x01\x01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "attribute " << c.attribute << " '" << c.killSentLine
                                    << "'");
    bool killSent = ReadSettings(ParseConfigText(std::string(c.killSentLine) + "\r\n")).killSent;
    int word = StoredAttributeWord(c.attribute, killSent);
    EXPECT_EQ(word, c.word);
    Outgoing m = Message();
    m.attribute = c.attribute;
    EXPECT_EQ(BuildStoredMessage(m, word).substr(186, 2), std::string(c.bytes, 2));
  }
}

// Each text field holds at most 35, 35 and 71 bytes and at least one byte 0.
TEST(BuildStoredMessage, TextFieldsCutAndZeroFilled) {
  struct Case {
    const char* name;
    std::string from, to, subject;
  };
  const Case cases[] = {
      {"31-character sender", std::string(31, 'F'), "B", std::string(25, 'S')},
      {"35 characters fit exactly", std::string(35, 'F'), std::string(35, 'T'), std::string(71, 'S')},
      {"a 40-character SYSOP name is cut to 35", std::string(40, 'F'), std::string(36, 'T'),
       std::string(72, 'S')},
      {"empty names", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outgoing m = Message();
    m.fromName = c.from;
    m.toName = c.to;
    m.subject = c.subject;
    const std::string got = BuildStoredMessage(m, 256);
    EXPECT_EQ(got.substr(0, 36), Z(c.from, 36));
    EXPECT_EQ(got.substr(36, 36), Z(c.to, 36));
    EXPECT_EQ(got.substr(72, 72), Z(c.subject, 72));
    EXPECT_EQ(got.substr(144, 20), std::string("07 Mar 92  14:05:09\0", 20));
    EXPECT_EQ(got.size(), 191 + m.body.size());
  }
  Outgoing m = Message();
  m.fromName = std::string(31, 'F');
  EXPECT_EQ(BuildStoredMessage(m, 256).substr(31, 5), Zero(5));
  EXPECT_EQ(BuildStoredMessage(m, 256).substr(72 + 25, 47), Zero(47));
}

// A byte 0 inside a name, the subject or the body is written as a blank; the
// fields' own terminators stay byte 0.
TEST(BuildStoredMessage, ByteZeroInsideFieldsBecomesABlank) {
  Outgoing m = Message();
  m.fromName = std::string("Jo\0hn", 5);
  m.toName = std::string("\0Bob", 4);
  m.subject = std::string("Hi\0", 3);
  m.body = std::string("a\0b\r", 4) + std::string(128, '\0') + "\r";
  const std::string got = BuildStoredMessage(m, 256);
  EXPECT_EQ(got.substr(0, 36), Z("Jo hn", 36));
  EXPECT_EQ(got.substr(36, 36), Z(" Bob", 36));
  EXPECT_EQ(got.substr(72, 72), Z("Hi ", 72));
  EXPECT_EQ(got.substr(190), "a b\r" + std::string(128, ' ') + "\r" + Zero(1));
}

TEST(BuildStoredMessage, AddressWordsAreTwosComplement) {
  const std::string got = BuildStoredMessage(Message("-1:2/3", "-2:32767/0"), 256);
  EXPECT_EQ(got.substr(164, 26),
            W(0) + W(0) + W(3) + W(0) + W(2) + W(32767) + W(-2) + W(-1) + W(0) + W(0) + W(0) +
                W(256) + W(0));
}

// ---------------------------------------------------------------------------
// Packet header and packed message

TEST(BuildPacketHeader, BytesOfTheHeader) {
  const std::string expected = W(56) + W(1) + W(1992) + W(2) + W(7) + W(14) + W(5) + W(9) + W(0) +
                               W(2) + W(234) + W(5020) + "\xD2" + Zero(1) + Zero(8) + W(1) +
                               W(2) + Zero(20);
  const std::string got = BuildPacketHeader(Message());
  EXPECT_EQ(got, expected);
  EXPECT_EQ(got.size(), 58u);
}

TEST(BuildPacketHeader, DateWords) {
  struct Case {
    const char *date, *time;
    int year, month, day, hour, minute, second;
  };
  const Case cases[] = {
      {"01-05-92", "00:00:00", 1992, 0, 5, 0, 0, 0},
      {"12-31-92", "23:59:59", 1992, 11, 31, 23, 59, 59},
      {"06-15-70", "01:02:03", 1970, 5, 15, 1, 2, 3},
      {"06-15-99", "01:02:03", 1999, 5, 15, 1, 2, 3},
      {"06-15-00", "01:02:03", 2000, 5, 15, 1, 2, 3},
      {"06-15-05", "01:02:03", 2005, 5, 15, 1, 2, 3},
      {"06-15-69", "01:02:03", 2069, 5, 15, 1, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    Outgoing m = Message();
    HeaderRecord h;
    h.MsgDate = c.date;
    h.MsgTime = c.time;
    DateFieldsStep(m, h);
    const std::string got = BuildPacketHeader(m);
    EXPECT_EQ(got.substr(4, 12),
              W(c.year) + W(c.month) + W(c.day) + W(c.hour) + W(c.minute) + W(c.second));
  }
}

TEST(BuildPackedMessage, BytesOfThePackedMessage) {
  Outgoing m = Message();
  m.attribute = 1;
  const std::string expected = W(2) + W(56) + W(1) + W(234) + W(5020) + W(1) + W(0) +
                               std::string("07 Mar 92  14:05:09\0", 20) + "Bob Jones" + Zero(1) +
                               "John Smith" + Zero(1) + m.subject + Zero(1) + m.body + Zero(1);
  const std::string got = BuildPackedMessage(m);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(got.size(), 34 + (9 + 1) + (10 + 1) + (25 + 1) + (m.body.size() + 1));

  // Not private: 00 00; never the local or kill/sent bits.
  m.attribute = 0;
  EXPECT_EQ(BuildPackedMessage(m).substr(10, 2), Zero(2));
}

// The names are cut to 35 bytes and the subject to 71, as in a stored
// message; a byte 0 inside them or the body is written as a blank.
TEST(BuildPackedMessage, NamesAndSubjectCutAndByteZeroAsBlank) {
  struct Case {
    const char* name;
    std::string to, from, subject, body;
    std::string fields;  // from offset 34 to the end
  };
  const Case cases[] = {
      {"names and subject over the limits", std::string(50, 'T'), std::string(36, 'F'),
       std::string(80, 'S'), "x",
       std::string(35, 'T') + Zero(1) + std::string(35, 'F') + Zero(1) + std::string(71, 'S') +
           Zero(1) + "x" + Zero(1)},
      {"exactly at the limits", std::string(35, 'T'), std::string(35, 'F'), std::string(71, 'S'),
       "",
       std::string(35, 'T') + Zero(1) + std::string(35, 'F') + Zero(1) + std::string(71, 'S') +
           Zero(1) + Zero(1)},
      {"byte 0 inside, empty subject", "Bob", std::string("A\0B", 3), "", std::string("x\0y", 3),
       "Bob" + Zero(1) + "A B" + Zero(1) + Zero(1) + "x y" + Zero(1)},
      {"a byte 0 past the cut is gone with it", std::string(35, 'T') + std::string(1, '\0'), "F",
       "S", "b", std::string(35, 'T') + Zero(1) + "F" + Zero(1) + "S" + Zero(1) + "b" + Zero(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outgoing m = Message();
    m.toName = c.to;
    m.fromName = c.from;
    m.subject = c.subject;
    m.body = c.body;
    EXPECT_EQ(BuildPackedMessage(m).substr(34), c.fields);
  }
}

// ---------------------------------------------------------------------------
// Outbound names

struct NamesCase {
  const char* name;
  int ownZone;
  const char* origin;
  const char* destination;
  const char* flavor;
  const char* zoneText;
  bool otherZone;
  bool pointDirectory;
  const char* nodeText;
  const char* baseName;
  const char* busyFlag;
  const char* packet;
};

// The names as the mailer builds them, in lower case whatever the case of
// FLAVOR; where they lie is told by otherZone and pointDirectory.
TEST(MakeOutboundNames, BinkleyNames) {
  const NamesCase cases[] = {
      {"own zone", 1, "1:100/1", "1:234/567", "OUT", "001", false, false, "00ea0237", "00ea0237",
       "00ea0237.bsy", "00ea0237.out"},
      {"other zone", 1, "1:100/1", "2:234/567", "OUT", "002", true, false, "00ea0237", "00ea0237",
       "00ea0237.bsy", "00ea0237.out"},
      {"zone 255", 1, "1:100/1", "255:1/2", "CUT", "0ff", true, false, "00010002", "00010002",
       "00010002.bsy", "00010002.cut"},
      {"zone 4096 has four digits", 1, "1:100/1", "4096:234/567", "OUT", "1000", true, false,
       "00ea0237", "00ea0237", "00ea0237.bsy", "00ea0237.out"},
      {"own zone other than 1", 2, "2:100/1", "2:5020/1", "OUT", "002", false, false, "139c0001",
       "139c0001", "139c0001.bsy", "139c0001.out"},
      {"point of the own node", 1, "1:234/567", "1:234/567.3", "OUT", "001", false, true,
       "00ea0237", "00000003", "00000003.bsy", "00000003.out"},
      {"point 300 of the own node", 1, "1:234/567.9", "1:234/567.300", "HUT", "001", false, true,
       "00ea0237", "0000012c", "0000012c.bsy", "0000012c.hut"},
      {"point of the own net/node in another zone", 1, "1:234/567", "2:234/567.3", "OUT", "002",
       true, true, "00ea0237", "00000003", "00000003.bsy", "00000003.out"},
      {"point of another node", 1, "1:234/100", "1:234/567.3", "OUT", "001", false, false,
       "00ea0237", "00ea0237", "00ea0237.bsy", "00ea0237.out"},
      {"own node without a point", 1, "1:234/567", "1:234/567", "OUT", "001", false, false,
       "00ea0237", "00ea0237", "00ea0237.bsy", "00ea0237.out"},
      {"net and node from 4096 up", 1, "1:1/1", "1:5020/4096", "OUT", "001", false, false,
       "139c1000", "139c1000", "139c1000.bsy", "139c1000.out"},
      {"flavor in lower case", 1, "1:100/1", "1:234/567", "out", "001", false, false, "00ea0237",
       "00ea0237", "00ea0237.bsy", "00ea0237.out"},
      {"flavor in mixed case", 1, "1:100/1", "1:234/567", "Hut", "001", false, false, "00ea0237",
       "00ea0237", "00ea0237.bsy", "00ea0237.hut"},
      {"empty flavor", 1, "1:100/1", "1:234/567", "", "001", false, false, "00ea0237", "00ea0237",
       "00ea0237.bsy", "00ea0237."},
  };
  for (const NamesCase& c : cases) {
    SCOPED_TRACE(c.name);
    OutboundNames n =
        MakeOutboundNames(Message(c.origin, c.destination), static_cast<int16_t>(c.ownZone),
                          ParseFlavor(c.flavor));
    EXPECT_EQ(n.zoneText, c.zoneText);
    EXPECT_EQ(n.otherZone, c.otherZone);
    EXPECT_EQ(n.pointDirectory, c.pointDirectory);
    EXPECT_EQ(n.nodeText, c.nodeText);
    EXPECT_EQ(n.baseName, c.baseName);
    EXPECT_EQ(n.busyFlag, c.busyFlag);
    EXPECT_EQ(n.packet, c.packet);
  }
}

// ---------------------------------------------------------------------------
// Numbering

TEST(HighestMessageName, LargestNumericValue) {
  struct Case {
    std::vector<std::string> names;
    const char* highest;
  };
  const Case cases[] = {
      {{}, ""},
      {{"1.MSG", "9.MSG", "12.MSG"}, "12"},
      {{"12.MSG", "9.MSG", "1.MSG"}, "12"},
      {{"9.MSG", "12.MSG", "100.MSG", "99.MSG"}, "100"},
      {{"0007.MSG", "README.MSG"}, "0007"},
      {{"README.MSG", "0007.MSG"}, "0007"},
      {{"README.MSG"}, "README"},
      {{"7.MSG", "0007.MSG"}, "7"},
      {{"0007.MSG", "7.MSG"}, "0007"},
      {{"-5.MSG"}, ""},
      {{"-5.MSG", "-2.MSG"}, ""},
      {{"3.MSG", "-5.MSG"}, "3"},
      {{"7.msg", "5.MSG"}, "7"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& n : c.names) shown += n + " ";
    EXPECT_EQ(HighestMessageName(c.names), c.highest) << shown;
  }
}

// Only plain decimal digits count: a name such as 1e9.msg or README.msg
// must not lift numbering past its end.
TEST(IsStoredMessageName, DigitsAndTheExtensionInAnyLetterCase) {
  for (const char* yes : {"1.MSG", "7.msg", "32767.Msg", "0005.msg", "99999.msg"}) {
    EXPECT_TRUE(IsStoredMessageName(yes)) << yes;
  }
  for (const char* no : {"1.MSGS", "1.TXT", "MSG", "1MSG", "", "1.MS", "README.Msg", ".MSG",
                         "1e9.msg", "-5.msg", "1 .msg", "&H10.msg", "1.5.msg"}) {
    EXPECT_FALSE(IsStoredMessageName(no)) << no;
  }
}

// The view of the netmail directory: numbers of .MSG files in any letter
// case, kept current when files are added.
TEST(MessageNumbers, HighestNumberInADirectory) {
  ScratchDir scratch;
  const std::string dir = scratch.path;
  ASSERT_FALSE(dir.empty());
  auto touch = [&](const std::string& name) { ASSERT_TRUE(WriteTestFile(dir + "/" + name, "")); };
  MessageNumbers numbers;
  RefreshNumbers(numbers, dir);
  EXPECT_EQ(HighestNumber(numbers), 0);

  for (const char* n : {"1.MSG", "9.MSG", "12.msg", "0007.MSG", "README.MSG", "50.TXT"}) touch(n);
  RefreshNumbers(numbers, dir);
  EXPECT_EQ(HighestNumber(numbers), 12);
  EXPECT_TRUE(NameTaken(numbers, "12.MSG"));
  EXPECT_TRUE(NameTaken(numbers, "readme.msg"));
  EXPECT_FALSE(NameTaken(numbers, "13.MSG"));

  touch("13.MSG");
  RefreshNumbers(numbers, dir);
  EXPECT_EQ(HighestNumber(numbers), 13);
  EXPECT_TRUE(NameTaken(numbers, "13.msg"));

  std::filesystem::remove(dir + "/13.MSG");
  std::filesystem::remove(dir + "/12.msg");
  RefreshNumbers(numbers, dir);
  EXPECT_EQ(HighestNumber(numbers), 9);
  CloseNumbers(numbers);
}

// ---------------------------------------------------------------------------
// Writing a stored message

void Touch(const std::string& path) { ASSERT_TRUE(WriteTestFile(path, "")) << path; }

std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error))
    names.insert(entry.path().filename().string());
  return names;
}

std::string Contents(const std::string& path) { return ReadTestFile(path); }

// The stored-message writer's steps as the run drives them: the bytes
// first, then numbers until one is free, then the group written. Returns
// the name as shown.
std::string WriteStored(const Settings& settings, const Outgoing& m, WriterHold& hold) {
  StoredDraft draft = BeginStoredMessage(settings, m, hold);
  for (;;) {
    int number = NextStoredNumber(hold, draft);
    if (PublishStoredMessage(hold, draft, number)) {
      WriteStagedOutputs(hold);
      ClearGroup(hold, Overlay{});
      return StoredName(number);
    }
  }
}

// One above the highest number present, never 1.msg, the name in lower case
// and shown in upper case; nothing else is left in the directory.
TEST(WriteStoredMessage, NumberedOneAboveTheHighest) {
  struct Case {
    const char* name;
    std::vector<std::string> present;
    const char* created;
    const char* shown;
  };
  const Case cases[] = {
      {"empty directory", {}, "2.msg", "2.MSG"},
      {"only 1.msg", {"1.msg"}, "2.msg", "2.MSG"},
      {"only names that are no numbers", {"README.MSG"}, "2.msg", "2.MSG"},
      {"numeric, not alphabetic, maximum", {"1.MSG", "9.MSG", "12.MSG"}, "13.msg", "13.MSG"},
      {"leading zeros and a name that is no number", {"0007.MSG", "README.MSG"}, "8.msg",
       "8.MSG"},
      {"extension in any letter case; other files pass", {"5.msg", "6.Msg", "40.TXT"}, "7.msg",
       "7.MSG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    for (const std::string& n : c.present) Touch(dir.path + "/" + n);
    Settings settings;
    settings.netmailDir = dir.path;
    settings.killSent = true;
    Outgoing m = Message();
    m.attribute = 1;
    WriterHold hold;

    EXPECT_EQ(WriteStored(settings, m, hold), c.shown);
    CloseWriterHold(hold);

    std::set<std::string> expected(c.present.begin(), c.present.end());
    expected.insert(c.created);
    EXPECT_EQ(Names(dir.path), expected);
    EXPECT_EQ(Contents(dir.path + "/" + c.created), BuildStoredMessage(m, 385));
  }
}

// NETMAIL is looked up with DOS separators in any letter case; a directory
// that is not there is reported and never created.
TEST(WriteStoredMessage, TheNetmailDirectory) {
  struct Case {
    const char* name;
    const char* setting;      // below the scratch directory
    bool makeDirectory;       // "netmail" exists as a directory ...
    bool makeFile;            // ... or as a file
    const char* created;      // below the scratch directory; "" when it fails
    const char* what;         // the failure's words after the setting
  };
  const Case cases[] = {
      {"DOS separators, another letter case, trailing separator", "\\NETMAIL\\", true, false,
       "netmail/2.msg", ""},
      {"missing", "/netmail", false, false, "", ": directory not found"},
      {"a file of that name", "/netmail", false, true, "", ": not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    if (c.makeDirectory) {
      ASSERT_TRUE(std::filesystem::create_directory(dir.path + "/netmail"));
    }
    if (c.makeFile) Touch(dir.path + "/netmail");
    const std::set<std::string> before = Names(dir.path);
    Settings settings;
    settings.netmailDir = dir.path + c.setting;
    WriterHold hold;
    const Outgoing m = Message();
    if (*c.created != '\0') {
      EXPECT_EQ(WriteStored(settings, m, hold), "2.MSG");
      EXPECT_EQ(Contents(dir.path + "/" + c.created), BuildStoredMessage(m, 256));
    } else {
      try {
        WriteStored(settings, m, hold);
        ADD_FAILURE() << "the message was written";
      } catch (const Failure& f) {
        EXPECT_EQ(f.code, kPathNotFound);
        EXPECT_EQ(f.what, InWords(dir.path + "/netmail") + c.what);
      }
      EXPECT_EQ(Names(dir.path), before);
      EXPECT_FALSE(OutputOpen(hold.output));
    }
    CloseWriterHold(hold);
  }
}

// A group looks at the netmail directory once, with its first stored
// message, and numbers the rest from there. A name another program takes
// after that look is met when the group is written: the message takes the
// next free number (its own group's numbers skipped), says so, and nothing
// of the other program's is touched. The next group looks again.
TEST(WriteStoredMessage, AGroupLooksOnceAndANameTakenMeanwhileGivesTheNextFree) {
  ScratchDir dir;
  Settings settings;
  settings.netmailDir = dir.path;
  WriterHold hold;
  auto stage = [&](const Outgoing& m) {
    StoredDraft draft = BeginStoredMessage(settings, m, hold);
    for (;;) {
      const int number = NextStoredNumber(hold, draft);
      if (PublishStoredMessage(hold, draft, number)) return number;
    }
  };
  Outgoing first = Message(), second = Message();
  first.subject = "first";
  second.subject = "second";
  EXPECT_EQ(stage(first), 2);
  Touch(dir.path + "/3.msg");  // after the group's look: not seen while it is planned
  EXPECT_EQ(stage(second), 3);
  Touch(dir.path + "/2.msg");  // taken before the group is written
  const std::vector<std::string> lines = WriteStagedOutputs(hold);
  ClearGroup(hold, Overlay{});
  // 2 and 3 taken, 3 also the group's own: the first message is 4.msg; the
  // second finds 3 taken, 4 now its group's, and is 5.msg.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "* Pelidor found 2.MSG taken when it was written; the message is 4.MSG",
                       "* Pelidor found 3.MSG taken when it was written; the message is 5.MSG"}));
  EXPECT_EQ(Names(dir.path), (std::set<std::string>{"2.msg", "3.msg", "4.msg", "5.msg"}));
  EXPECT_EQ(Contents(dir.path + "/2.msg"), "");
  EXPECT_EQ(Contents(dir.path + "/3.msg"), "");
  EXPECT_EQ(Contents(dir.path + "/4.msg"), BuildStoredMessage(first, 256));
  EXPECT_EQ(Contents(dir.path + "/5.msg"), BuildStoredMessage(second, 256));

  // The next group sees what was taken before its first message.
  Touch(dir.path + "/9.msg");
  EXPECT_EQ(stage(Message()), 10);
  ClearGroup(hold, Overlay{});
  CloseWriterHold(hold);
}

}  // namespace
}  // namespace pel
