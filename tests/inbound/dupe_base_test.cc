// The dupe base PELIDOR.DUP: its bytes read and written, its version and
// damage, a torn last line, the refusal of a file that is not trusted, the
// dupe decision and the pruning on write.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "../support/caught.h"
#include "../support/scratch.h"
#include "inbound/dupe_base.h"
#include "text/bytes.h"
#include "platform/durable.h"

namespace pel {
namespace {

DupeEntry Entry(int y, int m, int d, const std::string& msgid, uint64_t digest) {
  return DupeEntry{CalendarDay{y, m, d}, DupeKey{msgid, digest}};
}

const std::string kFirst = "PELIDOR.DUP 1\n";
const std::string kLineA = "20240105\t2:250/10 0000abcd\t0123456789ABCDEF\n";
const std::string kLineB = "20240106\t-\tFEDCBA9876543210\n";

bool SameEntries(const std::vector<DupeEntry>& a, const std::vector<DupeEntry>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!(a[i].key == b[i].key) || a[i].posted.year != b[i].posted.year ||
        a[i].posted.month != b[i].posted.month || a[i].posted.day != b[i].posted.day) {
      return false;
    }
  }
  return true;
}

TEST(DupeBaseFile, RendersItsLinesAndReadsThemBack) {
  const std::vector<DupeEntry> entries = {Entry(2024, 1, 5, "2:250/10 0000abcd", 0x0123456789ABCDEFull),
                                          Entry(2024, 1, 6, "-", 0xFEDCBA9876543210ull)};
  const std::string text = RenderDupeBase(entries);
  EXPECT_EQ(text, kFirst + kLineA + kLineB);
  const DupeBase back = ParseDupeBase(text);
  EXPECT_FALSE(back.damaged) << back.damage;
  EXPECT_TRUE(SameEntries(back.entries, entries));
  EXPECT_EQ(back.tornBytes, 0u);
  EXPECT_EQ(RenderDupeBase({}), kFirst);
}

TEST(DupeBaseFile, VersionDamageAndATornLastLine) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* damage;  // "" when it reads
    size_t entries;
    size_t torn;
  } cases[] = {
      {"no entries", kFirst, "", 0, 0},
      {"two entries", kFirst + kLineA + kLineB, "", 2, 0},
      {"line ends CR LF", "PELIDOR.DUP 1\r\n" + kLineA.substr(0, kLineA.size() - 1) + "\r\n", "", 1, 0},
      {"a torn last line is dropped", kFirst + kLineA + kLineB.substr(0, 12), "", 1, 12},
      {"a last line whole but for its line end", kFirst + kLineA + kLineB.substr(0, kLineB.size() - 1), "", 1,
       kLineB.size() - 1},
      {"empty", "", "it is empty", 0, 0},
      {"a version line with no end", "PELIDOR.DUP 1", "its version line has no line end", 0, 0},
      {"a version line cut short", "PELIDOR.D", "it does not begin with its version line \"PELIDOR.DUP 1\"", 0,
       0},
      {"another file's first line", "PELIDOR.JNL 2\n" + kLineA,
       "it does not begin with its version line \"PELIDOR.DUP 1\"", 0, 0},
      {"entries without a version line", kLineA, "it does not begin with its version line \"PELIDOR.DUP 1\"",
       0, 0},
      {"a later version", "PELIDOR.DUP 2\n" + kLineA, "it is of version 2, which this Pelidor does not know", 0,
       0},
      {"a malformed line", kFirst + kLineA + "20240107\t-\tXYZ\n" + kLineB,
       "line 3 (at byte 58) is not a line of the dupe base", 0, 0},
      {"a blank line", kFirst + "\n" + kLineA, "line 2 (at byte 14) is not a line of the dupe base", 0, 0},
      {"a day that does not exist", kFirst + "20230229\t-\t0123456789ABCDEF\n",
       "line 2 (at byte 14) is not a line of the dupe base", 0, 0},
  };
  for (const Case& c : cases) {
    const DupeBase base = ParseDupeBase(c.bytes);
    EXPECT_EQ(base.damaged, *c.damage != '\0') << c.name;
    EXPECT_EQ(base.damage, c.damage) << c.name;
    EXPECT_EQ(base.entries.size(), c.entries) << c.name;
    EXPECT_EQ(base.tornBytes, c.torn) << c.name;
  }
}

