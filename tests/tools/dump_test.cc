// pelidor-dump's readers: listings of clean files, the offset named for
// each kind of damage, recognising the kind, and the command's options and
// exit codes.
//
// The fixtures are laid out with the tests' own copy of the file formats
// (tests/support/formats.h), not with the program's layout tables, so that
// a layout fault shows up.
#include "dump.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../msgbase/message_file.h"
#include "../support/formats.h"
#include "../support/scratch.h"
#include "platform/system.h"

namespace pel {
namespace {

// ---------------------------------------------------------------------------
// Fixtures

std::string W(unsigned value) {
  // Returns two bytes, low byte first. W(0) is the two zero bytes the tests append as the packet
  // end, so an empty packet ends at offset 58.
  return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

// The 19-character date plus its zero byte makes the 20-byte field that every packed and stored
// message here shares.
const std::string kDate = std::string("14 Jan 92  21:04:17") + '\0';

// Packet header from 1:234/567 to 1:100/200, 14 Jan 1992 21:04:17.
std::string PacketHeader(unsigned type = 2, const std::string& password = "") {
  // Month 0 stands for January: the listing shows 1992-01-14 together with "month word 0". The
  // password is padded with zero bytes to its eight-byte field.
  testfmt::PacketHeader h;
  h.origNode = 567;
  h.destNode = 200;
  h.year = 1992;
  h.month = 0;
  h.day = 14;
  h.hour = 21;
  h.minute = 4;
  h.second = 17;
  h.type = static_cast<uint16_t>(type);
  h.origNet = 234;
  h.destNet = 100;
  h.password = password;
  h.password.resize(8, '\0');
  h.origZone = 1;
  h.destZone = 1;
  return testfmt::EncodePacketHeader(h);
}

std::string Packed(unsigned attribute, const std::string& to, const std::string& from,
                   const std::string& subject, const std::string& text) {
  testfmt::PackedMessage m;
  m.origNode = 567;
  m.destNode = 200;
  m.origNet = 234;
  m.destNet = 100;
  m.attribute = static_cast<uint16_t>(attribute);
  m.dateTime = kDate;
  m.to = to;
  m.from = from;
  m.subject = subject;
  m.body = text;
  return testfmt::EncodePackedMessage(m);
}

// The text ends in CR then LF. The listing therefore shows the LF as a line of its own, ^J, and
// notes that no CR follows it. The text is 63 bytes long.
const std::string kText1 =
    "\x01MSGID: 1:234/567 29740d28\rHi Bob,\r\rSee you.\r---Pelidor 1.01 \r\n";
const std::string kText2 = std::string("\x01INTL 1:100/200 1:234/567\r\x7F\xE3 caf\\e^2\r");

// The header of 58 bytes, message 1 of 125, message 2 of 85 and the two-byte end make 270 bytes.
// So message 2 starts at 183 and the end at 268.
std::string TwoMessagePacket() {
  return PacketHeader() + Packed(1, "Bob Jones", "John Smith", "Lunch", kText1) +
         Packed(0x0202, "Ann", "Sam \"Q\"", "", kText2) + W(0);
}

// Stored message from 1:234/567 to 2:5020/1.3, attribute 0x0181.
std::string StoredMessage(const std::string& text = "\x01MSGID: 1:234/567 1\rHello\r") {
  // With the default 26-byte text this gives 217 bytes: a 190-byte header, the text and the zero
  // byte that ends it. No origin point is set, so the listing shows .0.
  testfmt::StoredMessage m;
  m.from = "John Smith";
  m.to = "Ivan Petrov";
  m.subject = "Greetings";
  m.dateTime = kDate;
  m.destNode = 1;
  m.origNode = 567;
  m.origNet = 234;
  m.destNet = 5020;
  m.destZone = 2;
  m.origZone = 1;
  m.destPoint = 3;
  m.attribute = 0x0181;
  m.body = text;
  return testfmt::EncodeStoredMessage(m);
}

using testfile::Checkpoint;
using testfile::Header;
using testfile::HeaderBytes;
using testfile::RawHeader;
using testfile::Text;

std::string Message(const std::string& number, const std::string& from, const std::string& to,
                    const std::string& time, const std::string& subject,
                    const std::string& firstText, unsigned char flag = 0xE1,
                    const std::string& blocks = "   2", const std::string& status = "*") {
  // One message of the board's file is a header record built from the raw fields followed by one
  // text record holding firstText. The flag, block count and status defaults describe an ordinary
  // two-record message.
  RawHeader h;
  h.Status = status;
  h.MsgNumber = number;
  h.FromName = from;
  h.ToName = to;
  h.MsgTime = time;
  h.Subject = subject;
  h.HeaderFlag = std::string(1, static_cast<char>(flag));
  h.BlockCount = blocks;
  return HeaderBytes(h) + Text(firstText);
}

// Records 2 and 3 before the first header (4); three messages of two
// records each; end record 10; one blank record after it.
std::string SampleMessageFile() {
  // Ten records of 128 bytes, 1280 bytes in all. Record 1 is the checkpoint, records 2 and 3 hold
  // node texts, and the messages sit at 4, 6 and 8. Record 10 is the blank record at the end
  // record, outside the chain.
  return Checkpoint("4", "10", " 2") + Text("node 1") + Text("node 2") +
         Message("   1", "JOHN SMITH", "BOB JONES", "21:04:17", "Lunch",
                 "TO: 1:100/200\xE3Hi Bob\xE3") +
         Message("   2", "MARY BROWN", "ALL", "08:15.42", "Old news*", "TO: 1:100/200\xE3") +
         Message("   3", "EVE", "BOB", "09:59:01", "Forged", "TO: 1:100/\x01\x62\xE3", 0x42, "   2",
                 " ") +
         Text("");
}

// getline drops each newline, and a last line without one is still kept.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Only a whole-line match counts; a line that merely contains the text does not.
bool HasLine(const std::string& listing, const std::string& line) {
  for (const std::string& l : Lines(listing)) {
    if (l == line) return true;
  }
  return false;
}

// A temporary directory holding the files a command test reads.
struct TempDir {
  // Members are built in the order they are declared, so path copies the directory's path only
  // after ScratchDir has made it. The directory is removed when the TempDir goes.
  ScratchDir dir;
  std::string path = dir.path;
  // Writes in binary so no byte is changed on Windows, and returns the full path for use as a
  // command argument.
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::string file = path + "/" + name;
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file;
  }
};

struct Command {
  int status = -1;
  std::string out, err;
};

// Runs RunDump in-process on string streams in place of the standard outputs. Each test then sees
// the exit status, standard output and standard error apart.
Command RunCommand(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  Command c;
  c.status = RunDump(args, out, err);
  c.out = out.str();
  c.err = err.str();
  return c;
}

// ---------------------------------------------------------------------------
// Clean files

TEST(DumpPacket, ListsHeaderAndEveryMessageWithTextLinesAndVisibleBytes) {
  std::string packet = TwoMessagePacket();
  DumpReport r = DumpPacket(packet);
  EXPECT_TRUE(r.damages.empty());
  // "006400c8" is net 100 and node 200 as four hex digits each. The offsets follow the fixture:
  // the header at 0 (58 bytes), message 1 at 58, message 2 at 183 and the packet end at 268.
  const std::string expected =
      "type-2 packet, 270 bytes\n"
      "packet header (offset 0, 58 bytes)\n"
      "  origin        1:234/567\n"
      "  destination   1:100/200\n"
      "  outbound      006400c8.* in OUTBOUND (OUTBOUND.001 on a board of another zone)\n"
      "  date          1992-01-14 21:04:17 (month word 0)\n"
      "  baud          0\n"
      "  type          2\n"
      "  product       210 (0xD2), serial 0\n"
      "  password      (none)\n"
      "  fill          20 bytes 0\n"
      "message 1 at offset 58\n"
      "  origin        234/567\n"
      "  destination   100/200\n"
      "  attribute     0x0001 Private\n"
      "  cost          0\n"
      "  date          \"14 Jan 92  21:04:17\"\n"
      "  to            \"Bob Jones\"\n"
      "  from          \"John Smith\"\n"
      "  subject       \"Lunch\"\n"
      "  text          63 bytes, 6 lines\n"
      "    ^AMSGID: 1:234/567 29740d28\n"
      "    Hi Bob,\n"
      "    \n"
      "    See you.\n"
      "    ---Pelidor 1.01 \n"
      "    ^J\n"
      "    (no CR after the last line)\n"
      "message 2 at offset 183\n"
      "  origin        234/567\n"
      "  destination   100/200\n"
      "  attribute     0x0202 Crash Hold\n"
      "  cost          0\n"
      "  date          \"14 Jan 92  21:04:17\"\n"
      "  to            \"Ann\"\n"
      "  from          \"Sam \\\"Q\\\"\"\n"
      "  subject       \"\"\n"
      "  text          37 bytes, 2 lines\n"
      "    ^AINTL 1:100/200 1:234/567\n"
      "    ^?\\xE3 caf\\\\e\\^2\n"
      "packet end at offset 268, 2 messages\n";
  EXPECT_EQ(expected, r.listing);
}

// No password is ever shown, whatever bytes it holds.
TEST(DumpPacket, PasswordIsNeverShown) {
  // Printable, numeric and control-byte passwords alike must show as eight asterisks and never as
  // their bytes. With no password the line reads (none).
  const std::string passwords[] = {"SECRET", "12345678", std::string("\x1B[2J\xFF", 5)};
  for (const std::string& password : passwords) {
    std::string listing = DumpPacket(PacketHeader(2, password) + W(0)).listing;
    EXPECT_TRUE(HasLine(listing, "  password      ********")) << listing;
    EXPECT_EQ(std::string::npos, listing.find(password)) << listing;
  }
  EXPECT_TRUE(HasLine(DumpPacket(PacketHeader() + W(0)).listing, "  password      (none)"));
}

// A 2+ header, bytes by hand: the board 1:234/567 to its own point .3
// with a password; then the same from a point (FSC-0048: net 0xFFFF, the
// real net in the auxiliary word).
TEST(DumpPacket, TypePlusHeaderShowsThePointsAndWhereThePacketLies) {
  // Reads a pair of hex digits every three characters, stepping over the blank that follows each
  // pair.
  auto bytes = [](const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 3) {
      out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
  };
  const std::string toPoint = bytes(
      "37 02 37 02 C8 07 02 00 07 00 0E 00 05 00 09 00 00 00 02 00 EA 00 EA 00 D2 01 "
      "50 54 50 41 53 53 00 00 01 00 01 00 00 00 00 01 00 01 01 00 "
      "01 00 01 00 00 00 03 00 00 00 00 00 ");
  // Appending the two-byte end gives a packet with no messages, so only the header is listed.
  DumpReport r = DumpPacket(toPoint + W(0));
  EXPECT_TRUE(r.damages.empty());
  EXPECT_TRUE(HasLine(r.listing, "packet header, type 2+ (offset 0, 58 bytes)")) << r.listing;
  EXPECT_TRUE(HasLine(r.listing, "  origin        1:234/567")) << r.listing;
  EXPECT_TRUE(HasLine(r.listing, "  destination   1:234/567.3")) << r.listing;
  EXPECT_TRUE(HasLine(r.listing, "  outbound      00ea0237.pnt/00000003.* in OUTBOUND "
                                 "(OUTBOUND.001 on a board of another zone)"))
      << r.listing;
  EXPECT_TRUE(HasLine(r.listing, "  product       210 (0x00D2), revision 1.1")) << r.listing;
  EXPECT_TRUE(HasLine(r.listing, "  password      ********")) << r.listing;
  EXPECT_TRUE(HasLine(r.listing, "  capability    0x0001, copy 0x0100: type 2+")) << r.listing;
  // A 2+ listing shows neither the password's bytes nor the type-2 fill line.
  EXPECT_EQ(r.listing.find("PTPASS"), std::string::npos);
  EXPECT_EQ(r.listing.find("  fill"), std::string::npos);

  // Each replacement has the same length as what it replaces, so the header stays 58 bytes and the
  // offsets after it hold.
  std::string fromPoint = toPoint;
  fromPoint.replace(0, 4, bytes("01 00 01 00 "));     // node 1 to node 1
  fromPoint.replace(20, 4, bytes("FF FF 9C 13 "));    // net 0xFFFF, to net 5020
  fromPoint.replace(34, 6, bytes("02 00 02 00 9C 13 "));  // zones 2, real net 5020
  fromPoint.replace(46, 8, bytes("02 00 02 00 07 00 00 00 "));
  r = DumpPacket(fromPoint + W(0));
  EXPECT_TRUE(HasLine(r.listing, "  origin        2:5020/1.7")) << r.listing;
  EXPECT_TRUE(HasLine(r.listing, "  destination   2:5020/1")) << r.listing;
  EXPECT_TRUE(HasLine(r.listing, "  outbound      139c0001.* in OUTBOUND "
                                 "(OUTBOUND.002 on a board of another zone)"))
      << r.listing;

  // The capability word without its byte-swapped copy: a type-2 header.
  std::string unconfirmed = toPoint;
  // Clearing one byte of the copy makes it disagree with the capability word. The header then
  // reads as type 2, and the destination loses its point.
  unconfirmed[41] = 0;
  r = DumpPacket(unconfirmed + W(0));
  EXPECT_TRUE(HasLine(r.listing, "packet header (offset 0, 58 bytes)")) << r.listing;
  EXPECT_TRUE(HasLine(r.listing, "  destination   1:234/567")) << r.listing;
}

TEST(DumpPacket, EmptyPacketHasNoMessages) {
  DumpReport r = DumpPacket(PacketHeader() + W(0));
  EXPECT_TRUE(r.damages.empty());
  EXPECT_TRUE(HasLine(r.listing, "packet end at offset 58, 0 messages"));
}

TEST(DumpStoredMessage, ListsHeaderFieldsAddressesAndText) {
  std::string msg = StoredMessage();
  DumpReport r = DumpStoredMessage(msg);
  EXPECT_TRUE(r.damages.empty());
  const std::string expected =
      "stored message, 217 bytes\n"
      "  from          \"John Smith\"\n"
      "  to            \"Ivan Petrov\"\n"
      "  subject       \"Greetings\"\n"
      "  date          \"14 Jan 92  21:04:17\"\n"
      "  times read    0\n"
      "  origin        1:234/567.0\n"
      "  destination   2:5020/1.3\n"
      "  cost          0\n"
      "  reply to      0\n"
      "  next reply    0\n"
      "  attribute     0x0181 Private KillSent Local\n"
      "  text          26 bytes, 2 lines\n"
      "    ^AMSGID: 1:234/567 1\n"
      "    Hello\n";
  EXPECT_EQ(expected, r.listing);
}

TEST(DumpStoredMessage, ZeroBytesAfterTheTextAreNoDamage) {
  // Zero bytes after the text's ending zero byte are counted in the listing but are not damage.
  // Any other trailing bytes are, as the junk case below shows.
  DumpReport r = DumpStoredMessage(StoredMessage() + std::string(3, '\0'));
  EXPECT_TRUE(r.damages.empty());
  EXPECT_TRUE(HasLine(r.listing, "  3 bytes 0 follow the text's byte 0"));
}

TEST(AttributeText, NamesEveryBit) {
  EXPECT_EQ("0x0000 (none)", AttributeText(0));
  EXPECT_EQ("0x0181 Private KillSent Local", AttributeText(0x0181));
  // The 16 names are in bit order from bit 0. So 0x0181 (bits 0, 7 and 8) gives Private, KillSent
  // and Local, and bit 10 is named only Bit10.
  EXPECT_EQ(
      "0xFFFF Private Crash Recd Sent FileAttached InTransit Orphan KillSent Local Hold Bit10 "
      "FileRequest ReturnReceiptRequest IsReturnReceipt AuditRequest FileUpdateRequest",
      AttributeText(0xFFFF));
}

TEST(VisibleBytes, EscapesWhatATerminalWouldTakeAsControl) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"\x01MSGID: 1:2/3 4", "^AMSGID: 1:2/3 4"},
      {std::string("a\0b", 3), "a^@b"},
      {"\x1B[31m\x7F", "^[[31m^?"},
      {"\x80\xE3\xFF", "\\x80\\xE3\\xFF"},
      {"2^10 \\ \"q\"", "2\\^10 \\\\ \"q\""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.out, VisibleBytes(c.in)) << c.out;
}

