// One packet's work and commit, without a disk: which messages are the
// board's and which are kept, the dupes' and the unposted messages' lines,
// the words each step says done and told, the outputs in their order, the
// record's kept mail; a stored message's commit; the stored message kept
// for a record of release 1.2.0.
#include "inbound/packet_commit.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "../support/formats.h"
#include "inbound/kept_packet.h"
#include "inbound/packet_fate.h"

namespace pel {
namespace {

// Board terms for these tests: one board address, 1:234/56, with main zone 1, a sysop name and a
// fixed import clock, so every call to PacketWorkOf or AddBoardMessage sees the same board.
BoardTerms Terms() {
  BoardTerms t;
  t.board.resize(1);
  // ParseAddress writes into board[0], so the resize to one entry above has to come first or there
  // would be no element to write.
  ParseAddress("1:234/56", t.board[0]);
  t.mainZone = 1;
  t.who.sysopName = "Sam Sysop";
  t.now = ImportClock{"01-02-2025", "10:11:12"};
  return t;
}

// Each message goes from net 250 node 1 to net 234 node 56, the board's net and node; the date
// text is 19 characters and the added zero byte makes it 20.
testfmt::PackedMessage Packed(const std::string& body) {
  testfmt::PackedMessage m;
  m.origNet = 250;
  m.origNode = 1;
  m.destNet = 234;
  m.destNode = 56;
  m.dateTime = std::string("05 Jan 24  14:05:09") + '\0';
  m.from = "Ann Other";
  m.to = "Sysop";
  m.subject = "Hi";
  m.body = body;
  return m;
}

// A packet from 1:250/1 to 1:234/56 with messages of these bodies, read as
// the import reads it: mail for other systems with its bytes.
InboundPacket ReadPacket(const std::vector<std::string>& bodies) {
  // Both zones are 1, the board's and main zone, so a message without INTL counts as the board's
  // and only one whose INTL names another zone or net is mail for others.
  testfmt::Packet p;
  p.header.origZone = p.header.destZone = 1;
  p.header.origNet = 250;
  p.header.origNode = 1;
  p.header.destNet = 234;
  p.header.destNode = 56;
  for (const std::string& body : bodies) p.messages.push_back(Packed(body));
  const BoardTerms t = Terms();
  // The predicate is ForOtherSystem against the board address and main zone; only messages it
  // accepts keep their raw bytes in the read packet.
  return ReadInboundBytes(testfmt::EncodePacket(p),
                          [&t](const InboundMessage& m) { return ForOtherSystem(m, t.board, t.mainZone); });
}

// Five messages, one for each fate: posted, a dupe by MSGID, mail kept for 2:999/1, a dupe without
// a MSGID, and one left unposted because it holds nothing but a kludge line.
TEST(PacketWorkOf, TheBoardsMessagesPostedOrDupesAndTheRestKept) {
  const std::string fresh = "\x01MSGID: 1:250/1 0001\rHello\r";
  const std::string seen = "\x01MSGID: 1:250/1 0002\rSeen before\r";
  const std::string seenNoMsgid = "No MSGID, seen before\r";
  const std::string elsewhere = "\x01INTL 2:999/1 1:250/1\rFor another system\r";
  const std::string kludgesOnly = "\x01MSGID: 1:250/1 0003\r";
  const InboundPacket p = ReadPacket({fresh, seen, elsewhere, seenNoMsgid, kludgesOnly});
  ASSERT_EQ(p.verdict, InboundReadVerdict::kWhole) << p.damage;
  ASSERT_EQ(p.messages.size(), 5u);
  const CalendarDay day{2025, 1, 1};
  // The dupe base holds the keys of messages 1 and 3, so those two are dupes, whether or not they
  // carry a MSGID.
  const std::vector<DupeEntry> dupes = {{day, DupeKeyOf(p.messages[1].message)},
                                        {day, DupeKeyOf(p.messages[3].message)}};

  const PacketWork w = PacketWorkOf(Terms(), dupes, "0000ABCD.PKT", p);

  // The one message posted, its key the only one the dupe base takes.
  EXPECT_EQ(w.keys, (std::vector<DupeKey>{DupeKeyOf(p.messages[0].message)}));
  ASSERT_EQ(w.posts.size(), 1u);
  // The recipient "Sysop" is posted in upper case.
  EXPECT_EQ(w.posts[0].toName, "SYSOP");
  // Post lines and words stop at "#": the message number and the packet name are added only when
  // the steps are added, as the AddPacketSteps test shows with #12 and #13.
  EXPECT_EQ(w.postLines, (std::vector<std::string>{"  From:  Ann Other @ 1:250/1 To:  SYSOP @ 1:234/56 (#"}));
  EXPECT_EQ(w.postWords,
            (std::vector<std::string>{"would post the message from Ann Other @ 1:250/1 to SYSOP as #"}));
  // Dupe lines form one string, joined by newlines in packet order; a dupe without a MSGID shows
  // "MSGID none".
  EXPECT_EQ(w.dupeLines,
            "* Pelidor dupe from 1:250/1 (MSGID 1:250/1 0002) in 0000ABCD.PKT, not posted\n"
            "* Pelidor dupe from 1:250/1 (MSGID none) in 0000ABCD.PKT, not posted");
  EXPECT_EQ(w.notPostedLines,
            (std::vector<std::string>{"* Pelidor did not post the message from 1:250/1 in 0000ABCD.PKT: it holds "
                                      "nothing but kludge lines"}));
  // The mail for another system, kept as one packet as it came.
  EXPECT_EQ(w.keptBytes, KeptPacketBytes(p.headerBytes, {p.messages[2].bytes}));
  // The kept mail is for the INTL destination 2:999/1, point 0.
  EXPECT_EQ(w.keptFor, (std::vector<FidoAddress>{{2, 999, 1, 0}}));
  EXPECT_TRUE(w.keptName.empty());  // the caller places it

  // Nothing kept, nothing to keep.
  EXPECT_TRUE(PacketWorkOf(Terms(), {}, "0000ABCD.PKT", ReadPacket({fresh})).keptBytes.empty());
}

TEST(AddBoardMessage, ALongMsgidIsLoggedByItsDigestAndAStoredMessagesDestinationIsTheOneNamed) {
  InboundMessage m;
  m.fromName = "Ann Other";
  m.toName = "Sysop";
  m.origNet = 250;
  m.origNode = 1;
  m.destNet = 234;
  m.destNode = 56;
  m.packetDestZone = 1;
  m.body = "\x01MSGID: " + std::string(100, 'x') + "\rHello\r";
  PacketWork w;
  const DupeKey key = DupeKeyOf(m);
  // A null named address and true for the dupe flag: the message gets a dupe line and adds no key
  // to w.keys.
  AddBoardMessage(Terms(), w, m, {1, 250, 1, 0}, nullptr, true, key, "12.msg");
  EXPECT_EQ(w.dupeLines, "* Pelidor dupe from 1:250/1 (MSGID " + key.msgid + ") in 12.msg, not posted");
  // A 100-character MSGID gives a key whose msgid starts with "#", and that short form is what the
  // dupe line shows.
  EXPECT_EQ(key.msgid.substr(0, 1), "#");
  EXPECT_TRUE(w.keys.empty());

  const FidoAddress named{1, 234, 56, 7};
  // Not a dupe this time, so a post line is added and the key joins w.keys; the named address's
  // point 7 shows in the line although the message header says 234/56.
  AddBoardMessage(Terms(), w, m, {1, 250, 1, 0}, &named, false, key, "12.msg");
  ASSERT_EQ(w.postLines.size(), 1u);
  EXPECT_EQ(w.postLines[0], "  From:  Ann Other @ 1:250/1 To:  SYSOP @ 1:234/56.7 (#");
  EXPECT_EQ(w.keys, (std::vector<DupeKey>{key}));
}

// A work of two parts posted, a message not posted, two dupes and kept
// mail, as a packet's commit.
PacketWork Work(bool keptBefore) {
  // A hand-built work; the words expected from it in AddPacketSteps depend on keptName and
  // keptBefore, so keptLine is made last, once both are set.
  PacketWork w;
  w.posts.resize(2);
  w.postLines = {"  From:  Ann @ 1:250/1 To:  SYSOP @ 1:234/56 (#", "  From:  Ann @ 1:250/1 To:  SYSOP @ 1:234/56 (#"};
  w.postWords = {"would post the message from Ann @ 1:250/1 to SYSOP as #",
                 "would post the message from Ann @ 1:250/1 to SYSOP as #"};
  w.keys = {DupeKey{"1:250/1 0001", 7}};
  w.notPostedLines = {"* Pelidor did not post the message from 1:250/1 in 0000ABCD.PKT: it holds nothing but "
                      "kludge lines"};
  w.dupeLines =
      "* Pelidor dupe from 1:250/1 (MSGID none) in 0000ABCD.PKT, not posted\n"
      "* Pelidor dupe from 1:250/2 (MSGID 1:250/2 0009) in 0000ABCD.PKT, not posted";
  w.keptBytes = "the kept packet";
  w.keptFor = {{2, 999, 1, 0}};
  w.keptName = "0000abcd.oth";
  w.keptBefore = keptBefore;
  w.keptLine = KeptLine(w, "0000ABCD.PKT");
  return w;
}

// Flattens the commit's rounds in order into one name per output, so a test compares the whole
// order at once; an output of an unlisted kind shows as "other" rather than being dropped.
std::vector<std::string> Kinds(const Commit& c) {
  std::vector<std::string> kinds;
  for (const std::vector<Output>& round : c.rounds) {
    for (const Output& o : round) {
      kinds.push_back(std::holds_alternative<Posting>(o)            ? "posting"
                      : std::holds_alternative<ReplaceDupeBase>(o) ? "dupes"
                      : std::holds_alternative<KeepMail>(o)        ? "keep"
                      : std::holds_alternative<RemovePacket>(o)    ? "remove"
                      : std::holds_alternative<MarkReceived>(o)    ? "mark"
                                                                   : "other");
    }
  }
  return kinds;
}

TEST(AddPacketSteps, EachLineDoneAndToldThenTheOutputsInTheirOrder) {
  // The kept mail's name appears in upper case in the words, though keptName is lower case.
  const std::string kept = "kept mail for 2:999/1 (not this system) as 0000ABCD.OTH in BADDIR";
  const std::string again =
      "not keep mail for 2:999/1 (not this system) in 0000ABCD.PKT again: BADDIR holds it as 0000ABCD.OTH already";
  struct Case {
    const char* name;
    bool keptBefore;
    std::string keptDone, keptWould;
    std::vector<std::string> kinds;
  } cases[] = {
      {"mail kept", false, "* Pelidor " + kept,
       "would keep mail for 2:999/1 (not this system) as 0000ABCD.OTH in BADDIR",
       {"posting", "dupes", "keep", "remove"}},
      {"mail BADDIR holds already", true, "* Pelidor did " + again, "would " + again,
       {"posting", "dupes", "remove"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PacketWork w = Work(c.keptBefore);
    FileIdentity id;
    id.device = 3;
    id.inode = 4;
    id.size = 500;
    // The identity's inode and size and the digest 99 go into the record; the RemovePacket output
    // checked below carries the same three.
    ImportJournal r = PacketRecord("C:\\IN", "C:\\BAD", "0000ABCD.PKT", id, 99, w);
    r.posts = true;
    // As if posting gave numbers 12 and 13, which complete the two post lines and words in order.
    r.numbers = {12, 13};
    Commit plan = ImportCommit();
    AddPacketSteps(plan, w, r, "0000ABCD.PKT", "/in", "/bad");

    std::vector<Sentence> said;
    for (const Said& s : plan.words) said.push_back(s.words);
    // Five sentences: one per post, the unposted message, one for both dupe lines together, and
    // the kept mail.
    ASSERT_EQ(said.size(), 5u);
    EXPECT_EQ(said[0].done, "  From:  Ann @ 1:250/1 To:  SYSOP @ 1:234/56 (#12, 0000ABCD.PKT)");
    EXPECT_EQ(said[0].would, "would post the message from Ann @ 1:250/1 to SYSOP as #12 (0000ABCD.PKT)");
    EXPECT_EQ(said[1].done, "  From:  Ann @ 1:250/1 To:  SYSOP @ 1:234/56 (#13, 0000ABCD.PKT)");
    EXPECT_EQ(said[1].would, "would post the message from Ann @ 1:250/1 to SYSOP as #13 (0000ABCD.PKT)");
    EXPECT_EQ(said[2].done, w.notPostedLines[0]);
    EXPECT_EQ(said[2].would,
              "would say: did not post the message from 1:250/1 in 0000ABCD.PKT: it holds nothing but kludge lines");
    EXPECT_EQ(said[3].done, w.dupeLines);
    EXPECT_EQ(said[3].would,
              "would not post the dupe from 1:250/1 (MSGID none) in 0000ABCD.PKT\n"
              "would not post the dupe from 1:250/2 (MSGID 1:250/2 0009) in 0000ABCD.PKT");
    EXPECT_EQ(said[4].done, c.keptDone);
    EXPECT_EQ(said[4].would, c.keptWould);
    for (const Said& s : plan.words) EXPECT_TRUE(s.logLines);

    // With keptBefore set there is no keep output, since BADDIR holds the mail already; posting
    // and dupes still come before the remove.
    EXPECT_EQ(Kinds(plan), c.kinds);
    ASSERT_TRUE(plan.record.has_value());
    EXPECT_EQ(plan.record->how, JournalWrite::kReplace);
    EXPECT_EQ(plan.record->at, Phase::kInboundPacket);
    EXPECT_EQ(plan.close.how, Close::kRemove);
    // The record names the kept mail only when this run keeps it.
    ASSERT_EQ(r.kept.size(), c.keptBefore ? 0u : 1u);
    if (!c.keptBefore) {
      EXPECT_EQ(r.kept[0].name, "0000abcd.oth");
      EXPECT_EQ(r.kept[0].length, w.keptBytes.size());
      // The keep output is round 2, after the posting and dupe base rounds, as Kinds shows for
      // this case.
      const KeepMail& keep = std::get<KeepMail>(plan.rounds[2][0]);
      EXPECT_EQ(keep.bytes, w.keptBytes);
      EXPECT_TRUE(keep.known);
      EXPECT_EQ(keep.source, "0000ABCD.PKT");
    }
    // The packet's removal is the last round and the first output in it.
    const RemovePacket& remove = std::get<RemovePacket>(plan.rounds.back()[0]);
    EXPECT_EQ(remove.source, "0000ABCD.PKT");
    EXPECT_EQ(remove.inode, 4u);
    EXPECT_EQ(remove.length, 500u);
    EXPECT_EQ(remove.digest, 99u);
  }
}

// With no posts and no keys, the only output is the packet's removal, yet the record is still
// written and the dupe line is still said.
TEST(AddPacketSteps, NothingToPostWritesTheRecordAndRemovesThePacket) {
  PacketWork w;
  w.dupeLines = "* Pelidor dupe from 1:250/1 (MSGID none) in 0000ABCD.PKT, not posted";
  ImportJournal r = PacketRecord("C:\\IN", "C:\\BAD", "0000ABCD.PKT", FileIdentity{}, 1, w);
  Commit plan = ImportCommit();
  AddPacketSteps(plan, w, r, "0000ABCD.PKT", "/in", "/bad");
  EXPECT_EQ(Kinds(plan), (std::vector<std::string>{"remove"}));
  ASSERT_EQ(plan.words.size(), 1u);
  EXPECT_EQ(plan.words[0].words.would, "would not post the dupe from 1:250/1 (MSGID none) in 0000ABCD.PKT");
  EXPECT_TRUE(plan.record.has_value());
}

TEST(AddStoredSteps, PostedThenMarkedReceivedWhichTheCheckTells) {
  PacketWork w;
  w.posts.resize(1);
  w.postLines = {"  From:  Ann @ 1:250/1 To:  SYSOP @ 1:234/56.7 (#"};
  w.postWords = {"would post the message from Ann @ 1:250/1 to SYSOP as #"};
  // A key whose msgid is "-"; it still makes the commit replace the dupe base, as the "dupes"
  // output shows.
  w.keys = {DupeKey{"-", 5}};
  FileIdentity id;
  id.inode = 8;
  id.size = 300;
  ImportJournal r = StoredRecord("C:\\MSGIN", "C:\\BAD", "12.msg", id, 77, w);
  EXPECT_TRUE(r.stored);
  EXPECT_TRUE(r.kept.empty());
  r.posts = true;
  r.numbers = {40};
  Commit plan = ImportCommit();
  // A stored message is marked received where a packet would be removed, and its record never
  // holds kept mail.
  AddStoredSteps(plan, w, r, "12.msg", "/msgin");
  EXPECT_EQ(Kinds(plan), (std::vector<std::string>{"posting", "dupes", "mark"}));
  const MarkReceived& mark = std::get<MarkReceived>(plan.rounds.back()[0]);
  EXPECT_TRUE(mark.told);
  EXPECT_EQ(mark.source, "12.msg");
  EXPECT_EQ(mark.digest, 77u);
  ASSERT_EQ(plan.words.size(), 1u);
  // Number 40 and the file name complete the post line as they do for a packet.
  EXPECT_EQ(plan.words[0].words.done, "  From:  Ann @ 1:250/1 To:  SYSOP @ 1:234/56.7 (#40, 12.msg)");
}

TEST(KeptStoredMessageOf, TheMessageAsItCameWithItsFullAddresses) {
  InboundMessage m;
  m.fromName = "Ann Other";
  m.toName = "Bob";
  m.subject = "Hi";
  m.dateText = "05 Jan 24  14:05:09";
  m.origNet = 250;
  m.origNode = 1;
  m.destNet = 999;
  m.destNode = 1;
  m.attribute = 0x0101;
  m.packetDestZone = 1;
  // In the second body the string is split before FMPT because F is a hex digit: written as one
  // literal, "\x01F" would be read as a single escape.
  struct Case {
    const char* name;
    std::string body;
    uint16_t destZone, destPoint, origZone, origPoint;
  } cases[] = {
      {"the header's net and node in the packet's zone", "Hi\r", 1, 0, 1, 0},
      {"INTL's zones, TOPT's and FMPT's points", "\x01INTL 2:999/1 3:250/1\r\x01TOPT 5\r\x01" "FMPT 6\rHi\r", 2,
       5, 3, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m.body = c.body;
    testfmt::StoredMessage s;
    // DecodeStoredMessage returns an empty string when the bytes decode.
    ASSERT_EQ(testfmt::DecodeStoredMessage(KeptStoredMessageOf(m, 1), &s), "");
    EXPECT_EQ(s.from, "Ann Other");
    EXPECT_EQ(s.to, "Bob");
    EXPECT_EQ(s.subject, "Hi");
    EXPECT_EQ(s.destZone, c.destZone);
    EXPECT_EQ(s.destNet, 999);
    EXPECT_EQ(s.destNode, 1);
    EXPECT_EQ(s.destPoint, c.destPoint);
    EXPECT_EQ(s.origZone, c.origZone);
    EXPECT_EQ(s.origNet, 250);
    EXPECT_EQ(s.origNode, 1);
    EXPECT_EQ(s.origPoint, c.origPoint);
    EXPECT_EQ(s.attribute, 0x0101);
    // The body is kept as it came, its INTL, TOPT and FMPT kludge lines included.
    EXPECT_EQ(s.body, c.body);
  }
}

}  // namespace
}  // namespace pel
