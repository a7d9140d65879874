#include "commit/journal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "text/bytes.h"

namespace pel {
namespace {

ImportJournal Sample(bool posts) {
  ImportJournal r;
  r.inboundDir = "C:\\MAIL\\IN";
  r.packet = "0000ABCD.PKT";
  r.device = 2049;
  r.inode = 123456;
  r.length = 4242;
  r.digest = 0xfedcba9876543210ull;
  r.badDir = "bad dir";  // a blank inside a text stays in its field
  if (posts) {
    r.posts = true;
    r.boardLayout = true;
    r.firstRecord = 3;
    r.nextRecord = 6;
    r.oldLength = 5120;
    r.nodeRecords = 1;
    r.oldCheckpoint = std::string(128, ' ');
    r.newCheckpoint = std::string(127, ' ') + '\xE3';
    r.numbers = {7, 8};
    r.records = std::string(3 * 128, '\0');
    r.records[5] = '\xE3';
    r.replaced = std::string(200, ' ');
  }
  r.keys = {DupeKey{"2:345/6 1a2b3c4d", 0x0123456789abcdefull}, DupeKey{"-", 1}};
  r.kept = {{"0000ABCD-2.oth", 300, 0xabcdefull}};
  return r;
}

// What a record names comes back as it was written, with and without a
// posting; the record says the import's version first.
TEST(ImportJournal, ReadsBackWhatWasWritten) {
  for (bool posts : {false, true}) {
    SCOPED_TRACE(posts);
    const ImportJournal r = Sample(posts);
    const std::string bytes = EncodeImportJournal(r);
    EXPECT_EQ(bytes.rfind("PELIDOR.JNL 4 import\n", 0), 0u);
    EXPECT_TRUE(IsImportJournal(bytes));
    ImportJournal back;
    std::string fault;
    ASSERT_TRUE(ParseImportJournal(bytes, back, fault)) << fault;
    EXPECT_EQ(back.inboundDir, r.inboundDir);
    EXPECT_EQ(back.packet, r.packet);
    EXPECT_EQ(back.device, r.device);
    EXPECT_EQ(back.inode, r.inode);
    EXPECT_EQ(back.length, r.length);
    EXPECT_EQ(back.digest, r.digest);
    EXPECT_EQ(back.badDir, r.badDir);
    EXPECT_EQ(back.posts, r.posts);
    EXPECT_EQ(back.boardLayout, r.boardLayout);
    EXPECT_EQ(back.firstRecord, r.firstRecord);
    EXPECT_EQ(back.nextRecord, r.nextRecord);
    EXPECT_EQ(back.oldLength, r.oldLength);
    EXPECT_EQ(back.nodeRecords, r.nodeRecords);
    EXPECT_EQ(back.oldCheckpoint, r.oldCheckpoint);
    EXPECT_EQ(back.newCheckpoint, r.newCheckpoint);
    EXPECT_EQ(back.numbers, r.numbers);
    EXPECT_EQ(back.records, r.records);
    EXPECT_EQ(back.replaced, r.replaced);
    ASSERT_EQ(back.keys.size(), 2u);
    EXPECT_TRUE(back.keys[0] == r.keys[0]);
    EXPECT_TRUE(back.keys[1] == r.keys[1]);
    ASSERT_EQ(back.kept.size(), 1u);
    EXPECT_EQ(back.kept[0].name, "0000ABCD-2.oth");
    EXPECT_EQ(back.kept[0].length, 300u);
    EXPECT_EQ(back.kept[0].digest, 0xabcdefull);
  }
}

// The export's records are not the import's; a record that is cut short,
// changed or holds a line of no known kind does not read, and says why.
TEST(ImportJournal, RefusesWhatIsNotWholeOrNotItsOwn) {
  const std::string good = EncodeImportJournal(Sample(true));
  EXPECT_FALSE(IsImportJournal(EncodeJournalStart()));
  EXPECT_FALSE(IsImportJournal("PELIDOR.JNL 2\nG 1\n"));
  EXPECT_FALSE(IsImportJournal("PELIDOR.JNL 3"));

  std::string changed = good;
  changed[good.find("I x") + 4] ^= 1;
  std::string foreign = good;
  foreign.insert(good.find("\nE ") + 1, "Z 1\n");
  const size_t end = good.find("\nE ");
  // Lines under a closing digest that holds.
  auto sealed = [](const std::string& body) {
    char digest[17];
    std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(Digest64(body)));
    return body + "E " + digest + "\n";
  };
  const std::string body = good.substr(0, end + 1);
  const std::string unread = sealed(body + "K xzz 0\n");
  std::string shortRecords = body;
  const size_t recordsAt = shortRecords.find("\nR x") + 1;
  shortRecords.erase(recordsAt + 3, 256);  // one record's hex digits fewer
  const std::string noPacket = sealed("PELIDOR.JNL 3\nB xff\n");
  // A record whose S line names `kept`, sealed as the program seals it.
  auto keeping = [](const std::string& kept, bool stored = false) {
    ImportJournal r = Sample(true);
    r.stored = stored;
    if (stored) r.packet = "12.msg";
    r.kept[0].name = kept;
    return EncodeImportJournal(r);
  };
  auto keepingBoth = [](const std::string& first, const std::string& second) {
    ImportJournal r = Sample(true);
    r.kept.assign({{first, 10, 1}, {second, 20, 2}});
    return EncodeImportJournal(r);
  };
  auto notOurs = [](const std::string& shown) {
    return "it names \"" + shown +
           "\" for the mail kept for other systems, which is not a name Pelidor gives it in BADDIR (the "
           "packet's stem with .oth, or -<n>.oth)";
  };
  struct Case {
    const char* name;
    std::string bytes;
    std::string fault;
  };
  const Case cases[] = {
      {"cut short", good.substr(0, good.size() - 5), "it has no closing line"},
      {"no closing line at all", good.substr(0, end + 1), "it has no closing line"},
      {"a byte changed", changed, "its closing digest does not hold"},
      {"a line added", foreign, "its closing digest does not hold"},
      {"the export's", EncodeJournalStart(), "it is no import's record"},
      {"a line that does not read", unread,
       "a line does not read at byte " + std::to_string(body.size())},
      {"records that do not fit", sealed(shortRecords), "its records do not fit the places it names"},
      {"no packet named", noPacket, "it names no packet"},
      {"kept mail outside BADDIR", keeping("../0000ABCD.oth"), notOurs("../0000ABCD.oth")},
      {"kept mail under a drive", keeping("C:0000ABCD.oth"), notOurs("C:0000ABCD.oth")},
      // Stored messages in BADDIR are named as a tosser's are: one to
      // nine digits, never 1.msg, nothing before them.
      {"kept mail as stored message 1", keeping("1.msg"), notOurs("1.msg")},
      {"kept mail as a stored message outside BADDIR", keeping("../2.msg"), notOurs("../2.msg")},
      {"kept mail as a stored message and a packet", keepingBoth("2.msg", "0000ABCD.oth"),
       "it names \"0000ABCD.oth\" for the mail kept for other systems, which is not a stored message's name as "
       "the one before it (one to nine digits and \".msg\", never 1.msg)"},
      {"kept mail as a packet and a stored message", keepingBoth("0000ABCD.oth", "2.msg"), notOurs("2.msg")},
      {"a stored message's kept mail as a stored message", keeping("2.msg", true),
       "it names \"2.msg\" for the mail kept for other systems, which is not kept from a stored message"},
      {"kept mail under another stem", keeping("0000ABCE.oth"), notOurs("0000ABCE.oth")},
      {"kept mail numbered from 0", keeping("0000ABCD-0.oth"), notOurs("0000ABCD-0.oth")},
      {"kept mail from a stored message", keeping("0000ABCD.oth", true),
       "it names \"0000ABCD.oth\" for the mail kept for other systems, which is not kept from a stored message"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImportJournal r;
    std::string fault;
    EXPECT_FALSE(ParseImportJournal(c.bytes, r, fault));
    EXPECT_EQ(fault, c.fault);
  }
  // The kept mail of release 1.2.0, a stored message per message, reads
  // as such; today's packet does not.
  const struct {
    std::string bytes;
    bool asMessages;
  } kept[] = {
      {keeping("0000ABCD.oth"), false},
      {keeping("2.msg"), true},
      {keeping("123456789.MSG"), true},
      {keepingBoth("2.msg", "10.msg"), true},
  };
  for (const auto& k : kept) {
    ImportJournal r;
    std::string fault;
    EXPECT_TRUE(ParseImportJournal(k.bytes, r, fault)) << fault;
    EXPECT_EQ(r.keptAsMessages, k.asMessages) << r.kept.front().name;
  }
}

// Settling acts only on names Pelidor takes: the I line's packet is a
// name by itself ending in ".pkt", the M line's stored message digits and
// ".msg" (never 1.msg). Any other name is refused with its line and the
// name shown in plain characters, whatever its closing digest says.
TEST(ImportJournal, NamesOnlyWhatPelidorTakes) {
  const std::string packetFault = "\", which is no packet Pelidor takes from INBOUND (a name by itself ending in \".pkt\")";
  const std::string storedFault =
      "\", which is no stored message Pelidor takes from MSGIN (one to nine digits and \".msg\", never 1.msg)";
  struct Case {
    bool stored;
    std::string name;
    std::string fault;  // "" when the record reads
  };
  const Case cases[] = {
      {false, "0000ABCD.PKT", ""},
      {false, "x.pkt", ""},
      {false, "0000abcd.Pkt", ""},
      {false, "../outside.pkt", "its I line names \"../outside.pkt" + packetFault},
      {false, "/abs/x.pkt", "its I line names \"/abs/x.pkt" + packetFault},
      {false, "a\\b.pkt", "its I line names \"a\\b.pkt" + packetFault},
      {false, "C:x.pkt", "its I line names \"C:x.pkt" + packetFault},
      {false, "..pkt", ""},
      {false, "x.pkt/", "its I line names \"x.pkt/" + packetFault},
      {false, std::string("a\0b.pkt", 7), "its I line names \"a\\x00b.pkt" + packetFault},
      {false, "../\x1b[2J.pkt", "its I line names \"../\\x1B[2J.pkt" + packetFault},
      {false, "x.txt", "its I line names \"x.txt" + packetFault},
      {false, "12.msg", "its I line names \"12.msg" + packetFault},
      {false, ".pkt", "its I line names \".pkt" + packetFault},
      {false, "", "a line does not read at byte " + std::to_string(EncodeJournalFirstLine(JournalKind::kImport).size())},
      {true, "12.msg", ""},
      {true, "2.MSG", ""},
      {true, "123456789.msg", ""},
      {true, "1.msg", "its M line names \"1.msg" + storedFault},
      {true, "01.msg", "its M line names \"01.msg" + storedFault},
      {true, "1a.msg", "its M line names \"1a.msg" + storedFault},
      {true, "1234567890.msg", "its M line names \"1234567890.msg" + storedFault},
      {true, ".msg", "its M line names \".msg" + storedFault},
      {true, "../5.msg", "its M line names \"../5.msg" + storedFault},
      {true, "/tmp/5.msg", "its M line names \"/tmp/5.msg" + storedFault},
      {true, "5.msg.msg", "its M line names \"5.msg.msg" + storedFault},
      {true, "0000ABCD.PKT", "its M line names \"0000ABCD.PKT" + storedFault},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.stored ? "M " : "I ") + c.name);
    ImportJournal r = Sample(false);
    r.stored = c.stored;
    r.packet = c.name;
    r.kept.clear();  // kept names follow the packet's stem: their own table above
    ImportJournal back;
    std::string fault;
    EXPECT_EQ(ParseImportJournal(EncodeImportJournal(r), back, fault), c.fault.empty());
    EXPECT_EQ(fault, c.fault);
    if (c.fault.empty()) {
      EXPECT_EQ(back.packet, c.name);
    }
  }
}

}  // namespace
}  // namespace pel