TEST(DumpMessageFile, ListsCheckpointAndOneLinePerMessage) {
  std::string file = SampleMessageFile();
  DumpReport r = DumpMessageFile(file);
  EXPECT_TRUE(r.damages.empty());
  std::vector<std::string> lines = Lines(r.listing);
  // Positions count from 1 within record 1. The record line rebuilds all 128 bytes: 67 blanks, the
  // first header in 68-73, 8 blanks, the end record in 82-88, 38 blanks and the node count in
  // 127-128. Message 3's flag is 0x42, so its state shows as flag=66 and it counts as passed over.
  const std::vector<std::string> expected = {
      "RBBS-PC message file, 1280 bytes, 10 records",
      "checkpoint (record 1)",
      "  first header  4 (positions 68-73: \"     4\")",
      "  end record    10 (positions 82-88: \"     10\")",
      "  node count    2 (positions 127-128: \" 2\")",
      "  record        " + std::string("\"") + std::string(67, ' ') + "     4" +
          std::string(8, ' ') + "     10" + std::string(38, ' ') + " 2\"",
      "records 2 to 3 come before the first header",
      "messages",
      "  record blocks number st state    from                            to                "
      "     subject                   first line",
      "       4      2    1   *  unsent   JOHN SMITH                      BOB JONES           "
      "   Lunch                     TO: 1:100/200",
      "       6      2    2   *  exported MARY BROWN                      ALL                 "
      "   Old news*                 TO: 1:100/200",
      "       8      2    3      flag=66  EVE                             BOB                 "
      "   Forged                    TO: 1:100/^Ab",
      "3 messages: 1 unsent, 1 exported, 0 letters, 0 received, 1 passed over",
      "1 record from the end record on, not part of the chain",
  };
  EXPECT_EQ(expected, lines);
}

