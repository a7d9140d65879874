// Export into Binkley-style outbound packets: names and directories, whole
// packets byte for byte, appending across runs, busy flags, failures.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "board.h"

namespace e2e {
namespace {

// Runs the program against a prepared board and checks what it exports as netmail packets in the
// outbound area. Each case builds a board from a config and a message file and runs once or twice.
// It then compares the packet, the log, the message file, the console output and the whole file
// tree with expectations built from HeaderFor, PackedFor and the harness's ExpectedBody. Packet
// names come from the hex net and node: net 100, node 1 gives 00640001. Other zones go into a
// sibling directory with a hex zone suffix. Further tests cover appending on a second run, several
// messages in one run, busy flags that divert the message to the netmail directory, writer
// failures and existing files that are not sound packets.
std::vector<std::string> PacketConfig() { return With(BaseConfig(), "FLAVOR OUT"); }

// The header a packet gets from the message that creates it.
PacketHeader HeaderFor(const Header& header, uint16_t origNode, uint16_t destNode,
                       uint16_t origNet, uint16_t destNet, uint16_t origZone, uint16_t destZone) {
  // Fills the date fields of the packet header from the message's "MM-DD-YY" date and "HH:MM:SS"
  // time by fixed offsets; the node, net and zone arguments are copied unchanged.
  PacketHeader h;
  // Reads the two characters at the offset as a decimal number; atoi yields 0 when they hold no
  // digits, and substr throws std::out_of_range if the offset passes the end of the string.
  auto number = [](const std::string& text, size_t at) {
    return static_cast<uint16_t>(std::atoi(text.substr(at, 2).c_str()));
  };
  uint16_t yy = number(header.date, 6);
  // Two-digit years pivot at 70: "92" gives 1992, "05" gives 2005, and "69" would give 2069.
  h.year = static_cast<uint16_t>(yy < 70 ? 2000 + yy : 1900 + yy);
  // The month is stored zero-based: "12-31-92" yields month 11, day 31, year 1992.
  h.month = static_cast<uint16_t>(number(header.date, 0) - 1);
  h.day = number(header.date, 3);
  h.hour = number(header.time, 0);
  h.minute = number(header.time, 3);
  h.second = number(header.time, 6);
  h.origNode = origNode;
  h.destNode = destNode;
  h.origNet = origNet;
  h.destNet = destNet;
  h.origZone = origZone;
  h.destZone = destZone;
  return h;
}

// The packed form of a harness message from JOHN SMITH to BOB JONES.
PackedMessage PackedFor(const Message& message, uint16_t origNode, uint16_t destNode,
                        uint16_t origNet, uint16_t destNet, const std::string& body) {
  // Builds the expected packed message; only the addresses and body vary by case, while the names
  // and the subject (padded with 14 spaces) are fixed to match the harness message.
  PackedMessage m;
  m.origNode = origNode;
  m.destNode = destNode;
  m.origNet = origNet;
  m.destNet = destNet;
  // A status of "*" maps to attribute 1 and anything else to 0; the private case run with KILLSENT
  // 1 still expects exactly 1.
  m.attribute = message.header.status == "*" ? 1 : 0;
  m.dateTime = DateTimeField(message.header.date, message.header.time);
  m.to = "Bob Jones";
  m.from = "John Smith";
  m.subject = "Hello There" + std::string(14, ' ');
  m.body = body;
  return m;
}

// Takes the base list by value, adds the extra entries and sorts the result, so the expected tree
// does not depend on the order in which entries were pushed.
std::vector<std::string> TreeWith(std::vector<std::string> tree, const std::vector<std::string>& more) {
  for (const std::string& entry : more) tree.push_back(entry);
  std::sort(tree.begin(), tree.end());
  return tree;
}

// Entries a board holds after a run that leaves no export files; directories carry a trailing
// slash, as in the expected lists below.
const std::vector<std::string> kBaseTree = {"MSGS",     "PELIDOR.CFG", "PELIDOR.LOG",
                                            "PELIDOR.MID", "netmail/", "outbound/"};

// One export scenario: the board's config and message, the directories it needs, where the packet
// lands, and the exact packet, log line and console destination expected.
struct PacketCase {
  std::string name;
  std::vector<std::string> config;
  Message message;
  std::vector<std::string> dirs;  // made in the board before the run
  bool dirsMadeByRun = false;     // ... or left to the run, which makes them
  std::string packet;             // where the packet must be
  Packet expected;
  // The export line expected in the log, wrapped by BeginLine and EndLine when compared.
  std::string logLine;
  // The address shown in the "Creating FTSC-0001 Netmail Packet for" console line.
  std::string destination;
};

std::vector<PacketCase> PacketCases() {
  std::vector<PacketCase> cases;
  const std::vector<std::string> config = PacketConfig();

  // Builds the expectations for a message from the main address 1:234/56 to 1:100/1, whose packet
  // is named 00640001 (net 100 is hex 64, node 1 is 0001); callers pass the extension in the path
  // and adjust fields afterwards for variants.
  auto own = [&](const std::string& name, std::vector<std::string> cfg, Message message,
                 const std::string& packet) {
    PacketCase c;
    c.name = name;
    c.config = std::move(cfg);
    c.message = message;
    c.packet = packet;
    // Header addresses in order: origNode 56, destNode 1, origNet 234, destNet 100, both zones 1.
    c.expected.header = HeaderFor(message.header, 56, 1, 234, 100, 1, 1);
    c.expected.messages = {PackedFor(message, 56, 1, 234, 100,
                                     ExpectedBody({"1:234/56", 0}, ExtractedText(message)))};
    c.logLine = PacketExportLine("John Smith", "1:234/56", "BOB JONES", "1:100/1");
    c.destination = "1:100/1";
    return c;
  };

  {
    Message message;
    message.header.date = "01-05-92";
    // "01-05-92" yields month 0 in the header, the lowest value the zero-based month takes.
    cases.push_back(own("own zone, a January date", config, message, "outbound/00640001.out"));
  }
  {
    Message message;
    message.header.date = "03-07-05";
    // Exercises the pivot: year 05 becomes 2005, not 1905.
    cases.push_back(own("two-digit year 05", config, message, "outbound/00640001.out"));
  }
  // A flavour in any letter case; the packet's extension is lower case.
  cases.push_back(own("FLAVOR Cut in mixed case", With(config, "FLAVOR Cut"), Message{},
                      "outbound/00640001.cut"));
  cases.push_back(own("FLAVOR iut", With(config, "FLAVOR iut"), Message{},
                      "outbound/00640001.iut"));
  {
    Message message;
    message.header.status = "*";
    // The private status gives attribute 1 through PackedFor; even with KILLSENT 1 the expected
    // packet carries no further attribute bits.
    cases.push_back(own("private message: attribute 1, no local or kill/sent bit",
                        With(config, "KILLSENT 1"), message, "outbound/00640001.out"));
  }
  {
    // A point in the origin address leaves the packet name unchanged; only the expected body and
    // the log line's origin switch to 1:234/56.7.
    PacketCase c = own("origin with a point", With(config, "ADDRESS 1:234/56.7"), Message{},
                       "outbound/00640001.out");
    c.expected.messages[0].body = ExpectedBody({"1:234/56.7", 0, "", "", "7"},
                                               ExtractedText(Message{}));
    c.logLine = PacketExportLine("John Smith", "1:234/56.7", "BOB JONES", "1:100/1");
    cases.push_back(c);
  }
  // Both spellings of an existing zone directory are accepted; zone 2 gives the suffix .002 and
  // 5020/1 gives 139c0001, since 5020 is hex 139c.
  for (const char* dir : {"outbound.002", "OUTBOUND.002"}) {
    Message message;
    message.header.date = "12-31-92";
    message.lines = {"TO: 2:5020/1", "Hi"};
    PacketCase c;
    c.name = std::string("other zone, December, zone directory ") + dir;
    // AKA1 in zone 2 makes the message leave from 2:250/1, so the header carries node 1, net 250
    // and zone 2 on both sides.
    c.config = With(config, "AKA1 2:250/1");
    c.message = message;
    c.dirs = {dir};
    c.packet = std::string(dir) + "/139c0001.out";
    c.expected.header = HeaderFor(message.header, 1, 1, 250, 5020, 2, 2);
    c.expected.messages = {PackedFor(message, 1, 1, 250, 5020,
                                     ExpectedBody({"2:250/1", 0}, ExtractedText(message)))};
    c.logLine = PacketExportLine("John Smith", "2:250/1", "BOB JONES", "2:5020/1");
    c.destination = "2:5020/1";
    cases.push_back(c);
  }
  {
    // No alternative address of zone 2: sent from the main address, with
    // the INTL line, and the header names both zones.
    Message message;
    message.lines = {"TO: 2:5020/1", "Hi"};
    PacketCase c;
    c.name = "other zone from the main address";
    c.config = With(config, "AKA1 3:1/1");
    c.message = message;
    c.dirs = {"outbound.002"};
    c.packet = "outbound.002/139c0001.out";
    // The origin zone 1 and destination zone 2 differ here, unlike every other case built in this
    // function.
    c.expected.header = HeaderFor(message.header, 56, 1, 234, 5020, 1, 2);
    c.expected.messages = {PackedFor(message, 56, 1, 234, 5020,
                                     ExpectedBody({"1:234/56", 0, "2:5020/1", "1:234/56"},
                                                  ExtractedText(message)))};
    c.logLine = PacketExportLine("John Smith", "1:234/56", "BOB JONES", "2:5020/1");
    c.destination = "2:5020/1";
    cases.push_back(c);
    // The copy keeps all expectations and only dirsMadeByRun changes, so the run must create
    // outbound.002 itself, and the expected tree still lists it in lower case.
    c.name = "a missing zone directory is made, in lower case beside the outbound";
    c.dirsMadeByRun = true;
    cases.push_back(c);
  }
  {
    Message message;
    message.lines = {"TO: 4096:1/1", "Hi"};
    PacketCase c;
    c.name = "zone 4096 gives a four-digit zone directory";
    c.config = With(config, "AKA1 4096:1/2");
    c.message = message;
    // 4096 is hex 1000, so the zone suffix grows to four digits, while net 1 and node 1 give
    // 00010001.
    c.dirs = {"outbound.1000"};
    c.packet = "outbound.1000/00010001.out";
    c.expected.header = HeaderFor(message.header, 2, 1, 1, 1, 4096, 4096);
    c.expected.messages = {PackedFor(message, 2, 1, 1, 1,
                                     ExpectedBody({"4096:1/2", 0}, ExtractedText(message)))};
    c.logLine = PacketExportLine("John Smith", "4096:1/2", "BOB JONES", "4096:1/1");
    c.destination = "4096:1/1";
    cases.push_back(c);
  }
  {
    Message message;
    message.lines = {"TO: 1:234/56.3", "Hi"};
    PacketCase c;
    c.name = "point of the own node goes into the point directory (lower case, as a mailer makes it)";
    c.config = config;
    c.message = message;
    // The point directory is named after the own net and node, 234 and 56 in hex (00ea0038); the
    // packet inside is named after point 3 alone (00000003).
    c.dirs = {"outbound/00ea0038.pnt"};
    c.packet = "outbound/00ea0038.pnt/00000003.out";
    // The header holds node 56 as both origin and destination; the point number does not appear in
    // it.
    c.expected.header = HeaderFor(message.header, 56, 56, 234, 234, 1, 1);
    c.expected.messages = {PackedFor(message, 56, 56, 234, 234,
                                     ExpectedBody({"1:234/56", 0, "", "", "", "3"},
                                                  ExtractedText(message)))};
    c.logLine = PacketExportLine("John Smith", "1:234/56", "BOB JONES", "1:234/56.3");
    c.destination = "1:234/56.3";
    cases.push_back(c);
    c.name = "a missing point directory is made";
    c.dirsMadeByRun = true;
    cases.push_back(c);
    // c is reused for the next cases, so the flag is reset to let them pre-create their
    // directories again.
    c.dirsMadeByRun = false;

    message.lines = {"TO: 1:234/100.3", "Hi"};
    c.name = "point of another node plays no part in the names";
    c.message = message;
    // No directory is needed: the point of node 100 is packed for that node, and 00ea0064 is net
    // 234 and node 100 in hex.
    c.dirs = {};
    c.packet = "outbound/00ea0064.out";
    c.expected.header = HeaderFor(message.header, 56, 100, 234, 234, 1, 1);
    c.expected.messages = {PackedFor(message, 56, 100, 234, 234,
                                     ExpectedBody({"1:234/56", 0, "", "", "", "3"},
                                                  ExtractedText(message)))};
    c.logLine = PacketExportLine("John Smith", "1:234/56", "BOB JONES", "1:234/100.3");
    c.destination = "1:234/100.3";
    cases.push_back(c);

    message.lines = {"TO: 1:234/56", "Hi"};
    c.name = "the own node without a point";
    c.message = message;
    // dirs stays empty from the previous case; the name shares the point directory's stem but ends
    // in .out.
    c.packet = "outbound/00ea0038.out";
    c.expected.header = HeaderFor(message.header, 56, 56, 234, 234, 1, 1);
    c.expected.messages = {PackedFor(message, 56, 56, 234, 234,
                                     ExpectedBody({"1:234/56", 0}, ExtractedText(message)))};
    c.logLine = PacketExportLine("John Smith", "1:234/56", "BOB JONES", "1:234/56");
    c.destination = "1:234/56";
    cases.push_back(c);
  }
  return cases;
}

TEST(Packet, CreatedPacketsMatchByteForByte) {
  E2E_REQUIRE_FAKETIME();
  // Each case runs on a fresh Board, so no file from one case reaches another.
  for (const PacketCase& c : PacketCases()) {
    SCOPED_TRACE(c.name);
    Board board;
    MessageFile file;
    file.messages = {c.message};
    PrepareBoard(board, c.config, file);
    std::vector<std::string> made;
    for (const std::string& dir : c.dirs) {
      // The directory is expected in the tree either way; it is made here only when the case does
      // not leave it to the run.
      if (!c.dirsMadeByRun) MakeDir(board.Path(dir));
      made.push_back(dir + "/");
    }
    // The packet is the only new file expected besides the listed directories.
    made.push_back(c.packet);
    RunResult run = RunPelidor(board);

    EXPECT_TRUE(RanWith(run, 0));
    // Exactly the packet is new: no busy flag, no directory, nothing else.
    EXPECT_EQ(ListTree(board.dir), TreeWith(kBaseTree, made));
    // Compared as whole encoded bytes, so the header, every packed message and the packet end must
    // all match.
    EXPECT_TRUE(SameBytes(EncodePacket(c.expected), ReadFile(board.Path(c.packet))));
    EXPECT_TRUE(SameBytes(BeginLine() + c.logLine + EndLine(), ReadFile(board.Path("PELIDOR.LOG"))));
    MessageFile after = file;
    // After export the message's header must carry the mark Marked applies; the rest of MSGS stays
    // byte for byte.
    after.messages[0].header = Marked(after.messages[0].header);
    EXPECT_TRUE(SameBytes(BuildMessageFile(after), ReadFile(board.Path("MSGS"))));
    // HasLinesInOrder checks order, so the "From:" line must follow the creation line.
    EXPECT_TRUE(HasLinesInOrder(run.output, {"Creating FTSC-0001 Netmail Packet for " + c.destination,
                                             "From:  John Smith     To:  Bob Jones"}));
  }
}

// Two runs on one board: the first creates the packet, and the second must append the new message
// without rewriting what the first wrote.
TEST(Packet, SecondRunAppendsAndKeepsTheHeader) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  Message first;
  first.header.status = "*";
  first.header.date = "12-31-92";
  first.lines = {"TO: 1:100/1", "first run"};
  MessageFile file;
  file.messages = {first};
  PrepareBoard(board, PacketConfig(), file);
  RunResult run1 = RunPelidor(board);
  EXPECT_TRUE(RanWith(run1, 0));