TEST(DupeBaseFile, ABaseThatIsNotTrustedIsRefusedInWords) {
  FileOwnership own;
  own.owner = own.self = "uid 0 (root)";
  own.selfName = "root";
  own.mode = 0600;
  FileOwnership foreign = own;
  foreign.ownedBySelf = false;
  foreign.owner = "uid 4242";
  FileOwnership open = own;
  open.othersMayWrite = true;
  open.mode = 0666;
  FileOwnership unkept = foreign;
  unkept.ownersKept = false;
  DupeBase damaged;
  damaged.damaged = true;
  damaged.damage = "it is empty";
  const std::string after = "; nothing is imported until it is put right (without the file, messages posted "
                            "before are no longer known as dupes)";
  struct Case {
    const char* name;
    FileOwnership o;
    bool tooLarge;
    DupeBase base;
    std::string words;
  } cases[] = {
      {"its own", own, false, DupeBase{}, ""},
      {"a volume that keeps no owners", unkept, false, DupeBase{}, ""},
      {"another user's",
       foreign,
       false,
       DupeBase{},
       "cannot use PELIDOR.DUP: it belongs to uid 4242, not to uid 0 (root), the user this run is, so it is not "
       "trusted; if it is Pelidor's, \"chown root PELIDOR.DUP\" and \"chmod 600 PELIDOR.DUP\" let the next "
       "import use it"},
      {"others may write it",
       open,
       false,
       DupeBase{},
       "cannot use PELIDOR.DUP: others than its owner may write it (mode 0666), so it is not trusted; if it is "
       "Pelidor's, \"chmod 600 PELIDOR.DUP\" lets the next import use it"},
      {"too large", own, true, DupeBase{},
       "cannot use PELIDOR.DUP: it is 16777217 bytes long, more than any dupe base of Pelidor's" + after},
      {"damaged", own, false, damaged, "cannot use PELIDOR.DUP: it is empty" + after},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DupeBaseRefusal("PELIDOR.DUP", c.o, c.tooLarge, kDupeBaseReadLimit + 1, c.base), c.words)
        << c.name;
  }
}

// A message is a dupe of one in the base, or of one before it in the same
// packet; the same MSGID with other content is not.
TEST(DupeBaseFile, DupesAmongTheBaseAndTheMessagesBefore) {
  const std::vector<DupeEntry> base = {Entry(2024, 1, 5, "2:250/10 0000abcd", 1)};
  const DupeKey seen{"2:250/10 0000abcd", 1};
  const DupeKey reused{"2:250/10 0000abcd", 2};
  const DupeKey none{"-", 3};
  const std::vector<DupeKey> keys = {seen, reused, none, reused, none, DupeKey{"-", 4}};
  EXPECT_EQ(DupesAmong(base, keys), (std::vector<bool>{true, false, false, true, true, false}));
  EXPECT_EQ(DupesAmong({}, {}), std::vector<bool>{});
}

// Posted keys are added with the day of the import; on writing, lines
// older than 180 days go, and only the last 20,000 are kept.
TEST(DupeBaseFile, PostedKeysAreAddedAndTheBaseWrittenPruned) {
  const CalendarDay today{2024, 7, 1};
  const std::vector<DupeEntry> base = {Entry(2023, 12, 1, "-", 1),   // 213 days before: goes
                                       Entry(2024, 1, 3, "-", 2)};  // 180 days before: stays
  const std::vector<DupeEntry> added = AddPosted(base, {DupeKey{"-", 3}}, today);
  ASSERT_EQ(added.size(), 2u);
  EXPECT_EQ(added[0].key.digest, 2u);
  EXPECT_EQ(added[1].key.digest, 3u);
  EXPECT_EQ(added[1].posted.day, 1);
  EXPECT_EQ(added[1].posted.month, 7);

  ScratchDir dir;
  const std::string path = dir.path + "/PELIDOR.DUP";
  std::vector<DupeEntry> many;
  for (uint64_t i = 0; i < kDupeKeepLines + 5; ++i) many.push_back(Entry(2024, 6, 30, "-", i));
  many.insert(many.begin(), Entry(2020, 1, 1, "-", 999999));
  WriteDupeBaseFile(many, today, path);
  const std::vector<DupeEntry> back = ReadDupeBaseFile(path);
  ASSERT_EQ(back.size(), kDupeKeepLines);
  EXPECT_EQ(back.front().key.digest, 5u);
  EXPECT_EQ(back.back().key.digest, kDupeKeepLines + 4);

  // Written again: the file is replaced whole, nothing left beside it.
  WriteDupeBaseFile(added, today, path);
  EXPECT_EQ(ReadTestFile(path), kFirst + "20240103\t-\t0000000000000002\n20240701\t-\t0000000000000003\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path + "/" + kDupeBaseTemp));
}

// 16 upper-case hex digits, as a line of the base writes a digest.
std::string Hex16(uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(value));
  return text;
}