// The board's own layout: the file made to its last record (82-88) at
// once, the next free record at 75-81. The messages end at the first
// record that holds none; the same blank record is damage on the other
// layout, where 82-88 is where the messages end.
TEST(DumpMessageFile, OnTheBoardsLayoutTheMessagesEndAtTheFirstFreeRecord) {
  // First header 3 and end record 8. Offset 74 is position 75, so the seven bytes there (75-81)
  // receive the next free record, 5.
  std::string checkpoint = Checkpoint("3", "8", " 1");
  checkpoint.replace(74, 7, "      5");
  const std::string file = checkpoint + Text("node 1") +
                           Message("   1", "JOHN SMITH", "BOB JONES", "21:04:17", "Lunch", "TO: 1:100/200\xE3") +
                           Text("") + Text("") + Text("") + Text("");
  DumpReport board = DumpMessageFile(file);
  EXPECT_TRUE(board.damages.empty()) << board.listing;
  const std::vector<std::string> lines = Lines(board.listing);
  ASSERT_GE(lines.size(), 2u) << board.listing;
  EXPECT_EQ(lines[lines.size() - 2],
            "records 5 to 8 hold no message yet (75-81 keeps the next free record: the board's own layout)");
  // Record 5 is the first free one, so the chain stops there after one message, and the blank
  // records 5 to 8 are not damage.
  EXPECT_EQ(lines.back(), "1 messages: 1 unsent, 0 exported, 0 letters, 0 received, 0 passed over");

  std::string otherLayout = file;
  // Blanking positions 75-81 takes away the next-free record. The reader then follows the chain
  // toward end record 8 and meets a blank record 5.
  otherLayout.replace(74, 7, std::string(7, ' '));
  DumpReport other = DumpMessageFile(otherLayout);
  ASSERT_EQ(other.damages.size(), 1u) << other.listing;
  EXPECT_NE(other.damages[0].what.find("record 5 holds no header"), std::string::npos);
}