  Packet expected;
  expected.header = HeaderFor(first.header, 56, 1, 234, 100, 1, 1);
  expected.messages = {PackedFor(first, 56, 1, 234, 100,
                                 ExpectedBody({"1:234/56", 0}, ExtractedText(first)))};
  // Keeps the first run's bytes so the second run's packet prefix can be compared with them.
  const std::string afterFirst = ReadFile(board.Path("outbound/00640001.out"));
  EXPECT_TRUE(SameBytes(EncodePacket(expected), afterFirst));
  EXPECT_TRUE(HasLine(run1.output, "Creating FTSC-0001 Netmail Packet for 1:100/1"));

  // The board adds a message; the next run appends it.
  Message second;
  second.header.msgNumber = "   2";
  second.header.date = "01-02-93";
  second.header.time = "23:59:58";
  second.lines = {"TO: 1:100/1", "second run", "two lines"};
  // The first message is marked as the first run left it, so the second run should add only the
  // new one to the packet.
  file.messages[0].header = Marked(first.header);
  file.messages.push_back(second);
  WriteFile(board.Path("MSGS"), BuildMessageFile(file));
  RunResult run2 = RunPelidor(board);
  EXPECT_TRUE(RanWith(run2, 0));

  // The clock has not moved, but the serial goes on past the block the
  // first run reserved: a MSGID never repeats.
  expected.messages.push_back(PackedFor(second, 56, 1, 234, 100,
                                        ExpectedBody({"1:234/56", 256}, ExtractedText(second))));
  // The expected packet now holds both messages, the second with index 256, and must equal the
  // file byte for byte.
  const std::string afterSecond = ReadFile(board.Path("outbound/00640001.out"));
  EXPECT_TRUE(SameBytes(EncodePacket(expected), afterSecond));
  // The leading 58 bytes must be identical after the append, even though the second message
  // carries a later date.
  EXPECT_EQ(afterSecond.substr(0, 58), afterFirst.substr(0, 58));
  EXPECT_TRUE(HasLine(run2.output, "Appending Netmail Packet for 1:100/1"));
  const std::string line = PacketExportLine("John Smith", "1:234/56", "BOB JONES", "1:100/1");
  // Each run writes its own BeginLine/EndLine block to the log, the second after the first.
  EXPECT_TRUE(SameBytes(BeginLine() + line + EndLine() + BeginLine() + line + EndLine(),
                        ReadFile(board.Path("PELIDOR.LOG"))));
  // Appending creates nothing new: the tree still holds just the one packet.
  EXPECT_EQ(ListTree(board.dir), TreeWith(kBaseTree, {"outbound/00640001.out"}));
}

// Several messages in one run: the packet of each node parses back into
// exactly those messages; a byte 0 in a caller's text cannot end a body
// early and make the bytes behind it read as more packed messages.
TEST(Packet, PacketOfSeveralMessagesParsesBack) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  Message a;
  a.lines = {"TO: 1:100/1", "first"};
  Message b;
  b.header.msgNumber = "   2";
  b.header.status = "*";
  // A forged packed message behind a byte 0: type 2, then node words.
  b.lines = {"TO: 1:100/1", std::string("evil\0\x02\0\x38\0\x05\0", 11) + "tail"};
  Message c;
  c.header.msgNumber = "   3";
  // Addressed to node 2, so c gets its own packet, while a, b and d share node 1's.
  c.lines = {"TO: 1:100/2", "other node"};
  Message d;
  d.header.msgNumber = "   4";
  d.header.date = "11-30-91";
  // The empty line in the middle must survive into the packed body.
  d.lines = {"TO: 1:100/1", "fourth", "", "after an empty line"};
  MessageFile file;
  file.messages = {a, b, c, d};
  PrepareBoard(board, PacketConfig(), file);
  RunResult run = RunPelidor(board);
  EXPECT_TRUE(RanWith(run, 0));

