/*
 * Checks the writers byte for byte: the stored message file, its attribute word, the packet
 * header, the packed message, outbound path names and message numbering. Most tests build a
 * message with the helper Message, which runs DateFieldsStep and ParseAddress the way assembly
 * does. The helper's body already holds a MSGID and tear line, so KludgeStep is not involved. The
 * numbering test works on a real temporary directory through RefreshNumbers, HighestNumber,
 * NameTaken and CloseNumbers.
 */
#include "netmail/writers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "address/fido_address.h"
#include "netmail/assembly.h"
#include "netmail/numbering.h"

namespace pel {
namespace {

// A 16-bit little-endian word, two's complement.
std::string W(int v) {
  // For example, W(-1) gives bytes FF FF and W(257) gives 01 01.
  unsigned u = static_cast<unsigned>(v) & 0xFFFFu;
  return std::string{static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
}

// A text field of a stored message: at most width - 1 bytes, then bytes 0.
std::string Z(const std::string& text, size_t width) {
  // For example, a 40-byte text in a 36-byte field keeps 35 bytes and one byte 0. "Bob" keeps
  // three bytes and 33 byte-0s.
  std::string f = text.substr(0, width - 1);
  f.resize(width, '\0');
  return f;
}

std::string Zero(size_t n) { return std::string(n, '\0'); }

// The defaults give an origin and a destination in different zones, each with a point, so every
// address word is distinct.
RunState Message(const char* origin = "1:234/56.7", const char* destination = "2:5020/1.3") {
  RunState rs;
  rs.fromName = "John Smith";
  rs.toName = "Bob Jones";
  rs.subject = "Re: Hello There" + std::string(10, ' ');
  rs.CurrentHeader.MsgDate = "03-07-92";
  rs.CurrentHeader.MsgTime = "14:05:09";
  DateFieldsStep(rs);
  rs.OriginAddressText = origin;
  rs.FirstLine = destination;
  ParseAddress(rs.OriginAddressText, rs.WorkingAddress);
  rs.OriginAddress = rs.WorkingAddress;
  ParseAddress(rs.FirstLine, rs.WorkingAddress);
  rs.DestinationAddress = rs.WorkingAddress;
  rs.MessageBody = "\x01MSGID: 1:234/56.7 29740D28\rHello\r---Pelidor 1.01 \r\n";
  return rs;
}

// ---------------------------------------------------------------------------
// Stored message

TEST(BuildStoredMessage, BytesOfTheWholeFile) {
  // The layout is 36 + 36 + 72 + 20 = 164 bytes of text, then 13 words (26 bytes), then the body
  // and one byte 0, which gives 191 plus the body. Traced from this test and the two's-complement
  // one, the words are 0, destination node, origin node, 0, origin net, destination net,
  // destination zone, origin zone, destination point, origin point, 0, the given attribute word
  // and 0.
  RunState rs = Message();
  const std::string expected =
      Z("John Smith", 36) + Z("Bob Jones", 36) + Z("Re: Hello There" + std::string(10, ' '), 72) +
      std::string("07 Mar 92  14:05:09\0", 20) +
      W(0) + W(1) + W(56) + W(0) + W(234) + W(5020) + W(2) + W(1) + W(3) + W(7) + W(0) +
      W(257) + W(0) + rs.MessageBody + Zero(1);
  const std::string got = BuildStoredMessage(rs, 257);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(got.size(), 191 + rs.MessageBody.size());
}

TEST(StoredAttributeWord, PrivateKillSentAndLocal) {
  struct Case {
    int attribute, killSent, word;
    const char* bytes;
  };
  // The base word is 256. Attribute 1 adds 1, and KILLSENT adds 128 only when it is exactly 1, so
  // 2 and -1 add nothing. The word at offset 186 is the one passed in, written low byte first.
  const Case cases[] = {
      {0, 0, 256, "\x00\x01"}, {1, 0, 257, "\x01\x01"}, {0, 1, 384, "\x80\x01"},
      {1, 1, 385, "\x81\x01"}, {1, 2, 257, "\x01\x01"}, {0, -1, 256, "\x00\x01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "attribute " << c.attribute << " KILLSENT " << c.killSent);
    int word = StoredAttributeWord(c.attribute, c.killSent);
    EXPECT_EQ(word, c.word);
    RunState rs = Message();
    rs.attribute = c.attribute;
    EXPECT_EQ(BuildStoredMessage(rs, word).substr(186, 2), std::string(c.bytes, 2));
  }
}

// Each text field holds at most 35, 35 and 71 bytes and at least one byte 0.
TEST(BuildStoredMessage, TextFieldsCutAndZeroFilled) {
  struct Case {
    const char* name;
    std::string from, to, subject;
  };
  // The cases cover names shorter than, exactly at and past the limits, plus empty texts.
  const Case cases[] = {
      {"31-character sender", std::string(31, 'F'), "B", std::string(25, 'S')},
      {"35 characters fit exactly", std::string(35, 'F'), std::string(35, 'T'), std::string(71, 'S')},
      {"a 40-character SYSOP name is cut to 35", std::string(40, 'F'), std::string(36, 'T'),
       std::string(72, 'S')},
      {"empty names", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunState rs = Message();
    rs.fromName = c.from;
    rs.toName = c.to;
    rs.subject = c.subject;
    const std::string got = BuildStoredMessage(rs, 256);
    EXPECT_EQ(got.substr(0, 36), Z(c.from, 36));
    EXPECT_EQ(got.substr(36, 36), Z(c.to, 36));
    EXPECT_EQ(got.substr(72, 72), Z(c.subject, 72));
    EXPECT_EQ(got.substr(144, 20), std::string("07 Mar 92  14:05:09\0", 20));
    // Cutting never changes the file size, since every field has a fixed width.
    EXPECT_EQ(got.size(), 191 + rs.MessageBody.size());
  }
  RunState rs = Message();
  rs.fromName = std::string(31, 'F');
  // A 31-byte sender leaves positions 31 to 35 as byte 0. A 25-byte subject leaves 72 - 25 = 47
  // zeros from offset 97.
  EXPECT_EQ(BuildStoredMessage(rs, 256).substr(31, 5), Zero(5));
  EXPECT_EQ(BuildStoredMessage(rs, 256).substr(72 + 25, 47), Zero(47));
}

// A byte 0 inside a name, the subject or the body is written as a blank; the
// fields' own terminators stay byte 0.
TEST(BuildStoredMessage, ByteZeroInsideFieldsBecomesABlank) {
  RunState rs = Message();
  rs.fromName = std::string("Jo\0hn", 5);
  rs.toName = std::string("\0Bob", 4);
  rs.subject = std::string("Hi\0", 3);
  rs.MessageBody = std::string("a\0b\r", 4) + std::string(128, '\0') + "\r";
  const std::string got = BuildStoredMessage(rs, 256);
  EXPECT_EQ(got.substr(0, 36), Z("Jo hn", 36));
  EXPECT_EQ(got.substr(36, 36), Z(" Bob", 36));
  EXPECT_EQ(got.substr(72, 72), Z("Hi ", 72));
  // Offset 190 is the end of the fixed part. All 128 byte-0s of the body become blanks, and only
  // the final terminator stays byte 0.
  EXPECT_EQ(got.substr(190), "a b\r" + std::string(128, ' ') + "\r" + Zero(1));
}

TEST(BuildStoredMessage, AddressWordsAreTwosComplement) {
  // A negative zone is written as a 16-bit two's-complement word, and 32767 is the largest
  // positive net that fits.
  RunState rs = Message("-1:2/3", "-2:32767/0");
  const std::string got = BuildStoredMessage(rs, 256);
  EXPECT_EQ(got.substr(164, 26),
            W(0) + W(0) + W(3) + W(0) + W(2) + W(32767) + W(-2) + W(-1) + W(0) + W(0) + W(0) +
                W(256) + W(0));
}

// ---------------------------------------------------------------------------
// Packet header and packed message

TEST(BuildPacketHeader, BytesOfTheHeader) {
  // The year is written in four digits, and the month counts from 0, so March gives 2. The origin
  // node, net and zone come before the destination's in each pair. Together this comes to 58
  // bytes.
  RunState rs = Message();
  const std::string expected = W(56) + W(1) + W(1992) + W(2) + W(7) + W(14) + W(5) + W(9) + W(0) +
                               W(2) + W(234) + W(5020) + "\xD2" + Zero(1) + Zero(8) + W(1) +
                               W(2) + Zero(20);
  const std::string got = BuildPacketHeader(rs);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(got.size(), 58u);
}

TEST(BuildPacketHeader, DateWords) {
  struct Case {
    const char *date, *time;
    int year, month, day, hour, minute, second;
  };
  // Two-digit years 70 to 99 map to 19xx and 00 to 69 map to 20xx. The month is always one less
  // than its text. Offsets 4 to 15 hold year through second.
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
    RunState rs = Message();
    rs.CurrentHeader.MsgDate = c.date;
    rs.CurrentHeader.MsgTime = c.time;
    DateFieldsStep(rs);
    const std::string got = BuildPacketHeader(rs);
    EXPECT_EQ(got.substr(4, 12),
              W(c.year) + W(c.month) + W(c.day) + W(c.hour) + W(c.minute) + W(c.second));
  }
}

TEST(BuildPackedMessage, BytesOfThePackedMessage) {
  RunState rs = Message();
  rs.attribute = 1;
  rs.KillSentFlag = 1;
  // After seven words (14 bytes) and the 20-byte date come the to-name, from-name, subject and
  // body, each of any length and ended by one byte 0. The word at offset 10 is 1 here because the
  // message is private.
  const std::string expected = W(2) + W(56) + W(1) + W(234) + W(5020) + W(1) + W(0) +
                               std::string("07 Mar 92  14:05:09\0", 20) + "Bob Jones" + Zero(1) +
                               "John Smith" + Zero(1) + rs.subject + Zero(1) + rs.MessageBody +
                               Zero(1);
  const std::string got = BuildPackedMessage(rs);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(got.size(), 34 + (9 + 1) + (10 + 1) + (25 + 1) + (rs.MessageBody.size() + 1));

  // Not private: 00 00; never the local or kill/sent bits.
  rs.attribute = 0;
  // Even with KillSentFlag set, the packed attribute word carries only the private bit.
  EXPECT_EQ(BuildPackedMessage(rs).substr(10, 2), Zero(2));
}

TEST(BuildPackedMessage, NamesAtFullLengthAndByteZeroAsBlank) {
  RunState rs = Message();
  // The 50-byte name is kept whole, unlike the 36-byte stored field. The empty subject leaves only
  // its terminator.
  rs.toName = std::string(50, 'T');
  rs.fromName = std::string("A\0B", 3);
  rs.subject = "";
  rs.MessageBody = std::string("x\0y", 3);
  const std::string got = BuildPackedMessage(rs);
  EXPECT_EQ(got.substr(34), std::string(50, 'T') + Zero(1) + "A B" + Zero(1) + Zero(1) + "x y" +
                                Zero(1));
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
  const char* directory;
  const char* baseName;
  const char* busyFlag;
  const char* packet;
};

// The base name is the net and node as four hex digits each, so 234/567 gives 00EA0237. A zone-1
// destination uses the plain directory. Other zones add "." and the zone in at least three hex
// digits, so 4096 gives 1000. A pointed destination at the origin's own net and node goes under
// base.PNT, with the point as eight hex digits. The packet takes the flavor as given, even when
// empty.
TEST(MakeOutboundNames, BinkleyNames) {
  const NamesCase cases[] = {
      {"own zone", 1, "1:100/1", "1:234/567", "OUT", "001", "OUTBOUND\\", "00EA0237",
       "OUTBOUND\\00EA0237.BSY", "OUTBOUND\\00EA0237.OUT"},
      {"other zone", 1, "1:100/1", "2:234/567", "OUT", "002", "OUTBOUND.002\\", "00EA0237",
       "OUTBOUND.002\\00EA0237.BSY", "OUTBOUND.002\\00EA0237.OUT"},
      {"zone 255", 1, "1:100/1", "255:1/2", "CUT", "0FF", "OUTBOUND.0FF\\", "00010002",
       "OUTBOUND.0FF\\00010002.BSY", "OUTBOUND.0FF\\00010002.CUT"},
      {"zone 4096 has four digits", 1, "1:100/1", "4096:234/567", "OUT", "1000", "OUTBOUND.1000\\",
       "00EA0237", "OUTBOUND.1000\\00EA0237.BSY", "OUTBOUND.1000\\00EA0237.OUT"},
      {"point of the own node", 1, "1:234/567", "1:234/567.3", "OUT", "001",
       "OUTBOUND\\00EA0237.PNT\\", "00000003", "OUTBOUND\\00EA0237.PNT\\00000003.BSY",
       "OUTBOUND\\00EA0237.PNT\\00000003.OUT"},
      {"point 300 of the own node", 1, "1:234/567.9", "1:234/567.300", "HUT", "001",
       "OUTBOUND\\00EA0237.PNT\\", "0000012C", "OUTBOUND\\00EA0237.PNT\\0000012C.BSY",
       "OUTBOUND\\00EA0237.PNT\\0000012C.HUT"},
      {"point of another node", 1, "1:234/100", "1:234/567.3", "OUT", "001", "OUTBOUND\\",
       "00EA0237", "OUTBOUND\\00EA0237.BSY", "OUTBOUND\\00EA0237.OUT"},
      {"own node without a point", 1, "1:234/567", "1:234/567", "OUT", "001", "OUTBOUND\\",
       "00EA0237", "OUTBOUND\\00EA0237.BSY", "OUTBOUND\\00EA0237.OUT"},
      {"net and node from 4096 up", 1, "1:1/1", "1:5020/4096", "OUT", "001", "OUTBOUND\\",
       "139C1000", "OUTBOUND\\139C1000.BSY", "OUTBOUND\\139C1000.OUT"},
      {"flavor in lower case is kept", 1, "1:100/1", "1:234/567", "out", "001", "OUTBOUND\\",
       "00EA0237", "OUTBOUND\\00EA0237.BSY", "OUTBOUND\\00EA0237.out"},
      {"empty flavor", 1, "1:100/1", "1:234/567", "", "001", "OUTBOUND\\", "00EA0237",
       "OUTBOUND\\00EA0237.BSY", "OUTBOUND\\00EA0237."},
  };
  for (const NamesCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunState rs = Message(c.origin, c.destination);
    rs.OwnZone = static_cast<int16_t>(c.ownZone);
    rs.OutboundDir = "OUTBOUND";
    rs.Flavor = c.flavor;
    // Every path uses a backslash separator, whatever the host.
    OutboundNames n = MakeOutboundNames(rs);
    EXPECT_EQ(n.zoneText, c.zoneText);
    EXPECT_EQ(n.directory, c.directory);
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
  // The winner has the largest numeric stem, and on equal values the first one listed wins, so "7"
  // and "0007" depend on order. Only negative stems give "". A non-numeric stem wins only when it
  // stands alone, and a lower-case extension still counts.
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

TEST(IsStoredMessageName, ExtensionInAnyLetterCase) {
  // A dot is required, and ".MSG" alone qualifies. Longer or shorter extensions do not.
  for (const char* yes : {"1.MSG", "7.msg", "README.Msg", ".MSG"}) {
    EXPECT_TRUE(IsStoredMessageName(yes)) << yes;
  }
  for (const char* no : {"1.MSGS", "1.TXT", "MSG", "1MSG", "", "1.MS"}) {
    EXPECT_FALSE(IsStoredMessageName(no)) << no;
  }
}

// The view of the netmail directory: numbers of .MSG files in any letter
// case, kept current when files are added.
TEST(MessageNumbers, HighestNumberInADirectory) {
  std::string dir = ::testing::TempDir() + "pelidor_numbers_XXXXXX";
  // mkdtemp rewrites the trailing X's in place, so the string's own buffer is passed in.
  ASSERT_NE(mkdtemp(&dir[0]), nullptr);
  auto touch = [&](const std::string& name) {
    int fd = open((dir + "/" + name).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
  };
  MessageNumbers numbers;
  RefreshNumbers(numbers, dir);
  // An empty directory gives highest number 0.
  EXPECT_EQ(HighestNumber(numbers), 0);

  for (const char* n : {"1.MSG", "9.MSG", "12.msg", "0007.MSG", "README.MSG", "50.TXT"}) touch(n);
  RefreshNumbers(numbers, dir);
  // The lower-case 12.msg counts. 50.TXT is ignored, and README and the leading zeros of 0007 do
  // not raise the result above 12.
  EXPECT_EQ(HighestNumber(numbers), 12);
  EXPECT_TRUE(NameTaken(numbers, "12.MSG"));
  // NameTaken compares names without regard to letter case.
  EXPECT_TRUE(NameTaken(numbers, "readme.msg"));
  EXPECT_FALSE(NameTaken(numbers, "13.MSG"));

  touch("13.MSG");
  RefreshNumbers(numbers, dir);
  EXPECT_EQ(HighestNumber(numbers), 13);
  EXPECT_TRUE(NameTaken(numbers, "13.msg"));

  unlink((dir + "/13.MSG").c_str());
  unlink((dir + "/12.msg").c_str());
  RefreshNumbers(numbers, dir);
  // A refresh also drops removed files, so the highest falls back to 9.
  EXPECT_EQ(HighestNumber(numbers), 9);
  // Numbers are closed before the directory is removed.
  CloseNumbers(numbers);

  std::string cmd = "rm -rf '" + dir + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

}  // namespace
}  // namespace pel