// Each message's state as the export treats it: the mark tells unsent from
// exported (a refused message is marked like an exported one), a letter of
// Pelidor's own and a reply the import posted are never sent out, marked
// or not.
TEST(DumpMessageFile, StateOfEachMessageAndTheTotals) {
  struct Row {
    const char* number;
    const char* from;
    const char* time;  // its 6th byte is the export mark
    std::string firstText;
    unsigned char flag;
    const char* state;
  };
  const Row rows[] = {
      {"   1", "JOHN SMITH", "21:04:17", "TO: 1:100/200\xE3Hi\xE3", 0xE1, "unsent"},
      {"   2", "MARY BROWN", "08:15.42", "TO: 1:100/200\xE3", 0xE1, "exported"},
      // Refused: no TO: line, marked all the same.
      {"   3", "EVE", "09:59.01", "Hello Bob\xE3", 0xE1, "exported"},
      {"   4", "PELIDOR", "10:00.00", "Your message 3 could not be sent\xE3", 0xE1, "letter"},
      {"   5", "PELIDOR", "10:00:00", "TO: 1:100/200\xE3", 0xE1, "letter"},
      {"   6", "JOE BLOGGS", "11:11.11", "FROM: 2:250/1 Joe Bloggs\xE3Reply: ...\xE3", 0xE1,
       "received"},
      {"   7", "JOE BLOGGS", "11:11:11", "FROM: 2:250/1.5 Joe\xE3", 0xE1, "received"},
      // The import's sender named PELIDOR is posted as "PELIDOR [R]".
      {"   8", "PELIDOR [R]", "11:11.11", "FROM: 1:1/1 Pelidor\xE3", 0xE1, "received"},
      // "FROM: " and no address: a caller's own text.
      {"   9", "BOB", "12:00:00", "FROM: Bob\xE3", 0xE1, "unsent"},
      {"  10", "BOB", "12:00:00", "FROM: 1:1/1\xE3", 0x42, "flag=66"},
  };
  const size_t count = sizeof rows / sizeof rows[0];
  // The checkpoint gives first header 2 and end record 2 + 2*10 = 22. Each message takes two
  // records, so the ten messages fill records 2 to 21.
  std::string file = Checkpoint("2", std::to_string(2 + 2 * count), "1");
  for (const Row& row : rows) {
    file += Message(row.number, row.from, "SYSOP", row.time, "Subject", row.firstText, row.flag);
  }
  DumpReport r = DumpMessageFile(file);
  EXPECT_TRUE(r.damages.empty()) << r.listing;
  const std::vector<std::string> lines = Lines(r.listing);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.number);
    // The row of that message: its number in 16-21, its state in 26-33.
    std::string state = "(no row)";
    for (const std::string& line : lines) {
      // Picks the row whose 0-based columns 16-21 hold the number and two blanks, then takes its
      // eight-character state from columns 26-33. If no row matches, "(no row)" stays and the
      // comparison fails.
      if (line.size() > 34 && line.compare(16, 6, std::string(row.number) + "  ") == 0) {
        state = line.substr(26, 8);
      }
    }
    std::string want = row.state;
    want.resize(8, ' ');
    EXPECT_EQ(want, state) << r.listing;
  }
  // Rows 1 and 9 are unsent, 2 and 3 exported, 4 and 5 letters, and 6 to 8 received. Row 10,
  // flagged 0x42, is passed over.
  EXPECT_TRUE(HasLine(r.listing,
                      "10 messages: 2 unsent, 2 exported, 2 letters, 3 received, 1 passed over"))
      << r.listing;
}

TEST(DumpMessageFile, EmptyMessageBaseIsClean) {
  // The end record is 2 and the file holds only the checkpoint, so no header is read and nothing
  // is damaged.
  DumpReport r = DumpMessageFile(Checkpoint("2", "2", "1"));
  EXPECT_TRUE(r.damages.empty()) << r.listing;
  EXPECT_TRUE(HasLine(r.listing, "0 messages: 0 unsent, 0 exported, 0 letters, 0 received, 0 passed over"));
}