  // NUL bytes in the caller's text are expected as spaces, and the index passed to ExpectedBody
  // follows the message's position in MSGS (0 to 3), not its place in a packet.
  auto body = [](const Message& m, int index) {
    std::string text = ExtractedText(m);
    std::replace(text.begin(), text.end(), '\0', ' ');
    return ExpectedBody({"1:234/56", index}, text);
  };
  Packet node1;
  node1.header = HeaderFor(a.header, 56, 1, 234, 100, 1, 1);
  node1.messages = {PackedFor(a, 56, 1, 234, 100, body(a, 0)),
                    PackedFor(b, 56, 1, 234, 100, body(b, 1)),
                    PackedFor(d, 56, 1, 234, 100, body(d, 3))};
  Packet node2;
  // Node 2's header is built from c's date, since c is the message that creates that packet.
  node2.header = HeaderFor(c.header, 56, 2, 234, 100, 1, 1);
  node2.messages = {PackedFor(c, 56, 2, 234, 100, body(c, 2))};

  Packet parsed;
  const std::string bytes1 = ReadFile(board.Path("outbound/00640001.out"));
  // An empty result means the parse succeeded; on failure the bytes are printed, and ASSERT stops
  // the test before the loop indexes missing messages.
  ASSERT_EQ(ParsePacket(bytes1, &parsed), "") << Printable(bytes1);
  // Exactly three messages: the forged bytes in b must stay inside its body.
  ASSERT_EQ(parsed.messages.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE("packed message " + std::to_string(i + 1));
    const PackedMessage& got = parsed.messages[i];
    const PackedMessage& want = node1.messages[i];
    EXPECT_EQ(got.attribute, want.attribute);
    EXPECT_EQ(got.dateTime, want.dateTime);
    EXPECT_EQ(got.to, want.to);
    EXPECT_EQ(got.from, want.from);
    EXPECT_EQ(got.subject, want.subject);
    EXPECT_TRUE(SameBytes(want.body, got.body));
  }
  // Beyond the field checks, the whole file must equal the encoding of node1.
  EXPECT_TRUE(SameBytes(EncodePacket(node1), bytes1));
  EXPECT_TRUE(SameBytes(EncodePacket(node2), ReadFile(board.Path("outbound/00640002.out"))));
  // The output follows MSGS order: node 1's packet is created and appended to, then node 2's is
  // created, then node 1's is appended again for d.
  EXPECT_TRUE(HasLinesInOrder(run.output, {"Creating FTSC-0001 Netmail Packet for 1:100/1",
                                           "Appending Netmail Packet for 1:100/1",
                                           "Creating FTSC-0001 Netmail Packet for 1:100/2",
                                           "Appending Netmail Packet for 1:100/1"}));
  const std::string line1 = PacketExportLine("John Smith", "1:234/56", "BOB JONES", "1:100/1");
  const std::string line2 = PacketExportLine("John Smith", "1:234/56", "BOB JONES", "1:100/2");
  // One run writes a single block: one BeginLine, the four export lines in message order, then one
  // EndLine.
  EXPECT_TRUE(SameBytes(BeginLine() + line1 + line1 + line2 + line1 + EndLine(),
                        ReadFile(board.Path("PELIDOR.LOG"))));
  EXPECT_EQ(ListTree(board.dir),
            TreeWith(kBaseTree, {"outbound/00640001.out", "outbound/00640002.out"}));
}

