// The record lines each output kind owns, from tables: what a kind writes
// its own decoder reads back (texts with blanks and bytes past ASCII, the
// largest numbers a line may hold), no kind's decoder takes another kind's
// line, and a number past a line's bounds is refused. Then the judgement
// after a crash of what the export's lines name, without a disk: a packet
// seen through its bytes, a directory through its listing.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "commit/kinds/carry.h"
#include "commit/kinds/dupe_base.h"
#include "commit/kinds/keep_mail.h"
#include "commit/kinds/message_line.h"
#include "commit/kinds/posting.h"
#include "commit/kinds/source_line.h"
#include "commit/kinds/stored_publish.h"
#include "commit/journal.h"
#include "commit/journal_text.h"
#include "text/bytes.h"

namespace pel {
namespace {

// The largest 64-bit value, put into numeric fields to test them at their limit.
constexpr uint64_t kMost = std::numeric_limits<uint64_t>::max();
// Used for every text field, so each kind's hex encoding has to carry blanks and non-ASCII bytes
// through a line that is split on blanks.
const std::string kOdd = "a b\xff\x01\xc3\xa9 z";  // blanks, a control byte, bytes past ASCII

// Splits text at each '\n' and splits each line into fields with JournalFields. A trailing piece
// with no '\n' is reported as a test failure and dropped, so every encoder must end each line it
// writes. Empty text gives no lines.
std::vector<std::vector<std::string>> FieldsOfLines(const std::string& text) {
  std::vector<std::vector<std::string>> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t lf = text.find('\n', at);
    if (lf == std::string::npos) {
      ADD_FAILURE() << "a line without its end: " << text.substr(at);
      break;
    }
    lines.push_back(JournalFields(std::string_view(text).substr(at, lf - at)));
    at = lf + 1;
  }
  return lines;
}

// Builds a packet entry with its fields at or near their bounds: record 32767, a 32-bit serial of
// all ones, device and inode near 64-bit max, offset at kJournalLargest. Version 1 leaves length,
// digest and before at their defaults. Because SameEntry compares those fields, a version 1 line
// reads back equal only if its decoder also leaves them at their defaults.
JournalEntry PacketEntry(int version) {
  JournalEntry e;
  e.record = 32767;
  e.number = kOdd;
  e.serial = 0xffffffffu;
  e.path = "out bound/\xe9t\xe9/00640001.out";
  e.existed = true;
  e.device = kMost;
  e.inode = kMost - 1;
  e.offset = kJournalLargest;
  if (version != 1) {
    e.length = kJournalLargest;
    e.digest = kMost;
    e.before = 1;
  }
  return e;
}

// The opposite extreme for a stored entry: record 0, an empty number text, serial 0, with the
// floor at its top of 32767.
JournalEntry StoredEntry(int version) {
  JournalEntry e;
  e.record = 0;
  e.number = "";
  e.serial = 0;
  e.output = JournalEntry::kStored;
  e.path = "net mail\xff";
  e.floor = 32767;
  if (version != 1) {
    e.length = kJournalLargest;
    e.digest = kMost;
  }
  return e;
}

// Compares every member that the two builders above set, so a decoder that drops any field fails
// the round trip.
bool SameEntry(const JournalEntry& a, const JournalEntry& b) {
  return a.record == b.record && a.number == b.number && a.serial == b.serial && a.output == b.output &&
         a.path == b.path && a.existed == b.existed && a.device == b.device && a.inode == b.inode &&
         a.offset == b.offset && a.floor == b.floor && a.length == b.length && a.digest == b.digest &&
         a.before == b.before;
}

// Builds a posting plan at its bounds: first record 32767 and next 32768, node records at 36, 256
// bytes of records, checkpoints of 128 bytes, and old length at kJournalLargest.
Posting LargestPosting() {
  Posting p;
  p.plan.boardLayout = true;
  p.plan.firstRecord = 32767;
  p.plan.nextRecord = 32768;
  p.plan.numbers = {9999, 0, 1};
  p.plan.records = std::string(128, '\xff') + std::string(128, ' ');
  p.plan.oldCheckpoint = std::string(127, ' ') + "\x80";
  p.plan.newCheckpoint = std::string(128, '\0');
  p.plan.nodeRecords = 36;
  p.plan.oldLength = static_cast<long long>(kJournalLargest);
  p.replaced = kOdd;
  return p;
}

// Compares every plan field plus the replaced text.
bool SamePosting(const Posting& a, const Posting& b) {
  const PostingPlan& x = a.plan;
  const PostingPlan& y = b.plan;
  return x.boardLayout == y.boardLayout && x.firstRecord == y.firstRecord && x.nextRecord == y.nextRecord &&
         x.numbers == y.numbers && x.records == y.records && x.oldCheckpoint == y.oldCheckpoint &&
         x.newCheckpoint == y.newCheckpoint && x.nodeRecords == y.nodeRecords && x.oldLength == y.oldLength &&
         a.replaced == b.replaced;
}

// One kind's line(s): the bytes it writes of a value, and whether its
// decoder, fed those lines in turn into one fresh value, gives the value
// back; `takes` feeds one line to a fresh value.
struct LineKind {
  // Shown in failure messages. The cross-kind test also uses its "source" prefix to pair the two
  // source forms.
  std::string name;
  // Everything the encoder wrote for the value, which may be several lines, each ended by '\n'.
  std::string encoded;
  // Decodes every line into one fresh value and compares it with the value that was encoded.
  std::function<bool(const std::vector<std::vector<std::string>>&)> readsBack;
  // Offers a single line to a fresh value and reports only whether the decoder accepted it.
  std::function<bool(const std::vector<std::string>&)> takes;
};

// Builds one entry for each kind and form. Packet and stored lines appear in version 1 and
// kJournalVersion, the source appears in packet and stored form, and there is one each for
// carried, posting, dupe keys and kept mail. The checks rebuild their expected values from the
// same builders.
std::vector<LineKind> LineKinds() {
  std::vector<LineKind> kinds;
  for (int version : {1, kJournalVersion}) {
    const std::string v = " (version " + std::to_string(version) + ")";
    {
      std::string line;
      EncodePacketLine(PacketEntry(version), version, line);
      kinds.push_back({"packet message" + v, line,
                       [version](const auto& lines) {
                         JournalEntry e;
                         // The line must be the only one, and the decode must fill every compared
                         // field.
                         return lines.size() == 1 && DecodePacketLine(lines[0], version, e) &&
                                SameEntry(e, PacketEntry(version));
                       },
                       [version](const auto& f) {
                         JournalEntry e;
                         return DecodePacketLine(f, version, e);
                       }});
    }
    {
      std::string line;
      EncodeStoredLine(StoredEntry(version), version, line);
      kinds.push_back({"stored message" + v, line,
                       [version](const auto& lines) {
                         JournalEntry e;
                         return lines.size() == 1 && DecodeStoredLine(lines[0], version, e) &&
                                SameEntry(e, StoredEntry(version));
                       },
                       [version](const auto& f) {
                         JournalEntry e;
                         return DecodeStoredLine(f, version, e);
                       }});
    }
  }
  {
    // A carried line at its bounds: record 32767, the odd text as its number, and an all-ones
    // 32-bit serial.
    const Carry carry{32767, kOdd, 0xffffffffu};
    std::string line;
    EncodeLine(carry, line);
    kinds.push_back({"carried", line,
                     [carry](const auto& lines) {
                       Carry c;
                       return lines.size() == 1 && DecodeLine(lines[0], c) && c.record == carry.record &&
                              c.number == carry.number && c.serial == carry.serial;
                     },
                     [](const auto& f) {
                       Carry c;
                       return DecodeLine(f, c);
                     }});
  }
  for (bool stored : {false, true}) {
    // Both source forms carry every number at 64-bit max and differ in their stored flag and name.
    const SourceLine source{stored, "in bound\xe9", stored ? "12.msg" : "0000000A.PKT", kMost, kMost, kMost, kMost};
    std::string line;
    EncodeLine(source, line);
    kinds.push_back({stored ? "source: stored message" : "source: packet", line,
                     [source](const auto& lines) {
                       SourceLine s;
                       return lines.size() == 1 && DecodeLine(lines[0], s) && s.stored == source.stored &&
                              s.dir == source.dir && s.name == source.name && s.device == source.device &&
                              s.inode == source.inode && s.length == source.length && s.digest == source.digest;
                     },
                     [](const auto& f) {
                       SourceLine s;
                       return DecodeLine(f, s);
                     }});
  }
  {
    std::string lines;
    EncodeLine(LargestPosting(), lines);
    kinds.push_back({"posting", lines,
                     [](const auto& read) {
                       Posting p;
                       // A posting is spread over several lines, and each is decoded into the same
                       // value. The check also demands exactly three lines.
                       for (const auto& f : read) {
                         if (!DecodeLine(f, p)) return false;
                       }
                       return read.size() == 3 && SamePosting(p, LargestPosting());
                     },
                     [](const auto& f) {
                       Posting p;
                       return DecodeLine(f, p);
                     }});
  }
  {
    // One key at its extremes and one empty with digest 0, so an empty text field must also
    // survive the round trip.
    const ReplaceDupeBase dupes{{DupeKey{kOdd, kMost}, DupeKey{"", 0}}};
    std::string lines;
    EncodeLine(dupes, lines);
    kinds.push_back({"dupe keys", lines,
                     [dupes](const auto& read) {
                       ReplaceDupeBase d;
                       // Each key line adds to the same value, and the keys must come back in the
                       // order they were written.
                       for (const auto& f : read) {
                         if (!DecodeLine(f, d)) return false;
                       }
                       return d.keys == dupes.keys;
                     },
                     [](const auto& f) {
                       ReplaceDupeBase d;
                       return DecodeLine(f, d);
                     }});
  }
  {
    KeepMail keep;
    keep.name = kOdd + ".oth";
    keep.length = kMost;
    keep.digest = kMost;
    std::string line;
    EncodeLine(keep, line);
    kinds.push_back({"kept mail", line,
                     [keep](const auto& lines) {
                       KeepMail k;
                       return lines.size() == 1 && DecodeLine(lines[0], k) && k.name == keep.name &&
                              k.length == keep.length && k.digest == keep.digest;
                     },
                     [](const auto& f) {
                       KeepMail k;
                       return DecodeLine(f, k);
                     }});
  }
  return kinds;
}

TEST(KindLines, EachKindReadsBackWhatItWritesAndNoOtherKindsLine) {
  const std::vector<LineKind> kinds = LineKinds();
  for (const LineKind& k : kinds) {
    SCOPED_TRACE(k.name);
    // Fields apart by one blank: a text's blanks and bytes never reach the line.
    EXPECT_EQ(k.encoded.find("  "), std::string::npos) << k.encoded;
    // Only line ends and printable ASCII may appear, so every byte of kOdd must travel inside a
    // hex field.
    for (char c : k.encoded) {
      EXPECT_TRUE(c == '\n' || (c >= ' ' && c <= '~')) << k.encoded;
    }
    // The check decodes the encoder's exact output, split the same way a reader would split it.
    EXPECT_TRUE(k.readsBack(FieldsOfLines(k.encoded))) << k.encoded;
  }
  // A line is taken by its own kind only: the two versions of a message's
  // line read each by its own version's count of fields.
  for (const LineKind& reader : kinds) {
    for (const LineKind& writer : kinds) {
      // The source's two forms are one decoder's.
      if (&reader == &writer || (reader.name.rfind("source", 0) == 0 && writer.name.rfind("source", 0) == 0)) continue;
      // Every line of a multi-line writer is offered alone to a fresh reader value. f[0] in the
      // message is the line's leading letter.
      for (const auto& f : FieldsOfLines(writer.encoded)) {
        EXPECT_FALSE(reader.takes(f)) << reader.name << " took a line of " << writer.name << ": " << f[0];
      }
    }
  }
}

// Lines of the right letter that no kind writes: one past a bound, a field
// too few or too many, a text that is no text.
TEST(KindLines, LinesPastTheirBoundsAreRefused) {
  // A 128-byte text as a hex field: 'x' and 256 digits. Taking substr(2) of it drops the 'x' and
  // one digit.
  const std::string checkpoint = JournalHexField(std::string(128, ' '));
  // Each decoder below splits a line into fields and decodes it at kJournalVersion into a fresh
  // value.
  auto packet = [](const std::string& line) {
    JournalEntry e;
    return DecodePacketLine(JournalFields(line), kJournalVersion, e);
  };
  auto stored = [](const std::string& line) {
    JournalEntry e;
    return DecodeStoredLine(JournalFields(line), kJournalVersion, e);
  };
  auto carry = [](const std::string& line) {
    Carry c;
    return DecodeLine(JournalFields(line), c);
  };
  auto source = [](const std::string& line) {
    SourceLine s;
    return DecodeLine(JournalFields(line), s);
  };
  auto posting = [](const std::string& line) {
    Posting p;
    return DecodeLine(JournalFields(line), p);
  };
  auto dupes = [](const std::string& line) {
    ReplaceDupeBase d;
    return DecodeLine(JournalFields(line), d);
  };
  auto keep = [](const std::string& line) {
    KeepMail k;
    return DecodeLine(JournalFields(line), k);
  };
  // kJournalLargest and the number one past it, in decimal, used as the bound for offsets and
  // lengths.
  const std::string largest = std::to_string(kJournalLargest);
  const std::string past = std::to_string(kJournalLargest + 1);
  // In each row, bad changes good only in the way the row's name says, so a refused bad line shows
  // that this bound is enforced.
  struct Row {
    const char* what;
    std::function<bool(const std::string&)> decode;
    std::string good, bad;
  };
  const Row rows[] = {
      {"packet: record past 32767", packet, "M 32767 x31 00000001 P x61 1 1 1 " + largest + " 2 ff 00",
       "M 32768 x31 00000001 P x61 1 1 1 " + largest + " 2 ff 00"},
      {"packet: offset past the largest", packet, "M 1 x31 00000001 P x61 1 1 1 " + largest + " 2 ff 00",
       "M 1 x31 00000001 P x61 1 1 1 " + past + " 2 ff 00"},
      {"packet: existed neither 0 nor 1", packet, "M 1 x31 00000001 P x61 0 1 1 5 2 ff 00",
       "M 1 x31 00000001 P x61 2 1 1 5 2 ff 00"},
      {"packet: serial of nine digits", packet, "M 1 x31 ffffffff P x61 0 1 1 5 2 ff 00",
       "M 1 x31 100000000 P x61 0 1 1 5 2 ff 00"},
      {"packet: a field more", packet, "M 1 x31 00000001 P x61 0 1 1 5 2 ff 00",
       "M 1 x31 00000001 P x61 0 1 1 5 2 ff 00 0"},
      {"packet: a digest of seventeen digits", packet, "M 1 x31 00000001 P x61 0 1 1 5 2 ffffffffffffffff 00",
       "M 1 x31 00000001 P x61 0 1 1 5 2 1ffffffffffffffff 00"},
      {"stored: floor past 32767", stored, "M 1 x31 00000001 S x61 32767 " + largest + " ff",
       "M 1 x31 00000001 S x61 32768 " + largest + " ff"},
      {"stored: length past the largest", stored, "M 1 x31 00000001 S x61 5 " + largest + " ff",
       "M 1 x31 00000001 S x61 5 " + past + " ff"},
      {"stored: path no text", stored, "M 1 x31 00000001 S x61 5 2 ff", "M 1 x31 00000001 S x6 5 2 ff"},
      {"carried: record negative", carry, "C 0 x31 00000001", "C -1 x31 00000001"},
      {"source: no name", source, "I x61 x62 1 2 3 ff", "I x61 x 1 2 3 ff"},
      {"source: length past 64 bits", source, "I x61 x62 1 2 18446744073709551615 ff",
       "I x61 x62 1 2 18446744073709551616 ff"},
      {"places: node records past 36", posting, "W 0 2 3 0 36 " + checkpoint + " " + checkpoint + " 1",
       "W 0 2 3 0 37 " + checkpoint + " " + checkpoint + " 1"},
      {"places: next record not after the first", posting, "W 0 2 3 0 0 " + checkpoint + " " + checkpoint + " 1",
       "W 0 3 3 0 0 " + checkpoint + " " + checkpoint + " 1"},
      {"places: first record below 2", posting, "W 0 2 3 0 0 " + checkpoint + " " + checkpoint + " 1",
       "W 0 1 3 0 0 " + checkpoint + " " + checkpoint + " 1"},
      {"places: a number past 9999", posting, "W 1 2 3 0 0 " + checkpoint + " " + checkpoint + " 9999,1",
       "W 1 2 3 0 0 " + checkpoint + " " + checkpoint + " 10000,1"},
      {"places: a checkpoint short of 128 bytes", posting, "W 1 2 3 0 0 " + checkpoint + " " + checkpoint + " 1",
       "W 1 2 3 0 0 " + checkpoint.substr(2) + " " + checkpoint + " 1"},
      {"places: layout neither 0 nor 1", posting, "W 1 2 3 0 0 " + checkpoint + " " + checkpoint + " 1",
       "W 2 2 3 0 0 " + checkpoint + " " + checkpoint + " 1"},
      {"new records: not whole", posting, "R " + checkpoint, "R " + checkpoint.substr(2)},
      {"dupe key: digest of seventeen digits", dupes, "K x61 ffffffffffffffff", "K x61 1ffffffffffffffff"},
      {"kept: no name", keep, "S x61 300 77", "S x 300 77"},
  };
  // Requiring good to decode is what keeps bad's refusal tied to the one change rather than to
  // some other fault in the line.
  for (const Row& r : rows) {
    EXPECT_TRUE(r.decode(r.good)) << r.what << ": " << r.good;
    EXPECT_FALSE(r.decode(r.bad)) << r.what << ": " << r.bad;
  }
}

// A packet as the judgement sees it, from its bytes.
PacketView ViewOf(const std::string& bytes, uint64_t device, uint64_t inode) {
  PacketView v;
  v.present = true;
  v.device = device;
  v.inode = inode;
  v.size = bytes.size();
  // Digests a slice of the held bytes. Past the end, std::string_view::substr shortens the slice,
  // so a torn packet digests fewer bytes, and an offset past the end throws std::out_of_range.
  v.digest = [bytes](uint64_t offset, uint64_t length) {
    return Digest64(std::string_view(bytes).substr(static_cast<size_t>(offset), static_cast<size_t>(length)));
  };
  // Gives the digest of the bytes before an offset, which is how an appended packet's bytes before
  // the group are recognised.
  v.prefix = [bytes](uint64_t offset) { return PacketPrefixDigest(bytes, offset); };
  // Lets the judgement read raw bytes; substr shortens a read that runs past the end.
  v.bytes = [bytes](uint64_t offset, size_t length) { return bytes.substr(static_cast<size_t>(offset), length); };
  return v;
}

// A group's two messages to a packet, after a crash: what the packet holds
// says which are whole and the length it is given, for a packet the group
// appended to (known by its identity and the bytes before the group) and
// one it made (known by its first message).
TEST(KindJudge, APacketAfterACrash) {
  // Worked layout: a 58-byte header, the first message at 58 for 40 bytes, the second at 98 for 55
  // bytes, then the two-byte end. The whole packet is 155 bytes.
  const std::string header = std::string(58, 'H');
  const std::string first = std::string(40, 'a'), second = std::string(55, 'b');
  const std::string end(2, '\0');
  const uint64_t at1 = header.size(), at2 = header.size() + first.size();
  const std::string whole = header + first + second + end;
  // Records the group as two entries on device 1, inode 7, each with its own offset, length and
  // digest, plus the digest of the 58 header bytes. existed chooses between an appended packet and
  // a made one.
  auto recorded = [&](bool existed) {
    RecordedPacket r;
    r.path = "out/00640001.out";
    for (const auto& m : {std::make_pair(at1, first), std::make_pair(at2, second)}) {
      JournalEntry e;
      e.path = r.path;
      e.existed = existed;
      e.device = 1;
      e.inode = 7;
      e.offset = m.first;
      e.length = m.second.size();
      e.digest = Digest64(m.second);
      e.before = PacketPrefixDigest(whole, at1);
      r.messages.push_back(e);
    }
    return r;
  };
  struct Row {
    const char* what;
    bool existed;
    PacketView found;
    bool ours;
    std::vector<bool> present;
    bool cut;
    uint64_t length;
  };
  // The first message's 40 bytes are overwritten, so a made packet can no longer be recognised by
  // it.
  const std::string damagedFirst = header + std::string(40, 'x') + second + end;
  // Worked rows. Torn in the second: 118 bytes remain, only the first message is whole, and the
  // length 100 is its end at 98 plus 2 for the end. Torn in the first: 68 bytes remain and the
  // length is 60. Two stray bytes: 157 bytes are cut back to 155. A different inode, or a changed
  // header byte, means the packet is not ours.
  const Row rows[] = {
      {"appended: both whole, ending soundly", true, ViewOf(whole, 1, 7), true, {true, true}, false, whole.size()},
      {"appended: torn in the second", true, ViewOf(whole.substr(0, at2 + 20), 1, 7), true, {true, false}, true,
       at2 + 2},
      {"appended: torn before the first ended", true, ViewOf(whole.substr(0, at1 + 10), 1, 7), true,
       {false, false}, true, at1 + 2},
      {"appended: bytes after its end", true, ViewOf(whole + "zz", 1, 7), true, {true, true}, true, whole.size()},
      {"appended: another file at its name", true, ViewOf(whole, 1, 8), false, {false, false}, false, 0},
      {"appended: other bytes before the group", true, ViewOf("h" + whole.substr(1), 1, 7), false,
       {false, false}, false, 0},
      {"made: both whole", false, ViewOf(whole, 5, 5), true, {true, true}, false, whole.size()},
      {"made: its first message not whole", false, ViewOf(damagedFirst, 5, 5), false, {false, false}, false, 0},
      {"gone", true, PacketView{}, false, {false, false}, false, 0},
  };
  for (const Row& r : rows) {
    const PacketJudgement v = Judge(recorded(r.existed), r.found);
    EXPECT_EQ(v.ours, r.ours) << r.what;
    EXPECT_EQ(v.present, r.present) << r.what;
    // When the packet is not ours, cut and length are not checked.
    if (!r.ours) continue;
    EXPECT_EQ(v.cut, r.cut) << r.what;
    EXPECT_EQ(v.length, r.length) << r.what;
  }
}

// A stored message after a crash: the first name of the listing, at or
// above the group's lowest floor, that holds the recorded bytes; names
// that cannot be the message are never opened.
TEST(KindJudge, AStoredMessageAfterACrash) {
  // The message is 18 bytes. Its own floor is 12, while the group's lowest floor is 10, so names
  // from 10 up are accepted.
  const std::string message = "the stored message";
  RecordedStored recorded;
  recorded.message.output = JournalEntry::kStored;
  recorded.message.path = "netmail";
  recorded.message.floor = 12;
  recorded.message.length = message.size();
  recorded.message.digest = Digest64(message);
  recorded.lowest = 10;
  struct File {
    std::string name;
    std::string bytes;
    bool isDirectory = false, isLink = false;
  };
  struct Row {
    const char* what;
    std::vector<File> dir;
    uint64_t length;  // as the record names it
    std::string found;
  };
  // The wrong file at 12 is opened and rejected before 13 matches. 9 is below 10. An uppercase
  // 10.MSG is accepted. A directory, a link, six digits, an empty number, another extension and a
  // zero length all find nothing.
  const Row rows[] = {
      {"whole at its floor", {{"12.msg", message}}, message.size(), "12.msg"},
      {"whole above it, another file first", {{"12.msg", "other"}, {"13.msg", message}}, message.size(), "13.msg"},
      {"below the group's lowest floor", {{"9.msg", message}}, message.size(), ""},
      {"at the lowest floor, below its own", {{"10.MSG", message}}, message.size(), "10.MSG"},
      {"cut short", {{"12.msg", message.substr(1)}}, message.size(), ""},
      {"a directory or a link of that name", {{"12.msg", message, true}, {"13.msg", message, false, true}},
       message.size(), ""},
      {"six digits, or none", {{"100000.msg", message}, {".msg", message}}, message.size(), ""},
      {"not a .msg", {{"12.txt", message}}, message.size(), ""},
      {"a record naming no length", {{"12.msg", message}}, 0, ""},
  };
  for (const Row& r : rows) {
    std::vector<std::string> opened;
    std::vector<StoredEntryView> listing;
    for (const File& f : r.dir) {
      StoredEntryView v;
      v.name = f.name;
      v.isDirectory = f.isDirectory;
      v.isLink = f.isLink;
      // Logs every name the judgement opens, then compares size and digest with what the record
      // names.
      v.holds = [f, &opened](uint64_t length, uint64_t digest) {
        opened.push_back(f.name);
        return f.bytes.size() == length && Digest64(f.bytes) == digest;
      };
      listing.push_back(v);
    }
    // A copy per row, so only the length changes. A length of 0 must find nothing.
    RecordedStored rec = recorded;
    rec.message.length = r.length;
    // Judge returns the name it found, or an empty string when no name in the listing holds the
    // message.
    EXPECT_EQ(Judge(rec, listing), r.found) << r.what;
    for (const std::string& name : opened) {
      // A name counts as a candidate when it has 5 to 9 characters, that is one to five digits and
      // ".msg", and std::stoi of its leading digits is at least the lowest floor, 10. The size
      // test comes first, so ".msg" never reaches stoi.
      const bool candidate = name.size() > 4 && name.size() <= 9 && std::stoi(name) >= recorded.lowest;
      EXPECT_TRUE(candidate) << r.what << ": opened " << name;
    }
  }
}

}  // namespace
}  // namespace pel