TEST(DumpMessageFile, DestinationLineMayRunIntoTheNextTextRecord) {
  // Of 130 bytes of 'x', the first 128 fill one text record with no byte 227. The last 2 and the
  // line end go in the next record. The listing must show the line whole: checkpoint end 5 leaves
  // records 2 to 4 for the header and its two text records.
  std::string longLine(130, 'x');
  std::string file = Checkpoint("2", "5", "1") + Header(0xE1, "12:34:56", "   3") +
                     Text(longLine.substr(0, 128)) + Text(longLine.substr(128) + "\xE3");
  DumpReport r = DumpMessageFile(file);
  EXPECT_TRUE(r.damages.empty()) << r.listing;
  EXPECT_NE(std::string::npos, r.listing.find(" " + longLine + "\n"));
}

// ---------------------------------------------------------------------------
// Damaged files

struct DamageCase {
  const char* name;
  std::string bytes;
  size_t offset;
  const char* words;  // part of the damage text
  std::string shown;  // a line printed before the damage ("" for none)
};

// Each case must yield exactly one damage, at the expected offset, whose words contain c.words.
// The listing must repeat it word for word as a "*** damaged at offset" line. The shown line
// proves the reader listed what came before the fault.
void ExpectDamage(const DamageCase& c, const DumpReport& r) {
  SCOPED_TRACE(c.name);
  ASSERT_EQ(1u, r.damages.size()) << r.listing;
  EXPECT_EQ(c.offset, r.damages[0].offset) << r.damages[0].what;
  EXPECT_NE(std::string::npos, r.damages[0].what.find(c.words)) << r.damages[0].what;
  EXPECT_NE(std::string::npos, r.listing.find("*** damaged at offset " + std::to_string(c.offset) +
                                              ": " + r.damages[0].what + "\n"));
  if (!c.shown.empty()) {
    EXPECT_TRUE(HasLine(r.listing, c.shown)) << r.listing;
  }
}

TEST(DumpPacket, NamesTheOffsetWhereADamagedPacketGoesWrong) {
  const std::string good = TwoMessagePacket();
  const size_t end = good.size() - 2;  // offset of the packet end
  // The 58-byte header plus message 1's packed size: 183 for this fixture.
  const size_t second = 58 + Packed(1, "Bob Jones", "John Smith", "Lunch", kText1).size();
  std::string badType = good;
  // A 3 in byte 18 makes the packet type 3, and the damage is placed at that byte.
  badType[18] = 3;
  std::string badChain = good;
  // Setting message 2's type to 5 breaks the reading at second, after message 1 has been listed in
  // full, ending in "See you.".
  badChain[second] = 5;
  // The to name starts at 58 + 34 = 92. A 40-byte name has no zero byte within its 36 bytes, so
  // the damage falls on its 36th byte, 92 + 35. Cutting at 95 leaves "Bob" from a name that begins
  // at 92.
  std::string longName = PacketHeader() + Packed(0, std::string(40, 'N'), "x", "s", "t") + W(0);
  // A cut names the file's length as its offset. Junk after the end is placed at end + 2, just
  // past the two-byte end, and a lone 0x1A counts as junk as well.
  const DamageCase cases[] = {
      {"cut in the header", good.substr(0, 30), 30, "cut short in the packet header",
       "  origin        ?:234/567"},
      {"cut after the header", good.substr(0, 58), 58, "without the packet end",
       "  fill          20 bytes 0"},
      {"cut in the fixed part", good.substr(0, 70), 70, "fixed part of message 1",
       "message 1 at offset 58"},
      {"cut in a name", good.substr(0, 95), 95, "cut short in the to name of message 1",
       "  to            \"Bob\""},
      {"cut in the text", good.substr(0, 155), 155, "cut short in the text of message 1",
       "    Hi Bob,"},
      {"cut in the packet end", good.substr(0, end + 1), end + 1, "without the packet end",
       "message 2 at offset " + std::to_string(second)},
      {"junk after the end", good + "JUNK", end + 2, "junk after the packet end: 4 bytes",
       "packet end at offset " + std::to_string(end) + ", 2 messages"},
      {"end-of-file mark after the end", good + "\x1A", end + 2,
       "junk after the packet end: 1 byte", ""},
      {"wrong packet type", badType, 18, "packet type is 3", "  type          3"},
      {"bad chain", badChain, second, "packed message type is 5", "    See you."},
      {"name without byte 0", longName, 58 + 34 + 35, "no byte 0 within 36 bytes",
       "message 1 at offset 58"},
  };
  for (const DamageCase& c : cases) ExpectDamage(c, DumpPacket(c.bytes));
}

TEST(DumpStoredMessage, NamesTheOffsetWhereADamagedMessageGoesWrong) {
  const std::string good = StoredMessage();
  // Cutting at 180 falls short of the 190-byte header. Filling the first 36 bytes with 'A' leaves
  // the from name without its zero byte, reported at offset 0 while the text is still listed.
  const DamageCase cases[] = {
      {"cut in the names", good.substr(0, 50), 50, "cut short in the header",
       "  from          \"John Smith\""},
      {"cut in the words", good.substr(0, 180), 180, "it needs 190 bytes", "  times read    0"},
      {"cut in the text", good.substr(0, 205), 205, "cut short in the text",
       "    ^AMSGID: 1:234/5"},
      {"junk after the text", good + "xy", good.size(), "junk after the text's byte 0: 2 bytes",
       "    Hello"},
      {"from name without byte 0", std::string(36, 'A') + good.substr(36), 0,
       "from name fills its 36 bytes", "    Hello"},
  };
  for (const DamageCase& c : cases) ExpectDamage(c, DumpStoredMessage(c.bytes));
}