// A busy flag of the mailer, in any letter case: the message goes to the
// netmail directory, the flag is left as it was, no packet is touched.
struct BusyCase {
  const char* name;
  std::string destination;
  // Directories made before the run, relative to the board.
  std::vector<std::string> dirs;
  // Path of the flag file; its last letter decides its content below.
  std::string flag;
};

TEST(Packet, BusyFlagSendsTheMessageToTheNetmailDirectory) {
  E2E_REQUIRE_FAKETIME();
  // The point case puts its flag inside the point directory, named after point 3.
  const std::vector<BusyCase> cases = {
      {"mailer's lower-case flag", "1:100/1", {}, "outbound/00640001.bsy"},
      {"upper-case flag", "1:100/1", {}, "outbound/00640001.BSY"},
      {"flag of a point of the own node", "1:234/56.3", {"outbound/00ea0038.pnt"},
       "outbound/00ea0038.pnt/00000003.bsy"},
  };
  for (const BusyCase& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    Message message;
    message.lines = {"TO: " + c.destination, "Hi"};
    MessageFile file;
    file.messages = {message};
    PrepareBoard(board, PacketConfig(), file);
    std::vector<std::string> made;
    for (const std::string& dir : c.dirs) {
      MakeDir(board.Path(dir));
      made.push_back(dir + "/");
    }
    // A flag naming a live process (this test), or no process at all, is
    // the mailer's.
    const std::string flagText = c.flag.back() == 'Y' ? "" : std::to_string(getpid()) + "\n";
    WriteFile(board.Path(c.flag), flagText);
    made.push_back(c.flag);
    // The diverted message becomes netmail/2.msg; the expected tree has no packet at all.
    made.push_back("netmail/2.msg");
    RunResult run = RunPelidor(board);

    EXPECT_TRUE(RanWith(run, 0));
    EXPECT_EQ(ListTree(board.dir), TreeWith(kBaseTree, made));
    // The flag's content must be untouched, so the program must neither remove nor rewrite it.
    EXPECT_EQ(ReadFile(board.Path(c.flag)), flagText);
    StoredMessage stored;
    EXPECT_EQ(DecodeStoredMessage(ReadFile(board.Path("netmail/2.msg")), &stored), "");
    EXPECT_EQ(stored.from, "John Smith");
    EXPECT_EQ(stored.to, "Bob Jones");
    EXPECT_EQ(stored.attribute, 0x0100);
    // Only a point destination adds the "3" field to the expected body.
    std::string topt = c.destination.find('.') != std::string::npos ? "3" : "";
    EXPECT_TRUE(SameBytes(ExpectedBody({"1:234/56", 0, "", "", "", topt}, ExtractedText(message)),
                          stored.body));
    // The log carries a notice line before the export line that names the stored 2.MSG.
    EXPECT_TRUE(SameBytes(
        BeginLine() + "* Pelidor detected a Binkley .BSY flag and wrote to Netmail area instead\r\n" +
            StoredExportLine("John Smith", "1:234/56", "BOB JONES", c.destination, "2.MSG") +
            EndLine(),
        ReadFile(board.Path("PELIDOR.LOG"))));
    EXPECT_TRUE(HasLine(run.output, "Creating Netmail as 2.MSG for " + c.destination));
  }
}

