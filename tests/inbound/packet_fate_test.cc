// What the import makes of a packet read: left, set aside (which
// extension, which words) or posted, each rule against the one it must
// outrank; mail for other systems; the board's addresses and USERLIST's
// names; the exit code an import's tally gives.
#include "inbound/packet_fate.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../support/formats.h"
#include "config/config.h"
#include "config/settings.h"

namespace pel {
namespace {

// The board is 1:234/56 (AKA 1:234/57); PKTPWD keeps "Secret" for the link
// 1:250/1.
const char kLinks[] = "PKTPWD1 1:250/1 Secret\r\n";

// ParseAddress fills each slot in place. ADDRESS comes first, then the AKA, which is the order the
// board's list is judged in.
std::vector<FidoAddress> Board() {
  std::vector<FidoAddress> board(2);
  ParseAddress("1:234/56", board[0]);
  ParseAddress("1:234/57", board[1]);
  return board;
}

// Sends kLinks through the same parse, settings and link-settings steps a config file takes, so
// PKTPWD1 reaches JudgeReadPacket as it would in a real run.
LinkSettings Links() { return ReadLinkSettings(ReadSettings(ParseConfigText(kLinks))); }

// The defaults are the ordinary case: a packet from the link 1:250/1, with its password, to the
// board's main address, holding one netmail from the link itself.
struct Sent {
  long fromNet = 250, fromNode = 1;  // the packet's origin
  long toNode = 56;                  // the packet's destination, 1:234/<toNode>
  std::string password = "Secret";
  // One packed message is made for each entry; a body that starts with "AREA:" makes that message
  // echomail.
  std::vector<std::string> bodies = {"Hello\r"};
  // These can differ from fromNet/fromNode, which models mail routed through another node's
  // packet.
  long msgFromNet = 250, msgFromNode = 1;  // each message's origin
};

// Zones are fixed at 1 and the destination net at 234, so a case can vary only the node.
std::string PacketBytes(const Sent& s) {
  testfmt::Packet p;
  p.header.origZone = 1;
  p.header.origNet = static_cast<uint16_t>(s.fromNet);
  p.header.origNode = static_cast<uint16_t>(s.fromNode);
  p.header.destZone = 1;
  p.header.destNet = 234;
  p.header.destNode = static_cast<uint16_t>(s.toNode);
  p.header.year = 2024;
  // The password field is eight bytes padded with zero bytes; for example, "Secret" gets two. A
  // password must therefore be at most eight characters.
  p.header.password = s.password + std::string(8 - s.password.size(), '\0');
  for (const std::string& body : s.bodies) {
    testfmt::PackedMessage m;
    m.origNet = static_cast<uint16_t>(s.msgFromNet);
    m.origNode = static_cast<uint16_t>(s.msgFromNode);
    m.destNet = 234;
    // Every message is addressed to 1:234/56 whatever toNode is, so not-for-the-board cases turn
    // on the header alone.
    m.destNode = 56;
    // The date field's terminating zero byte is appended explicitly, because a string literal
    // would drop it.
    m.dateTime = std::string("05 Jan 24  14:05:09") + '\0';
    m.from = "Ann Other";
    m.to = "Sysop";
    m.subject = "Hi";
    m.body = body;
    p.messages.push_back(m);
  }
  return testfmt::EncodePacket(p);
}

InboundPacket Read(const std::string& bytes) { return ReadInboundBytes(bytes); }

// Copies the defaults and applies one change, so each case shows only what it differs in.
template <typename Change>
Sent With(Change change) {
  Sent s;
  change(s);
  return s;
}

// Each case is a packet as it was read and its fate; the rules are judged
// in order (changed, too large, the header's damage, the walk's, not for
// the board, the password, echomail, an unsecured origin), so each case
// also holds what a later rule would have said.
TEST(JudgeReadPacket, EachFateAndWhichRuleComesFirst) {
  const std::string whole = PacketBytes(Sent{});
  // Dropping the last 5 bytes keeps the header readable but breaks the walk through the messages.
  const std::string cut = whole.substr(0, whole.size() - 5);
  const std::string notForBoard = PacketBytes(With([](Sent& s) { s.toNode = 99; }));
  struct Case {
    const char* name;
    std::function<InboundPacket()> read;
    PacketFate::Kind kind;
    std::string extension, why, done, would;
    bool warned;
  };
  const std::string leaveChanged = "would leave 0000ABCD.PKT in INBOUND: it changed while it was read";
  const std::string tooLarge = "it is larger than 16 MiB, more than any netmail a board takes in";
  // Built from the reader's own damage text and offset, so the expected words follow the reader
  // instead of fixing a byte count.
  const std::string cutWhy = [&] {
    const InboundPacket p = Read(cut);
    return "it does not read whole (" + p.damage + " at byte " + std::to_string(p.damageAt) + ")";
  }();
  const std::vector<Case> cases = {
      {"whole, from the link with its password", [&] { return Read(whole); }, PacketFate::kPost, "", "", "", "",
       false},
      {"to an AKA", [&] { return Read(PacketBytes(With([](Sent& s) { s.toNode = 57; }))); }, PacketFate::kPost, "",
       "", "", "", false},
      {"changed while read outranks damage", [&] {
         InboundPacket p = Read(cut);
         // Judged first, changed gives kLeave even though the walk found damage.
         p.changed = true;
         return p;
       }, PacketFate::kLeave, "", "", "", leaveChanged, false},
      {"no bytes at all is taken as changed", [] { return Read(""); }, PacketFate::kLeave, "", "", "",
       leaveChanged, false},
      {"too large, judged before its header (no warning)", [&] {
         // An empty password from the link would draw a warning, but kTooLarge is judged first, so
         // no warning is given.
         InboundPacket p = Read(PacketBytes(With([](Sent& s) { s.password = ""; })));
         p.verdict = InboundReadVerdict::kTooLarge;
         return p;
       }, PacketFate::kSetAside, "bad", tooLarge, "", "", false},
      {"a damaged header gives the header's words, not the walk's",
       [&] { return Read(whole.substr(0, 40)); }, PacketFate::kSetAside, "bad",
       "no packet header: 40 bytes, shorter than the 58 of a packet header", "", "", false},
      {"cut short in its messages", [&] { return Read(cut); }, PacketFate::kSetAside, "bad", cutWhy, "", "",
       false},
      {"cut short outranks not for the board",
       [&] { return Read(notForBoard.substr(0, notForBoard.size() - 5)); }, PacketFate::kSetAside, "bad", cutWhy,
       "", "", false},
      {"not for the board outranks echomail", [&] {
         // Node 99 together with echomail gives ntu: the destination is judged before echomail.
         return Read(PacketBytes(With([](Sent& s) {
           s.toNode = 99;
           s.bodies = {"AREA:FIDOTEST\rHi\r"};
         })));
       }, PacketFate::kSetAside, "ntu", "addressed to 1:234/99 (type 2 header), not to ADDRESS or an AKA", "", "",
       false},
      {"a wrong password", [&] { return Read(PacketBytes(With([](Sent& s) { s.password = "Wrong"; }))); },
       PacketFate::kSetAside, "sec",
       "from 1:250/1 with a password other than the one PKTPWD1 keeps for it", "", "", false},
      {"no password from the link: set aside, and the check warns", [&] {
         // This is the only case that expects a warning: the link sends no password although
         // PKTPWD1 keeps one.
         return Read(PacketBytes(With([](Sent& s) { s.password = ""; })));
       }, PacketFate::kSetAside, "sec", "from 1:250/1 without a password, while PKTPWD1 keeps one for it", "", "",
       true},
      {"echomail is left for a tosser, said by the run too", [&] {
         // One echomail message among netmail is enough to leave the whole packet.
         return Read(PacketBytes(With([](Sent& s) { s.bodies = {"Hi\r", "AREA:FIDOTEST\rHi\r"}; })));
       }, PacketFate::kLeave, "", "", "left 0000ABCD.PKT in INBOUND: it holds echomail",
       "would leave 0000ABCD.PKT in INBOUND: it holds echomail", false},
      {"echomail outranks an unsecured origin", [&] {
         return Read(PacketBytes(With([](Sent& s) {
           // An unsecured packet from 1:250/9 that holds echomail is left rather than set aside.
           s.fromNode = 9;
           s.password = "";
           s.bodies = {"AREA:FIDOTEST\rHi\r"};
         })));
       }, PacketFate::kLeave, "", "", "left 0000ABCD.PKT in INBOUND: it holds echomail",
       "would leave 0000ABCD.PKT in INBOUND: it holds echomail", false},
      {"the link's mail in another node's packet", [&] {
         return Read(PacketBytes(With([](Sent& s) {
           // The message still comes from 1:250/1, a protected origin, but the packet comes from
           // 1:250/9 without a password.
           s.fromNode = 9;
           s.password = "";
         })));
       }, PacketFate::kSetAside, "sec",
       "it holds a message from 1:250/1, which PKTPWD1 keeps a password for, in a packet from 1:250/9, which no "
       "PKTPWD names: such mail is taken only from a PKTPWD link with its password",
       "", "", false},
      {"another node's own mail in its packet", [&] {
         return Read(PacketBytes(With([](Sent& s) {
           s.fromNode = 9;
           // Neither the packet nor its message comes from a protected origin, so the packet is
           // posted.
           s.msgFromNode = 9;
           s.password = "";
         })));
       }, PacketFate::kPost, "", "", "", "", false},
  };
  const std::vector<FidoAddress> board = Board();
  const LinkSettings links = Links();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The file name appears in the said sentences: done is what a run that acts reports, and would
    // is what --check reports.
    const PacketFate f = JudgeReadPacket("0000ABCD.PKT", c.read(), board, links);
    EXPECT_EQ(f.kind, c.kind);
    EXPECT_EQ(f.extension, c.extension);
    EXPECT_EQ(f.why, c.why);
    EXPECT_EQ(f.said.done, c.done);
    EXPECT_EQ(f.said.would, c.would);
    // Only whether a warning exists is compared; its text is streamed out when the check fails.
    EXPECT_EQ(!f.warning.empty(), c.warned) << f.warning;
  }
}

TEST(ForOtherSystem, ByTheDestinationTheMessageNames) {
  struct Case {
    const char* name;
    std::string body;
    long destNode;
    bool other;
  } cases[] = {
      {"the board's address", "Hi\r", 56, false},
      {"an AKA", "Hi\r", 57, false},
      {"another node", "Hi\r", 99, true},
      {"INTL to another zone outranks the header", "\x01INTL 2:234/56 1:250/1\rHi\r", 56, true},
      {"INTL to the board", "\x01INTL 1:234/56 2:250/1\rHi\r", 99, false},
      {"a point of the board is not the board", "\x01TOPT 3\rHi\r", 56, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InboundMessage m;
    m.destNet = 234;
    m.destNode = c.destNode;
    m.origNet = 250;
    m.origNode = 1;
    m.packetDestZone = 1;
    m.body = c.body;
    // An INTL kludge names the destination first and then the origin, and it outranks the header's
    // net and node. TOPT 3 makes the destination point 3 of the board, which is not the board.
    EXPECT_EQ(ForOtherSystem(m, Board(), 1), c.other);
  }
}

TEST(BoardAddresses, AddressFirstThenTheAkasThatRead) {
  Settings s;
  s.mainAddress = "1:234/56";
  s.akas[0] = "2:5020/9.1";
  // The gap at slots 2 and 3 is skipped, and slot 4 is still read.
  s.akas[1] = "1:99999/1";  // a net past 16 bits does not read
  s.akas[4] = "1:234/57";
  std::vector<std::string> texts;
  // Converts each address back to text so the comparison is textual. The result keeps ADDRESS
  // first, then the AKA slots in order, without the ones that do not read.
  for (const FidoAddress& a : BoardAddresses(s)) texts.push_back(AddressText({a.zone, a.net, a.node, a.point}));
  EXPECT_EQ(texts, (std::vector<std::string>{"1:234/56", "2:5020/9.1", "1:234/57"}));
  // Default settings have no ADDRESS and no AKA, so the list is empty.
  EXPECT_TRUE(BoardAddresses(Settings{}).empty());
}

TEST(UserNamesOf, OneNameALineAsTheBoardComparesThem) {
  // Each line is trimmed and uppercased, blank lines are dropped, and "Bob Smith" and "bob smith"
  // fold into one entry; both \r\n and \n end a line.
  EXPECT_EQ(UserNamesOf("Bob Smith\r\n\r\n  alice jones \nCAROL\r\n   \nbob smith"),
            (std::set<std::string>{"ALICE JONES", "BOB SMITH", "CAROL"}));
  EXPECT_TRUE(UserNamesOf("").empty());
  EXPECT_TRUE(UserNamesOf("\r\n\n").empty());
}

TEST(ImportWords, BundlesFoundAndAFileLeftForALaterRun) {
  // The count decides between bundle and bundles, and the names are listed in the order given,
  // joined by commas.
  EXPECT_EQ(BundlesFoundWords({"0000ABCD.MO0"}),
            "found 1 bundle of compressed mail in INBOUND (0000ABCD.MO0); a tosser unpacks them, the import never "
            "reads them");
  EXPECT_EQ(BundlesFoundWords({"a.su1", "b.we2", "c.fr3"}),
            "found 3 bundles of compressed mail in INBOUND (a.su1, b.we2, c.fr3); a tosser unpacks them, the import "
            "never reads them");
  // The given text becomes the object of both "left" and "would leave", and each form gets its own
  // retry clause.
  const Sentence left = LeftForALaterRun("0000ABCD.PKT in INBOUND: permission denied");
  EXPECT_EQ(left.done, "left 0000ABCD.PKT in INBOUND: permission denied; a later run tries it again");
  EXPECT_EQ(left.would, "would leave 0000ABCD.PKT in INBOUND: permission denied; a later run would try it again");
}

// A set-aside a stopped run began: the packet's two names, and the names
// in BADDIR that may be its second (the file's identity decides among them).
TEST(HalfSetAside, WhichPacketsAndWhichNamesInBaddir) {
  struct Entry {
    const char* name;
    bool regular;
    long links;
    bool may;
  } entries[] = {
      {"0000ABCD.PKT", true, 2, true},  {"0000abcd.pkt", true, 2, true},  {"0000ABCD.PKT", true, 1, false},
      {"0000ABCD.PKT", true, 3, false}, {"0000ABCD.PKT", false, 2, false}, {"0000ABCD.MO0", true, 2, false},
  };
  // Only a regular file with exactly two links and a PKT extension, in either case, may be half
  // set aside.
  for (const Entry& e : entries) {
    InboundEntry entry;
    entry.name = e.name;
    entry.regular = e.regular;
    entry.links = e.links;
    EXPECT_EQ(MayBeHalfSetAside(entry), e.may) << e.name << " " << e.regular << " " << e.links;
  }
  struct Name {
    const char* bad;
    bool may;
  } names[] = {
      {"0000ABCD.bad", true}, {"0000abcd.SEC", true}, {"0000ABCD.nt1", true}, {"0000ABCE.bad", false},
      {"0000ABC", false},     {"1000ABCD.bad", false},
  };
  // The name must share the eight-character stem, in either case, with any extension. A different
  // stem or a shorter name does not match.
  for (const Name& n : names) EXPECT_EQ(MayBeAsideNameOf(n.bad, "0000ABCD.PKT"), n.may) << n.bad;
}

TEST(ImportDay, TheClocksDayOr1980) {
  struct Case {
    const char* clock;
    int year, month, day;
  } cases[] = {
      {"01-15-1992", 1992, 1, 15}, {"02-29-2024", 2024, 2, 29}, {"02-29-2023", 1980, 1, 1},
      {"13-01-2024", 1980, 1, 1},  {"", 1980, 1, 1},
  };
  for (const Case& c : cases) {
    const CalendarDay d = ImportDay(c.clock);
    // Packs each date into one number, for example 1992*10000 + 1*100 + 15 = 19920115, so that a
    // single comparison checks all three fields.
    EXPECT_EQ(d.year * 10000 + d.month * 100 + d.day, c.year * 10000 + c.month * 100 + c.day) << c.clock;
  }
}

TEST(ImportExitCode, ASystemFailureOutranksWhatWasSetAside) {
  struct Case {
    bool setAside, storedUnusable, leftForSystem;
    int code;
  } cases[] = {
      {false, false, false, 0}, {true, false, false, 2}, {false, true, false, 2}, {true, true, false, 2},
      {false, false, true, 1},  {true, false, true, 1},  {false, true, true, 1},  {true, true, true, 1},
  };
  // Any set-aside or unusable store gives 2; anything left for the system gives 1, and 1 wins even
  // when 2 also applies.
  for (const Case& c : cases) {
    EXPECT_EQ(ImportExitCode({c.setAside, c.storedUnusable, c.leftForSystem}), c.code)
        << c.setAside << c.storedUnusable << c.leftForSystem;
  }
}

}  // namespace
}  // namespace pel