TEST(DumpMessageFile, NamesTheOffsetWhereTheChainOfHeadersBreaks) {
  const std::string good = SampleMessageFile();
  // Record n begins at (n - 1) * 128, so 5 * rec + 116 is byte 116 of record 6, where message 2's
  // four-byte block count starts.
  const size_t rec = 128;
  std::string zeroBlocks = good;
  zeroBlocks.replace(5 * rec + 116, 4, "   0");
  std::string blankHeader = good.substr(0, 5 * rec) + Text("") + good.substr(6 * rec);
  std::string pastEnd = good;
  pastEnd.replace(5 * rec + 116, 4, "   5");
  std::string firstZero = good;
  // Positions 68-73 are offsets 67-72: the first header becomes 0. At offset 81, positions 82-88,
  // the end record becomes 3, before first header 4.
  firstZero.replace(67, 6, "     0");
  std::string endBeforeFirst = good;
  endBeforeFirst.replace(81, 7, "      3");
  // With a block count of 5, message 2 in record 6 would run through record 10, which is the end
  // record itself.
  const DamageCase cases[] = {
      {"cut in the checkpoint", good.substr(0, 100), 100, "cut short in the checkpoint",
       "checkpoint (record 1)"},
      {"cut in a header", good.substr(0, 5 * rec + 60), 5 * rec, "holds only 60 of its 128",
       "       4      2    1   *  unsent   JOHN SMITH                      BOB JONES           "
       "   Lunch                     TO: 1:100/200"},
      {"cut in a message", good.substr(0, 6 * rec + 10), 6 * rec + 10,
       "needs records up to 7, the file ends inside record 7", ""},
      {"file ends before the end record", good.substr(0, 7 * rec), 7 * rec,
       "ends before the checkpoint's end record 10", ""},
      {"block count 0", zeroBlocks, 5 * rec + 116, "block count \"   0\"", ""},
      {"blank record before the end", blankHeader, 5 * rec + 115, "record 6 holds no header", ""},
      {"message past the end record", pastEnd, 5 * rec + 116,
       "runs to record 10, past the checkpoint's end record 10", ""},
      {"first header 0", firstZero, 67, "first header record must be 2 or more", ""},
      {"end before first", endBeforeFirst, 81, "lies before the first header record 4", ""},
  };
  for (const DamageCase& c : cases) ExpectDamage(c, DumpMessageFile(c.bytes));
}

// ---------------------------------------------------------------------------
// Kinds

TEST(RecogniseKind, ByContentThenByName) {
  // Content decides first, so a packet named .msg is still a packet. When the content fails, the
  // name decides: a flavour extension or eight-hex-digit name marks a packet, and .MSG or
  // NETMAIL.DEF the other kinds. A .bsy name, plain text and an empty file stay unknown.
  const std::string packet = TwoMessagePacket();
  std::string wrongType = packet;
  wrongType[18] = 3;
  struct Case {
    const char* what;
    std::string bytes;
    std::string name;
    DumpKind kind;
  } cases[] = {
      {"packet by content", packet, "x", DumpKind::kPacket},
      {"packet named .msg is still a packet", packet, "1.msg", DumpKind::kPacket},
      {"message file by content", SampleMessageFile(), "x", DumpKind::kMessageFile},
      {"stored message by content", StoredMessage(), "x", DumpKind::kStoredMessage},
      {"cut stored message by name", StoredMessage().substr(0, 100), "dir/7.MSG",
       DumpKind::kStoredMessage},
      {"wrong packet type by flavour", wrongType, "OUT/00640C8.cut", DumpKind::kPacket},
      {"wrong packet type by hex name", wrongType, "006400c8.xyz", DumpKind::kPacket},
      {"busy flag is no packet", "1234\n", "006400c8.bsy", DumpKind::kUnknown},
      {"message file by name", "short", "NETMAIL.DEF", DumpKind::kMessageFile},
      {"nothing tells", "hello", "notes.txt", DumpKind::kUnknown},
      {"empty", "", "", DumpKind::kUnknown},
  };
  for (const Case& c : cases) EXPECT_EQ(c.kind, RecogniseKind(c.bytes, c.name)) << c.what;
}

// ---------------------------------------------------------------------------
// The command

TEST(RunDump, ExitCodesAndWhereTheTextsGo) {
  TempDir dir;
  std::string packet = dir.Write("00640c8.out", TwoMessagePacket());
  std::string msg = dir.Write("2.msg", StoredMessage());
  // Two hundred bytes cut the 217-byte message inside its text, ten bytes past the 190-byte
  // header.
  std::string cut = dir.Write("3.msg", StoredMessage().substr(0, 200));
  std::string unknown = dir.Write("notes.txt", "hello");

  // A run over clean files exits 0 with nothing on standard error. Each file is introduced by "==
  // path: " and its summary line.
  Command clean = RunCommand({packet, msg});
  EXPECT_EQ(0, clean.status);
  EXPECT_EQ("", clean.err);
  EXPECT_TRUE(HasLine(clean.out, "== " + packet + ": type-2 packet, 270 bytes"));
  EXPECT_TRUE(HasLine(clean.out, "== " + msg + ": stored message, 217 bytes"));

  Command damaged = RunCommand({msg, cut});
  EXPECT_EQ(1, damaged.status);
  EXPECT_TRUE(HasLine(damaged.out, "== " + msg + ": stored message, 217 bytes"));
  EXPECT_TRUE(HasLine(damaged.out, "== " + cut + ": stored message, 200 bytes"));
  EXPECT_EQ("pelidor-dump: " + cut +
                ": damaged at offset 200: cut short in the text: no byte 0 after it\n",
            damaged.err);

  Command missing = RunCommand({dir.path + "/none.msg"});
  EXPECT_EQ(1, missing.status);
  EXPECT_EQ("pelidor-dump: " + dir.path + "/none.msg: No such file or directory\n", missing.err);

  Command unknownKind = RunCommand({unknown});
  EXPECT_EQ(1, unknownKind.status);
  EXPECT_NE(std::string::npos, unknownKind.err.find("cannot tell what kind of file this is"));
  // --packet forces the reading: the five bytes are listed as a packet, and the damage found makes
  // the status 1.
  Command forced = RunCommand({"--packet", unknown});
  EXPECT_EQ(1, forced.status);
  EXPECT_TRUE(HasLine(forced.out, "== " + unknown + ": type-2 packet, 5 bytes"));

  Command help = RunCommand({"--help"});
  EXPECT_EQ(0, help.status);
  EXPECT_EQ(0u, help.out.find("usage: pelidor-dump"));

  // An unknown option, two forced kinds at once and no arguments at all are each usage errors.
  // They give exit 64, the usage text on standard error and nothing on standard output.
  for (std::vector<std::string> bad :
       {std::vector<std::string>{"--bogus", msg}, {"--packet", "--msg", msg}, {}}) {
    Command c = RunCommand(bad);
    EXPECT_EQ(64, c.status);
    EXPECT_EQ("", c.out);
    EXPECT_NE(std::string::npos, c.err.find("usage: pelidor-dump")) << c.err;
  }
  // After "--" a name that starts with "-" is a file.
  Command dashed = RunCommand({"--", "-x"});
  EXPECT_EQ(1, dashed.status);
  EXPECT_EQ("pelidor-dump: -x: No such file or directory\n", dashed.err);
}