// Failures of the packet writer are failures of the system: reported under
// "Outbound area", nothing left behind (no packet, no busy flag, no
// directory, an existing packet unchanged), the message left unmarked for
// the next run, and the abort end.
struct OutboundFailure {
  const char* name;
  std::vector<std::string> config;
  std::string destination;
  std::string existingPacket;  // outbound/00640001.OUT before the run
  // The code expected in the problem report's lines.
  std::string code;
};

TEST(Packet, WriterFailuresLeaveNothingBehind) {
  E2E_REQUIRE_FAKETIME();
  // One case: its OUTBOUND setting names nodir, which the test does not make.
  const std::vector<OutboundFailure> cases = {
      {"missing outbound directory", With(PacketConfig(), "OUTBOUND nodir"), "1:100/1", "", "76"},
  };
  for (const OutboundFailure& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    Message message;
    message.lines = {"TO: " + c.destination, "Hi"};
    MessageFile file;
    file.messages = {message};
    PrepareBoard(board, c.config, file);
    // An empty existingPacket means no file is written beforehand.
    if (!c.existingPacket.empty()) WriteFile(board.Path("outbound/00640001.out"), c.existingPacket);
    // The run may add only the log and the MID file; TreeWith sorts the list so that it can be
    // compared with the tree after the run.
    std::vector<std::string> treeBefore =
        TreeWith(ListTree(board.dir), {"PELIDOR.LOG", "PELIDOR.MID"});
    RunResult run = RunPelidor(board);

    // Exit code 1 marks the abort end.
    EXPECT_TRUE(RanWith(run, 1));
    std::string log = ReadFile(board.Path("PELIDOR.LOG"));
    std::string report = BeginLine() + ProblemLines("Rats!", c.code, "   1", "Outbound area");
    // Only a prefix of the log is checked: it must start with the problem report naming message "
    // 1" and the Outbound area.
    EXPECT_EQ(log.compare(0, report.size(), report), 0) << log;
    EXPECT_EQ(ListTree(board.dir), treeBefore);
    if (!c.existingPacket.empty()) {
      EXPECT_TRUE(SameBytes(c.existingPacket, ReadFile(board.Path("outbound/00640001.out"))));
    }
    // MSGS must equal the file as prepared, so the message stays unmarked for the next run.
    EXPECT_TRUE(SameBytes(BuildMessageFile(file), ReadFile(board.Path("MSGS"))));
  }
}

