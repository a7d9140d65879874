// The one grammar of PELIDOR.JNL: its first line says the version and,
// from version 4, the kind; every earlier format still reads, each by its
// own kind's body.
#include "commit/journal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "commit/kinds/carry.h"
#include "commit/kinds/dupe_base.h"
#include "commit/kinds/keep_mail.h"
#include "commit/kinds/message_line.h"
#include "commit/kinds/posting.h"
#include "commit/kinds/source_line.h"
#include "commit/kinds/stored_publish.h"
#include "commit/journal_text.h"
#include "text/bytes.h"

namespace pel {
namespace {

JournalGroup Group() {
  JournalGroup g;
  g.seq = 3;
  JournalEntry packet;
  packet.record = 40;
  packet.number = "  12";
  packet.serial = 0x29740D28u;
  packet.path = "outbound/00640001.out";
  packet.existed = true;
  packet.device = 2049;
  packet.inode = 77;
  packet.offset = 58;
  packet.length = 321;
  packet.digest = 0x0123456789abcdefull;
  packet.before = 0xfedcba9876543210ull;
  JournalEntry stored;
  stored.record = 44;
  stored.number = "  13";
  stored.serial = 0x29740D29u;
  stored.output = JournalEntry::kStored;
  stored.path = "netmail";
  stored.floor = 5;
  stored.length = 400;
  stored.digest = 0xabcdefull;
  g.entries = {packet, stored};
  g.letters = {JournalLetter{44, "Joe Sysop", {"a row"}, "  13"}};
  g.carried = {JournalCarried{60, "  20", 0x1000u}};
  g.flags = {"outbound/00640001.bsy"};
  return g;
}

ImportJournal Import() {
  ImportJournal r;
  r.inboundDir = "inbound";
  r.packet = "0000000A.PKT";
  r.device = 2049;
  r.inode = 99;
  r.length = 500;
  r.digest = 0x1234ull;
  r.badDir = "bad";
  r.posts = true;
  r.firstRecord = 3;
  r.nextRecord = 5;
  r.oldLength = 256;
  r.nodeRecords = 0;
  r.oldCheckpoint = std::string(128, ' ');
  r.newCheckpoint = std::string(128, '1');
  r.numbers = {2};
  r.records = std::string(2 * 128, 'r');
  r.replaced = std::string(128, 'x');
  r.keys = {DupeKey{"2:345/6 00000001", 0x42ull}};
  r.kept = {{"0000000A.oth", 300, 0x77ull}};
  return r;
}

// The first line, whatever follows it: what it is taken for, and in which
// words it is refused.
TEST(JournalHead, FirstLineNamesVersionAndKind) {
  struct Row {
    const char* what;
    std::string bytes;
    JournalHead::Reading reading;
    JournalKind kind;
    int version;
    std::string damage;
  };
  const JournalKind ex = JournalKind::kExport, im = JournalKind::kImport;
  const JournalHead::Reading torn = JournalHead::kTorn, read = JournalHead::kRead, bad = JournalHead::kDamaged;
  const std::string unknown = ", which this Pelidor does not know";
  const Row rows[] = {
      {"this release's export", "PELIDOR.JNL 4 export\nG 1\n", read, ex, 4, ""},
      {"this release's import", "PELIDOR.JNL 4 import\nI x\n", read, im, 4, ""},
      {"an export of 1.3.0", "PELIDOR.JNL 2\nG 1\n", read, ex, 2, ""},
      {"an import of 1.3.0", "PELIDOR.JNL 3\nI x\n", read, im, 3, ""},
      {"the first format", "G 1\n", read, ex, 1, ""},
      // Nothing whole was written: the first line goes in one write with
      // the first block, and a write cut short is torn, not damage.
      {"nothing", "", torn, ex, 4, ""},
      {"zeros", std::string(40, '\0'), torn, ex, 4, ""},
      {"the name cut", "PELIDOR.J", torn, ex, 4, ""},
      {"cut after the version", "PELIDOR.JNL 4", torn, ex, 4, ""},
      {"cut after the blank", "PELIDOR.JNL 4 ", torn, ex, 4, ""},
      {"cut inside the kind", "PELIDOR.JNL 4 exp", torn, ex, 4, ""},
      {"cut before its line end", "PELIDOR.JNL 4 import", torn, ex, 4, ""},
      // Anything else is damage, in words.
      {"a version not known", "PELIDOR.JNL 9\n", bad, ex, 4, "it is of version 9" + unknown},
      {"a kind on a version without kinds", "PELIDOR.JNL 2 export\n", bad, ex, 4,
       "it is of version 2 export" + unknown},
      {"version 4 without a kind", "PELIDOR.JNL 4\nG 1\n", bad, ex, 4,
       "its version line names no kind of record (export or import)"},
      {"a kind not known", "PELIDOR.JNL 4 bundle\n", bad, ex, 4, "it is a record of the kind bundle" + unknown},
      {"a kind in other letters", "PELIDOR.JNL 4 Export\n", bad, ex, 4, "it is a record of the kind Export" + unknown},
      {"a kind cut and something else", "PELIDOR.JNL 4 expo!", bad, ex, 4, "it does not begin with a version line"},
      {"another file", "PELIDOR.MID 2\n", bad, ex, 4, "it does not begin with a version line"},
      {"text", "hello", bad, ex, 4, "it does not begin with a version line"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const JournalHead h = ReadJournalHead(row.bytes);
    EXPECT_EQ(h.reading, row.reading);
    EXPECT_EQ(h.damage, row.damage);
    if (row.reading == JournalHead::kRead) {
      EXPECT_EQ(h.kind, row.kind);
      EXPECT_EQ(h.version, row.version);
      EXPECT_EQ(h.bodyAt, row.version == 1 ? 0u : row.bytes.find('\n') + 1);
    }
  }
}

// This release writes version 4 with its kind; each kind's earlier version
// writes the first line it had.
TEST(JournalHead, WrittenFirstLines) {
  EXPECT_EQ(EncodeJournalFirstLine(JournalKind::kExport), "PELIDOR.JNL 4 export\n");
  EXPECT_EQ(EncodeJournalFirstLine(JournalKind::kImport), "PELIDOR.JNL 4 import\n");
  EXPECT_EQ(EncodeJournalStart(), EncodeJournalFirstLine(JournalKind::kExport));
  EXPECT_EQ(EncodeJournalFirstLine(JournalKind::kExport, 2), "PELIDOR.JNL 2\n");
  EXPECT_EQ(EncodeJournalFirstLine(JournalKind::kImport, 3), "PELIDOR.JNL 3\n");
  EXPECT_EQ(EncodeImportJournal(Import()).rfind("PELIDOR.JNL 4 import\n", 0), 0u);
}

// Each version of each kind reads to the same group or packet, through the
// reader of its kind only: the two bodies share the letters "M" and "E"
// with other meanings, and a record of one kind is never read as the other.
TEST(Record, EveryVersionReadsByItsKindAlone) {
  const JournalGroup group = Group();
  const std::string block = EncodeGroup(group) + EncodeDone(group.seq);
  const ImportJournal import = Import();
  struct Row {
    const char* what;
    std::string bytes;
    bool isImport;
    int exportVersion;  // 0: not an export's
  };
  const Row rows[] = {
      {"export, version 4", EncodeJournalStart() + block, false, 4},
      {"export, version 2", EncodeJournalFirstLine(JournalKind::kExport, 2) + block, false, 2},
      {"import, version 4", EncodeImportJournal(import), true, 0},
      {"import, version 3", EncodeImportJournal(import, 3), true, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(IsImportJournal(row.bytes), row.isImport);
    const JournalState s = ParseJournal(row.bytes);
    ImportJournal r;
    std::string fault;
    const bool readAsImport = ParseImportJournal(row.bytes, r, fault);
    if (row.isImport) {
      EXPECT_TRUE(s.damaged);
      EXPECT_EQ(s.damage, "it is an import's record");
      ASSERT_TRUE(readAsImport) << fault;
      EXPECT_EQ(r.packet, import.packet);
      EXPECT_EQ(r.inode, import.inode);
      EXPECT_EQ(r.records, import.records);
      EXPECT_EQ(r.numbers, import.numbers);
      ASSERT_EQ(r.keys.size(), 1u);
      EXPECT_TRUE(r.keys[0] == import.keys[0]);
      ASSERT_EQ(r.kept.size(), 1u);
      EXPECT_EQ(r.kept[0].name, import.kept[0].name);
    } else {
      EXPECT_FALSE(readAsImport);
      EXPECT_EQ(fault, "it is no import's record");
      EXPECT_FALSE(s.damaged) << s.damage;
      ASSERT_TRUE(s.any);
      EXPECT_TRUE(s.done);
      EXPECT_EQ(s.version, row.exportVersion);
      ASSERT_EQ(s.last.entries.size(), 2u);
      EXPECT_EQ(s.last.entries[0].output, JournalEntry::kPacket);
      EXPECT_EQ(s.last.entries[0].before, group.entries[0].before);
      EXPECT_EQ(s.last.entries[1].output, JournalEntry::kStored);
      EXPECT_EQ(s.last.entries[1].digest, group.entries[1].digest);
      ASSERT_EQ(s.last.carried.size(), 1u);
      EXPECT_EQ(s.last.carried[0].serial, group.carried[0].serial);
      EXPECT_EQ(s.flags, group.flags);
    }
  }
  // A body under the other kind's first line does not read, even sealed as
  // that kind seals it: the import's "M" line (a stored message in MSGIN)
  // is no message of an export's group, and an export's message line is no
  // line of an import's.
  const std::string importHead = EncodeJournalFirstLine(JournalKind::kImport);
  const std::string at = "a line does not read at byte " + std::to_string(importHead.size());
  ImportJournal stored = import;
  stored.stored = true;
  stored.packet = "12.msg";
  stored.kept.clear();
  const std::string importBody = EncodeImportJournal(stored).substr(importHead.size());
  ASSERT_EQ(importBody.rfind("M ", 0), 0u);
  EXPECT_EQ(ParseJournal(EncodeJournalStart() + importBody).damage, at);
  std::string exportLines = importHead;
  EncodePacketLine(group.entries[0], kJournalVersion, exportLines);
  ImportJournal r;
  std::string fault;
  EXPECT_FALSE(ParseImportJournal(exportLines + "E " + JournalHex64(Digest64(exportLines)) + "\n", r, fault));
  EXPECT_EQ(fault, at);
}

// Each kind of line on its own: what an encoder writes its decoder reads
// back, and no decoder takes another kind's line. The lines that name an
// output are the kinds' own (commit/kinds/), the others the framing's.
TEST(Record, EachLineReadsOnlyByItsOwnDecoder) {
  const JournalGroup group = Group();
  const ImportJournal import = Import();
  std::string packetLine, storedLine, letter, carried, flag;
  EncodePacketLine(group.entries[0], kJournalVersion, packetLine);
  EncodeStoredLine(group.entries[1], kJournalVersion, storedLine);
  EncodeLetterLine(group.letters[0], letter);
  EncodeLine(Carry{group.carried[0].record, group.carried[0].number, group.carried[0].serial}, carried);
  EncodeFlagLine(group.flags[0], flag);
  std::string source, badDir, posting, key, kept;
  EncodeLine(SourceLine{false, import.inboundDir, import.packet, import.device, import.inode, import.length,
                        import.digest},
             source);
  EncodeBadDirLine(import, badDir);
  Posting post;
  post.plan = PostingPlan{import.boardLayout,   import.firstRecord,   import.nextRecord, import.numbers,
                          import.records,       import.oldCheckpoint, import.newCheckpoint,
                          import.nodeRecords,   import.oldLength};
  post.replaced = import.replaced;
  EncodeLine(post, posting);
  // The posting's three lines: W, R and X.
  std::vector<std::string> postingLines;
  for (size_t at = 0; at < posting.size();) {
    const size_t lf = posting.find('\n', at);
    postingLines.push_back(posting.substr(at, lf + 1 - at));
    at = lf + 1;
  }
  ASSERT_EQ(postingLines.size(), 3u);
  EncodeLine(ReplaceDupeBase{import.keys}, key);
  KeepMail keep;
  keep.name = import.kept[0].name;
  keep.length = import.kept[0].length;
  keep.digest = import.kept[0].digest;
  EncodeLine(keep, kept);
  const std::string lines[] = {EncodeBlockOpenLine(7), packetLine,      storedLine,      letter, carried, flag,
                               source,                 badDir,          postingLines[0], postingLines[1],
                               postingLines[2],        key,             kept};
  // Which line each decoder takes: its own only (the posting's decoder its
  // three).
  struct Decoder {
    const char* name;
    std::vector<size_t> own;
    std::function<bool(const std::vector<std::string>&)> reads;
  };
  const Decoder decoders[] = {
      {"block open", {0}, [](const std::vector<std::string>& f) { uint64_t seq = 0; return DecodeBlockOpenLine(f, seq) && seq == 7; }},
      {"packet message", {1},
       [&](const std::vector<std::string>& f) {
         JournalEntry e;
         return DecodePacketLine(f, kJournalVersion, e) && e.path == group.entries[0].path &&
                e.before == group.entries[0].before && e.existed;
       }},
      {"stored message", {2},
       [&](const std::vector<std::string>& f) {
         JournalEntry e;
         return DecodeStoredLine(f, kJournalVersion, e) && e.floor == 5 && e.length == 400;
       }},
      {"letter", {3},
       [&](const std::vector<std::string>& f) {
         JournalLetter l;
         return DecodeLetterLine(f, l) && l.to == "Joe Sysop" && l.rows == group.letters[0].rows;
       }},
      {"carried", {4},
       [&](const std::vector<std::string>& f) {
         Carry c;
         return DecodeLine(f, c) && c.record == 60 && c.serial == 0x1000u;
       }},
      {"flag", {5}, [&](const std::vector<std::string>& f) { std::string s; return DecodeFlagLine(f, s) && s == group.flags[0]; }},
      {"source", {6},
       [&](const std::vector<std::string>& f) {
         SourceLine s;
         return DecodeLine(f, s) && s.name == import.packet && !s.stored;
       }},
      {"BADDIR", {7}, [&](const std::vector<std::string>& f) { ImportJournal r; return DecodeBadDirLine(f, r) && r.badDir == "bad"; }},
      {"posting", {8, 9, 10},
       [&](const std::vector<std::string>& f) {
         Posting p;
         return DecodeLine(f, p) && (p.plan.nextRecord == 5 || p.plan.records == import.records ||
                                     p.replaced == import.replaced);
       }},
      {"dupe key", {11},
       [&](const std::vector<std::string>& f) {
         ReplaceDupeBase d;
         return DecodeLine(f, d) && d.keys.size() == 1 && d.keys[0] == import.keys[0];
       }},
      {"kept", {12},
       [&](const std::vector<std::string>& f) {
         KeepMail k;
         return DecodeLine(f, k) && k.name == import.kept[0].name && k.length == 300;
       }},
  };
  for (const Decoder& d : decoders) {
    for (size_t i = 0; i < std::size(lines); ++i) {
      const std::string& line = lines[i];
      ASSERT_EQ(line.back(), '\n');
      const bool own = std::find(d.own.begin(), d.own.end(), i) != d.own.end();
      EXPECT_EQ(d.reads(JournalFields(line.substr(0, line.size() - 1))), own) << d.name << " on " << line.substr(0, 12);
    }
  }
}

// The journal reads a kind's own lines by the letters the kind declares,
// and only in the journal its lines belong to: a carried message in an
// export's block, a posting, a dupe key or a kept name in an import's. A
// journal names at most one posting: a second W line does not read.
TEST(Record, KindsLinesReadOnlyInTheirOwnJournal) {
  const JournalGroup group = Group();
  const ImportJournal import = Import();
  // `line` put into the group's block before its closing line, sealed as
  // the program seals a block.
  auto blockWith = [&](const std::string& line) {
    const std::string block = EncodeGroup(group);
    std::string body = block.substr(0, block.rfind("E ")) + line + "E " + std::to_string(group.seq);
    return EncodeJournalStart() + body + " " + JournalHex64(Digest64(body)) + "\n";
  };
  // `line` put into the import's journal before its closing line, sealed.
  auto importWith = [&](const std::string& line) {
    const std::string bytes = EncodeImportJournal(import);
    const std::string body = bytes.substr(0, bytes.rfind("E ")) + line;
    return body + "E " + JournalHex64(Digest64(body)) + "\n";
  };
  std::string carried, posting, key, kept;
  EncodeLine(Carry{60, "  21", 0x2000u}, carried);
  ImportJournal other = import;
  other.records = std::string(2 * 128, 'q');
  PutLines(other, static_cast<const Posting*>(nullptr), posting);
  const std::string places = posting.substr(0, posting.find('\n') + 1);
  const std::string records = posting.substr(places.size(), posting.find('\n', places.size()) + 1 - places.size());
  EncodeLine(ReplaceDupeBase{{DupeKey{"2:345/6 00000002", 0x43ull}}}, key);
  KeepMail keep;
  keep.name = "0000000A-1.oth";
  keep.length = 10;
  keep.digest = 1;
  EncodeLine(keep, kept);
  struct Row {
    const char* what;
    std::string line;
    bool inExport, inImport;
  };
  const Row rows[] = {
      {"a carried message", carried, true, false},
      {"a posting's places, a second time", places, false, false},
      {"a posting's records", records, false, true},
      {"a dupe key", key, false, true},
      {"a kept name", kept, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const JournalState s = ParseJournal(blockWith(row.line));
    EXPECT_EQ(!s.damaged && s.any, row.inExport) << s.damage;
    ImportJournal r;
    std::string fault;
    EXPECT_EQ(ParseImportJournal(importWith(row.line), r, fault), row.inImport) << fault;
    if (row.inExport) {
      ASSERT_EQ(s.last.carried.size(), 2u);
      EXPECT_EQ(s.last.carried[1].serial, 0x2000u);
      EXPECT_EQ(s.last.carried[1].number, "  21");
    }
    if (!row.inImport) {
      EXPECT_EQ(fault.rfind("a line does not read at byte ", 0), 0u) << fault;
    }
  }
  // Read where they belong, the lines land in the journal as read: each
  // key and each kept name one more; a posting's records in the one
  // posting, the last R line's.
  struct Landed {
    const char* what;
    std::string line;
    std::function<bool(const ImportJournal&)> holds;
  };
  const Landed landed[] = {
      {"a dupe key", key,
       [](const ImportJournal& r) { return r.keys.size() == 2 && r.keys[1].msgid == "2:345/6 00000002"; }},
      {"a kept name", kept,
       [](const ImportJournal& r) { return r.kept.size() == 2 && r.kept[1].name == "0000000A-1.oth"; }},
      {"a posting's records", records,
       [&](const ImportJournal& r) { return r.posts && r.records == std::string(2 * 128, 'q'); }},
  };
  for (const Landed& l : landed) {
    SCOPED_TRACE(l.what);
    ImportJournal r;
    std::string fault;
    ASSERT_TRUE(ParseImportJournal(importWith(l.line), r, fault)) << fault;
    EXPECT_TRUE(l.holds(r));
  }
}

}  // namespace
}  // namespace pel