InboundMessage WithMsgid(const std::string& msgid) {
  InboundMessage m;
  m.fromName = "Anna Berg";
  m.toName = "Sysop";
  m.subject = "Hello";
  m.dateText = "05 Jan 92  10:30:15";
  m.body = (msgid.empty() ? std::string() : "\x01MSGID: " + msgid + "\r") + "Hello.\r";
  return m;
}

// An MSGID over 80 bytes is kept as "#" and the 16 hex digits of its
// digest; a line holding such an MSGID in full, as an earlier Pelidor
// wrote it, still matches a message with that MSGID, and so does a line in
// the short form. The digest of the content must match as well.
TEST(DupeBaseFile, ALongMsgidIsKeptByItsDigestAndOldLinesStillMatch) {
  const std::string id80 = "2:250/10 " + std::string(71, 'x');  // 80 bytes
  const std::string id81 = id80 + "y";
  const std::string huge = "2:250/10 " + std::string(1 << 20, 'z');
  ASSERT_EQ(id80.size(), 80u);
  const CalendarDay today{2024, 7, 1};

  struct Case {
    const char* what;
    std::string msgid;     // of the message
    std::string keyMsgid;  // as its key holds it
  };
  const Case cases[] = {
      {"no MSGID", "", "-"},
      {"80 bytes, as it is", id80, id80},
      {"81 bytes, by its digest", id81, "#" + Hex16(Digest64(id81))},
      {"1 MiB, by its digest", huge, "#" + Hex16(Digest64(huge))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DupeKey key = DupeKeyOf(WithMsgid(c.msgid));
    EXPECT_EQ(key.msgid, c.keyMsgid);
    EXPECT_LE(key.msgid.size(), 80u);
    // The line written reads back as the same key.
    const DupeBase back = ParseDupeBase(RenderDupeBase(AddPosted({}, {key}, today)));
    ASSERT_FALSE(back.damaged) << back.damage;
    ASSERT_EQ(back.entries.size(), 1u);
    EXPECT_TRUE(back.entries[0].key == key);

    const uint64_t digest = key.digest;
    struct Line {
      const char* what;
      DupeEntry entry;
      bool matches;
    };
    const Line lines[] = {
        {"the MSGID in full, as an earlier Pelidor wrote it",
         Entry(2024, 6, 1, c.msgid.empty() ? "-" : c.msgid, digest), true},
        {"the MSGID as a key now holds it", Entry(2024, 6, 1, c.keyMsgid, digest), true},
        {"the same MSGID, other content", Entry(2024, 6, 1, c.keyMsgid, digest + 1), false},
        {"another MSGID, the same content", Entry(2024, 6, 1, c.keyMsgid + "1", digest), false},
    };
    for (const Line& l : lines) {
      EXPECT_EQ(DupesAmong({l.entry}, {key}), std::vector<bool>{l.matches}) << l.what;
      EXPECT_EQ(IsDupe({l.entry}, key), l.matches) << l.what;
      // A record's key in the old form (the MSGID in full) is the same key.
      const DupeKey recorded{c.msgid.empty() ? "-" : c.msgid, digest};
      EXPECT_EQ(DupesAmong({l.entry}, {recorded}), std::vector<bool>{l.matches}) << l.what;
    }
  }
}

// The base is never written longer than it is read: lines an earlier
// Pelidor wrote with long MSGIDs in full, and the posted keys, are cut
// from the oldest until the file fits, and the file written reads.
TEST(DupeBaseFile, WrittenNeverLongerThanItIsReadOldestLinesFirst) {
  const CalendarDay today{2024, 7, 1};
  const size_t idBytes = 4000;
  const size_t lineBytes = 8 + 1 + idBytes + 1 + 16 + 1;
  std::vector<DupeEntry> old;
  for (uint64_t i = 0; i < 5000; ++i) {
    old.push_back(Entry(2024, 6, 1, std::to_string(100000 + i) + std::string(idBytes - 6, 'm'), i));
  }
  // The old lines that fit beside `room` bytes of new ones.
  auto fitting = [&](size_t room) { return (kDupeBaseReadLimit - kFirst.size() - room) / lineBytes; };
  ASSERT_LT(fitting(0), old.size());
  const size_t shortLine = 8 + 1 + 17 + 1 + 16 + 1;  // "#" and 16 hex digits

  struct Case {
    const char* what;
    std::vector<DupeKey> posted;  // added by AddPosted, then written
    size_t keptOld;               // the newest old lines that stay
  };
  const Case cases[] = {
      {"only old lines", {}, fitting(0)},
      // A key from an earlier record holds a 1 MiB MSGID in full: it is
      // written in the short form, the newest line.
      {"a posted key with a 1 MiB MSGID", {DupeKey{std::string(1 << 20, 'k'), 77}}, fitting(shortLine)},
      {"as many posted keys as take an old line's room",
       std::vector<DupeKey>(lineBytes / shortLine + 1, DupeKey{"-", 78}), fitting(shortLine * (lineBytes / shortLine + 1))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string path = dir.path + "/PELIDOR.DUP";
    const std::vector<DupeEntry> added = AddPosted(old, c.posted, today);
    WriteDupeBaseFile(added, today, path);
    const std::string bytes = ReadTestFile(path);
    EXPECT_LE(bytes.size(), kDupeBaseReadLimit);
    // Nothing dropped that would have fitted.
    EXPECT_GT(bytes.size() + lineBytes, kDupeBaseReadLimit);
    const std::vector<DupeEntry> back = ReadDupeBaseFile(path);
    ASSERT_EQ(back.size(), c.keptOld + c.posted.size());
    EXPECT_EQ(back.front().key.digest, old.size() - c.keptOld);
    EXPECT_EQ(back[c.keptOld - 1].key.digest, old.size() - 1);
    for (size_t i = 0; i < c.posted.size(); ++i) {
      const std::string& id = c.posted[i].msgid;
      EXPECT_EQ(back[c.keptOld + i].key.msgid, id.size() > 80 ? "#" + Hex16(Digest64(id)) : id);
      EXPECT_EQ(back[c.keptOld + i].posted.month, 7);
    }
    // What the run keeps in memory is what it wrote.
    EXPECT_EQ(added.size(), back.size());
  }
}

TEST(DupeBaseFile, NoFileIsNoEntriesAndADamagedFileStopsAndStays) {
  ScratchDir dir;
  const std::string path = dir.path + "/PELIDOR.DUP";
  EXPECT_TRUE(ReadDupeBaseFile(path).empty());
  EXPECT_FALSE(std::filesystem::exists(path));
  for (const std::string& bytes : {std::string(), "PELIDOR.DUP 2\n" + kLineA, kFirst + "junk\n"}) {
    ASSERT_TRUE(WriteTestFile(path, bytes));
    const Failure f = CaughtFailure([&] { ReadDupeBaseFile(path); });
    EXPECT_EQ(f.code, kPathFileAccess) << bytes;
    EXPECT_EQ(f.what.rfind("cannot use ", 0), 0u) << f.what;
    EXPECT_NE(f.what.find("PELIDOR.DUP: "), std::string::npos) << f.what;
    EXPECT_EQ(ReadTestFile(path), bytes);
  }
}

}  // namespace
}  // namespace pel