// A file under the packet's name that is not a sound packet -- cut short,
// junk after its end, something else entirely -- is never written to: it
// stays byte for byte, the message goes to the netmail directory, and the
// log names the file and the byte where it went wrong.
TEST(Packet, DamagedOrForeignPacketsAreLeftAlone) {
  E2E_REQUIRE_FAKETIME();
  Message earlier;
  earlier.lines = {"TO: 1:100/1", "earlier"};
  Packet sound;
  sound.header = HeaderFor(earlier.header, 56, 1, 234, 100, 1, 1);
  // A sound packet from 1:234/56 to 1:100/1 with a bare "earlier\r" body; only its encoded bytes
  // matter, as the base of the damaged variants.
  sound.messages = {PackedFor(earlier, 56, 1, 234, 100, "earlier\r")};
  const std::string whole = EncodePacket(sound);
  struct Case {
    const char* name;
    std::string bytes;
    size_t offset;  // where the walk stops
  };
  // Each offset is where parsing gives up: 1 for a lone byte, 100 for a 100-byte cut, two bytes
  // before the end when the last two bytes are dropped, and the old end when junk follows.
  const std::vector<Case> cases = {
      {"one byte", "\x07", 1},
      {"cut short inside the packed message", whole.substr(0, 100), 100},
      {"without its packet end", whole.substr(0, whole.size() - 2), whole.size() - 2},
      {"junk after the packet end", whole + "junk", whole.size()},
      {"a foreign file", std::string("PK\x03\x04") + std::string(80, 'z'), 18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    Message message;
    MessageFile file;
    file.messages = {message};
    PrepareBoard(board, PacketConfig(), file);
    // The file is written before the run, under the name the default message's packet would take.
    WriteFile(board.Path("outbound/00640001.out"), c.bytes);
    RunResult run = RunPelidor(board);

    // Exit 0: a damaged packet is not a failure, and the message still goes out through the
    // netmail directory.
    EXPECT_TRUE(RanWith(run, 0));
    EXPECT_TRUE(SameBytes(c.bytes, ReadFile(board.Path("outbound/00640001.out"))));
    EXPECT_EQ(ListTree(board.dir),
              TreeWith(kBaseTree, {"netmail/2.msg", "outbound/00640001.out"}));
    std::string log = ReadFile(board.Path("PELIDOR.LOG"));
    // Only the text up to the opening parenthesis is matched, so whatever follows it in the log
    // line is not checked.
    std::string line = "* Pelidor left " + ShownPath("outbound/00640001.out") +
                       " alone: not a sound packet at byte " +
                       std::to_string(c.offset) + " (";
    EXPECT_NE(log.find(line), std::string::npos) << Printable(log);
    // The diversion shows in the log through the stored file's "(2.MSG)".
    EXPECT_NE(log.find("(2.MSG)"), std::string::npos) << Printable(log);
    MessageFile after = file;
    // The message is marked as exported even though it went to the netmail directory instead of a
    // packet.
    after.messages[0].header = Marked(after.messages[0].header);
    EXPECT_TRUE(SameBytes(BuildMessageFile(after), ReadFile(board.Path("MSGS"))));
  }
}

}  // namespace
}  // namespace e2e