TEST(RunDump, ForcedKindOverridesTheContent) {
  TempDir dir;
  std::string msg = dir.Write("2.msg", StoredMessage());
  // The 217 bytes read as a message file make 2 records, the second partial, and damage gives
  // status 1.
  Command c = RunCommand({"--msgbase", msg});
  EXPECT_EQ(1, c.status);
  EXPECT_TRUE(HasLine(c.out, "== " + msg + ": RBBS-PC message file, 217 bytes, 2 records"));
}

// A packet read as something else -- a message file, a stored message --
// still never shows its password: its eight bytes read as "*", in the
// listing and in the words of any damage found. (The command reads the file
// a window at a time; the password lies in the first.)
TEST(RunDump, APacketReadAsAnotherKindHidesItsPassword) {
  TempDir dir;
  const std::string passwords[] = {"SECRET", "12345678", std::string("\x1B[2J\xFF", 5)};
  for (const std::string& password : passwords) {
    const std::string packet = PacketHeader(2, password) +
                               Packed(0x0101, "Bob Jones", "John Smith", "Hi", kText1) + W(0);
    // The .out name and the content make it a packet when no kind is forced.
    std::string path = dir.Write("00640001.out", packet);
    for (const char* kind : {"--msgbase", "--msg"}) {
      SCOPED_TRACE(std::string(kind) + " " + VisibleBytes(password));
      Command c = RunCommand({kind, path});
      // The message file's first record is shown whole, the masked bytes
      // in it; the stored message's from field ends before them.
      if (std::string(kind) == "--msgbase") {
        EXPECT_NE(std::string::npos, c.out.find("********")) << c.out;
      }
      // Both the raw bytes and their escaped form are looked for, since the listing escapes
      // control and high bytes.
      for (const std::string& shown : {password, VisibleBytes(password)}) {
        EXPECT_EQ(std::string::npos, c.out.find(shown)) << c.out;
        EXPECT_EQ(std::string::npos, c.err.find(shown)) << c.err;
      }
    }
    // As a packet, as before.
    Command asPacket = RunCommand({path});
    EXPECT_EQ(0, asPacket.status) << asPacket.err;
    EXPECT_TRUE(HasLine(asPacket.out, "  password      ********")) << asPacket.out;
  }
}

// ---------------------------------------------------------------------------
// A message's text (--text)

TEST(MessageTextAsSeen, LinesAsACallerReadsThem) {
  struct Case {
    const char* name;
    std::string text;  // the text records' bytes
    std::string seen;
  };
  // Byte 227 ends a line and fill after the text is dropped. Lines that begin with byte 1 or the
  // exact text "SEEN-BY:" are hidden; elsewhere, or in lower case, they stay. Record boundaries do
  // not break a line, and other bytes are escaped as in the listing, CR as ^M.
  const Case cases[] = {
      {"lines end at byte 227, the fill is not shown", Text("Hi Bob\xE3How are you?\xE3"),
       "Hi Bob\nHow are you?\n"},
      {"kludge and SEEN-BY: lines hidden",
       Text("\x01MSGID: 1:2/3 1\xE3Hi\xE3SEEN-BY: 1/2 3\xE3\x01PATH: 1/2\xE3"), "Hi\n"},
      {"only at the start of a line", Text(" SEEN-BY: 1/2\xE3 \x01PID\xE3seen-by: x\xE3"),
       " SEEN-BY: 1/2\n ^APID\nseen-by: x\n"},
      {"blank lines kept", Text("a\xE3\xE3  \xE3" "b\xE3"), "a\n\n  \nb\n"},
      {"a last line without byte 227 loses only its trailing blanks",
       Text("a\xE3  last  "), "a\n  last\n"},
      {"a line runs on into the next record", Text(std::string(128, 'x')) + Text("y\xE3"),
       std::string(128, 'x') + "y\n"},
      {"bytes shown as the listing shows them", Text("caf\x82 ^\\\r\xE3"),
       "caf\\x82 \\^\\\\^M\n"},
      {"nothing but fill", Text(""), ""},
      {"nothing at all", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.seen, MessageTextAsSeen(c.text)) << c.name;
}

// Messages 1 to 3 and a passed-over record numbered 4; message 2's text
// runs over two records.
std::string TextSampleFile() {
  // Message 2's text is 134 bytes before the run of 'a' ends, so the cut at 128 falls inside that
  // run. The rest goes in a record of its own, which is why its block count is 3.
  const std::string two = "\x01MSGID: 1:234/567 1\xE3TO: 1:100/200\xE3" + std::string(100, 'a') +
                          "\xE3SEEN-BY: 100/200\xE3" "Bye\xE3";
  // Messages occupy records 2-3, 4-6, 7-8 and 9-10, with end record 11. Message 4's flag 0x42
  // makes the export pass it over.
  return Checkpoint("2", "11", "1") +
         Message("   1", "JOHN SMITH", "BOB", "21:04:17", "One", "TO: 1:100/200\xE3One\xE3") +
         Message("   2", "MARY BROWN", "BOB", "21:04.17", "Two", two.substr(0, 128), 0xE1, "   3") +
         Text(two.substr(128)) +
         Message("   3", "PELIDOR", "BOB", "21:04:17", "Three", "Letter\xE3") +
         Message("   4", "EVE", "BOB", "21:04:17", "Four", "Gone\xE3", 0x42);
}

TEST(RunDump, TextShowsOneMessageAsACallerReadsIt) {
  TempDir dir;
  const std::string file = dir.Write("notes.txt", TextSampleFile());
  // Options may come before or after the file, and the number may have leading zeros.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"--text", "2", file}, {file, "--msgbase", "--text", "0002"}}) {
    Command c = RunCommand(args);
    EXPECT_EQ(0, c.status) << c.err;
    EXPECT_EQ("", c.err);
    // The MSGID kludge and the SEEN-BY line are hidden, and the 100 'a's come out as one line
    // across the record boundary.
    EXPECT_EQ("TO: 1:100/200\n" + std::string(100, 'a') + "\nBye\n", c.out);
  }
  Command letter = RunCommand({"--text", "3", file});
  EXPECT_EQ(0, letter.status) << letter.err;
  EXPECT_EQ("Letter\n", letter.out);
}

TEST(RunDump, TextRefusesABadNumberAndSaysWhenThereIsNoSuchMessage) {
  TempDir dir;
  const std::string file = dir.Write("NETMAILM.DEF", TextSampleFile());
  // The chain breaks at record 4 (message 2's block count): message 3 lies
  // beyond it.
  std::string broken = TextSampleFile();
  // Message 2's header is record 4, at offset 3 * 128. A block count of 0 there breaks the chain
  // after message 1.
  broken.replace(3 * 128 + 116, 4, "   0");
  const std::string damaged = dir.Write("BROKEN.DEF", broken);
  const std::string missing = dir.path + "/NONE.DEF";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // part of the words on standard error
  };
  const Case cases[] = {
      {{"--text", "0", file}, 64, "--text takes a message number from 1 to 9999, not \"0\""},
      {{"--text", "1x", file}, 64, "--text takes a message number from 1 to 9999, not \"1x\""},
      {{"--text", "10000", file}, 64, "from 1 to 9999, not \"10000\""},
      {{file, "--text"}, 64, "pelidor-dump: --text takes a message number\n"},
      {{"--packet", "--text", "1", file}, 64, "--text reads a message file"},
      {{"--text", "1", file, file}, 64, "--text reads one message file"},
      {{"--text", "7", file}, 1, "pelidor-dump: " + file + ": no message 7 in the chain of headers\n"},
      // A record the export passes over holds no message.
      {{"--text", "4", file}, 1, "pelidor-dump: " + file + ": no message 4 in the chain of headers\n"},
      {{"--text", "3", damaged}, 1,
       "pelidor-dump: " + damaged + ": damaged at offset " + std::to_string(3 * 128 + 116) +
           ": record 4 has the block count"},
      {{"--text", "1", missing}, 1, "pelidor-dump: " + missing + ": No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    Command r = RunCommand(c.args);
    EXPECT_EQ(c.status, r.status) << r.err;
    EXPECT_EQ("", r.out);
    EXPECT_NE(std::string::npos, r.err.find(c.err)) << r.err;
    // Every usage error also prints the usage text.
    if (c.status == 64) {
      EXPECT_NE(std::string::npos, r.err.find("usage: pelidor-dump")) << r.err;
    }
  }
  // Message 1 lies before the break: it is shown.
  Command before = RunCommand({"--text", "1", damaged});
  EXPECT_EQ(0, before.status) << before.err;
  EXPECT_EQ("TO: 1:100/200\nOne\n", before.out);
}

// cmd hands "*" and "?" to the program; pelidor-dump matches them as
// Windows matches names.
TEST(DumpWildcards, MatchAsWindowsMatchesNames) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.out", "00640001.out", true},
      {"*.out", "00640001.OUT", true},
      {"*.OUT", "00640001.out", true},
      {"*.out", "00640001.out.bak", false},
      {"*.out", "00640001.bsy", false},
      {"*.?ut", "00640001.hut", true},
      {"*.?ut", "00640001.ut", false},
      {"0064????.out", "00640001.out", true},
      {"0064????.out", "0064001.out", false},
      {"*", "anything", true},
      {"*", "", true},
      {"a*b*c", "aXXbYYbZc", true},
      {"a*b*c", "aXXbYYbZ", false},
      {"5.msg", "5.MSG", true},
      {"5.msg", "15.msg", false},
  };
  // Matching ignores case and takes the whole name: * matches any run, the empty one included, and
  // ? exactly one character.
  for (const Case& c : cases) {
    EXPECT_EQ(WildcardMatches(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
  }
}

// On Windows a pattern is expanded to the files of its directory, named with
// the directory as written; elsewhere the shell did that, and an argument is
// taken as it is, "*" and all.
TEST(DumpWildcards, ArgumentsExpandOnlyWhereTheShellLeavesThat) {
  TempDir dir;
  dir.Write("b.out", "");
  dir.Write("A.OUT", "");
  dir.Write("a.bsy", "");
  std::filesystem::create_directory(dir.path + "/c.out");  // a directory: no file to list
  // The directory written with a backslash, as cmd users write it. On Windows the expanded names
  // keep that prefix.
  const std::string dos = dir.path + "\\";                  // the directory as cmd users write it
  struct Case {
    std::string arg;
    std::vector<std::string> windows;  // the files named on Windows
    std::string windowsWhy;
  } cases[] = {
      {dos + "*.out", {dos + "A.OUT", dos + "b.out"}, ""},
      {dir.path + "/?.bsy", {dir.path + "/a.bsy"}, ""},
      {dos + "*.cut", {}, "no file matches"},
      {dos + "b.out", {dos + "b.out"}, ""},  // no pattern: as written
  };
  for (const Case& c : cases) {
    // why starts as "left over" so the test sees ExpandedArgument set it: "" on success, or its
    // reason when nothing matches.
    std::string why = "left over";
    std::vector<std::string> files = ExpandedArgument(c.arg, why);
    if (ThisSystem() == HostSystem::kWindows) {
      EXPECT_EQ(files, c.windows) << c.arg;
      EXPECT_EQ(why, c.windowsWhy) << c.arg;
    } else {
      EXPECT_EQ(files, std::vector<std::string>{c.arg});
      EXPECT_EQ(why, "") << c.arg;
    }
  }
  // A directory that cannot be listed is said to be so, by the listing.
  std::string why;
  // A pattern in a directory that does not exist gives no files on Windows, and why names the
  // directory. Elsewhere the argument passes through unchanged with why left empty.
  std::vector<std::string> files = ExpandedArgument(dir.path + "/nodir/*.out", why);
  if (ThisSystem() == HostSystem::kWindows) {
    EXPECT_TRUE(files.empty());
    EXPECT_NE(why.find("directory not found"), std::string::npos) << why;
  } else {
    EXPECT_EQ(why, "");
  }
}

}  // namespace
}  // namespace pel
