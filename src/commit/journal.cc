#include "commit/journal.h"

#include <algorithm>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "commit/commit.h"
#include "commit/kinds/message_line.h"
#include "commit/kinds/source_line.h"
#include "commit/kinds/stored_publish.h"

#include "fido/inbound_names.h"
#include "commit/journal_text.h"
#include "text/bytes.h"
#include "text/rules.h"

namespace pel {

// ---------------------------------------------------------------- the kinds' own lines

namespace {

// A kind of output with lines of its own declares their letters (kLetters)
// and whether all of them make one value (kLinesMakeOne) or each line one,
// next to its EncodeLine and DecodeLine; TakeLines takes the values read
// into the journal as read (an export's block or an import's journal, by
// its overload), and PutLines writes them back. Nothing here names a kind:
// the lines are read and written through the alternatives of Output, in
// their order.
template <typename Kind, typename = void>
struct HasLines : std::false_type {};
template <typename Kind>
struct HasLines<Kind, std::void_t<decltype(Kind::kLetters)>> : std::true_type {};

template <typename Kind, typename Journal, typename = void>
struct LinesGoTo : std::false_type {};
template <typename Kind, typename Journal>
struct LinesGoTo<Kind, Journal,
                 std::void_t<decltype(TakeLines(std::declval<std::vector<Kind>&>(), std::declval<Journal&>()))>>
    : std::true_type {};

// The values read, one list per kind of output.
template <typename Variant>
struct ValuesOfKinds;
template <typename... Kind>
struct ValuesOfKinds<std::variant<Kind...>> {
  using type = std::tuple<std::vector<Kind>...>;
};
using KindLines = ValuesOfKinds<Output>::type;

enum class KindLine { kNone, kRead, kBad };

// Reads a line with the kind whose letters hold its letter, among those
// whose lines go to a `Journal`: into a new value, or into the kind's one.
template <typename Journal, size_t I = 0>
KindLine ReadKindLine(const std::vector<std::string>& f, KindLines& lines) {
  if constexpr (I == std::variant_size_v<Output>) {
    return KindLine::kNone;
  } else {
    using Kind = std::variant_alternative_t<I, Output>;
    if constexpr (HasLines<Kind>::value && LinesGoTo<Kind, Journal>::value) {
      if (f[0].size() == 1 && Kind::kLetters.find(f[0][0]) != std::string_view::npos) {
        std::vector<Kind>& values = std::get<I>(lines);
        if (!Kind::kLinesMakeOne || values.empty()) values.emplace_back();
        return DecodeLine(f, values.back()) ? KindLine::kRead : KindLine::kBad;
      }
    }
    return ReadKindLine<Journal, I + 1>(f, lines);
  }
}

template <typename Journal, size_t I = 0>
void TakeKindLines(KindLines& lines, Journal& journal) {
  if constexpr (I < std::variant_size_v<Output>) {
    using Kind = std::variant_alternative_t<I, Output>;
    if constexpr (HasLines<Kind>::value && LinesGoTo<Kind, Journal>::value) TakeLines(std::get<I>(lines), journal);
    TakeKindLines<Journal, I + 1>(lines, journal);
  }
}

template <typename Journal, size_t I = 0>
void PutKindLines(const Journal& journal, std::string& out) {
  if constexpr (I < std::variant_size_v<Output>) {
    using Kind = std::variant_alternative_t<I, Output>;
    if constexpr (HasLines<Kind>::value && LinesGoTo<Kind, Journal>::value) {
      PutLines(journal, static_cast<const Kind*>(nullptr), out);
    }
    PutKindLines<Journal, I + 1>(journal, out);
  }
}

}  // namespace

// ---------------------------------------------------------------- the first line

namespace {

const char* KindWord(JournalKind kind) {
  switch (kind) {
    case JournalKind::kExport:
      return "export";
    case JournalKind::kImport:
      return "import";
  }
  return "";
}

// "PELIDOR.JNL ": what every first line begins with.
std::string NameOfFirstLine() { return std::string(kJournalName) + " "; }

// Whether `bytes`, with no line end, is a first line cut short: a part of
// the name, or the name and digits, perhaps followed by a blank and a part
// of a kind's word.
bool FirstLineCut(std::string_view bytes) {
  const std::string name = NameOfFirstLine();
  const std::string_view head = bytes.substr(0, std::min(bytes.size(), name.size()));
  if (std::string_view(name).substr(0, head.size()) != head) return false;
  if (bytes.size() <= name.size()) return true;
  const std::string_view after = bytes.substr(name.size());
  const size_t digits = after.find_first_not_of("0123456789");
  if (digits == std::string_view::npos) return true;
  if (digits == 0 || after[digits] != ' ') return false;
  const std::string_view word = after.substr(digits + 1);
  for (JournalKind kind : {JournalKind::kExport, JournalKind::kImport}) {
    if (std::string_view(KindWord(kind)).substr(0, word.size()) == word) return true;
  }
  return false;
}

}  // namespace

std::string EncodeJournalFirstLine(JournalKind kind, int version) {
  std::string line = NameOfFirstLine() + std::to_string(version);
  if (version >= 4) {
    line += ' ';
    line += KindWord(kind);
  }
  return line + "\n";
}

JournalHead ReadJournalHead(std::string_view bytes) {
  JournalHead h;
  h.version = kJournalVersion;
  auto damaged = [&h](std::string words) {
    h.reading = JournalHead::kDamaged;
    h.damage = std::move(words);
    return h;
  };
  // Nothing written, or only zeros where the write did not reach the disk.
  if (bytes.find_first_not_of('\0') == std::string_view::npos) return h;
  // The first format began with its first block.
  if (bytes[0] == 'G') {
    h.reading = JournalHead::kRead;
    h.version = 1;
    return h;
  }
  const size_t lf = bytes.find('\n');
  if (lf == std::string_view::npos) {
    if (FirstLineCut(bytes)) return h;
    return damaged("it does not begin with a version line");
  }
  const std::string name = NameOfFirstLine();
  const std::string_view line = bytes.substr(0, lf);
  if (line.substr(0, name.size()) != name) return damaged("it does not begin with a version line");
  const struct {
    JournalKind kind;
    int version;
  } known[] = {{JournalKind::kExport, kJournalVersion},
               {JournalKind::kImport, kJournalVersion},
               {JournalKind::kExport, 2},
               {JournalKind::kImport, 3}};
  for (const auto& k : known) {
    if (bytes.substr(0, lf + 1) == EncodeJournalFirstLine(k.kind, k.version)) {
      h.reading = JournalHead::kRead;
      h.kind = k.kind;
      h.version = k.version;
      h.bodyAt = lf + 1;
      return h;
    }
  }
  const std::string_view rest = line.substr(name.size());
  const std::string ours = std::to_string(kJournalVersion);
  if (rest == ours) return damaged("its version line names no kind of record (export or import)");
  if (rest.substr(0, ours.size() + 1) == ours + " ") {
    return damaged("it is a record of the kind " + VisibleAscii(std::string(rest.substr(ours.size() + 1))) +
                   ", which this Pelidor does not know");
  }
  return damaged("it is of version " + VisibleAscii(std::string(rest)) + ", which this Pelidor does not know");
}

// ---------------------------------------------------------------- the export's lines

namespace {

uint64_t Digest(std::string_view bytes) { return Digest64(bytes); }

// A line ending in its own digest: "<body> <digest>\n".
std::string Sealed(const std::string& body) { return body + " " + JournalHex64(Digest(body)) + "\n"; }

bool Unseal(std::string_view line, std::string& body) {
  size_t blank = line.rfind(' ');
  if (blank == std::string_view::npos) return false;
  body = std::string(line.substr(0, blank));
  return std::string(line.substr(blank + 1)) == JournalHex64(Digest(body));
}

}  // namespace

std::string EncodeBlockOpenLine(uint64_t seq) { return "G " + std::to_string(seq) + "\n"; }

bool DecodeBlockOpenLine(const std::vector<std::string>& f, uint64_t& seq) {
  return f.size() == 2 && f[0] == "G" && JournalNumber(f[1], seq);
}

void EncodeLetterLine(const JournalLetter& l, std::string& out) {
  out += "L " + std::to_string(l.record) + " " + JournalHexField(l.number) + " " + JournalHexField(l.to);
  for (const std::string& row : l.rows) out += " " + JournalHexField(row);
  out += "\n";
}

bool DecodeLetterLine(const std::vector<std::string>& f, JournalLetter& l) {
  if (f.size() < 4 || f[0] != "L" || !ReadHeaderRecord(f[1], l.record) || !ReadJournalHexField(f[2], l.number) ||
      !ReadJournalHexField(f[3], l.to)) {
    return false;
  }
  l.rows.clear();
  for (size_t i = 4; i < f.size(); ++i) {
    std::string row;
    if (!ReadJournalHexField(f[i], row)) return false;
    l.rows.push_back(row);
  }
  return true;
}

void EncodeFlagLine(const std::string& flag, std::string& out) { out += "F " + JournalHexField(flag) + "\n"; }

bool DecodeFlagLine(const std::vector<std::string>& f, std::string& flag) {
  return f.size() == 2 && f[0] == "F" && ReadJournalHexField(f[1], flag);
}

std::string EncodePosted(uint64_t seq, int16_t record) {
  return Sealed("P " + std::to_string(seq) + " " + std::to_string(record));
}

bool DecodePostedLine(const std::vector<std::string>& f, uint64_t& seq, int16_t& record) {
  return f.size() == 3 && f[0] == "P" && JournalNumber(f[1], seq) && ReadHeaderRecord(f[2], record);
}

std::string EncodeDone(uint64_t seq) { return Sealed("D " + std::to_string(seq)); }

bool DecodeDoneLine(const std::vector<std::string>& f, uint64_t& seq) {
  return f.size() == 2 && f[0] == "D" && JournalNumber(f[1], seq);
}

// ---------------------------------------------------------------- the export's record

namespace {

// One line inside a block, read by its kind into `g` (the kinds of output
// with lines of their own into `kinds`, taken into `g` once the block is
// read).
bool ParseBlockLine(const std::vector<std::string>& f, int version, JournalGroup& g, KindLines& kinds) {
  // A message's line: the packet kinds' or the stored message's.
  if (f[0] == "M" && f.size() >= 5) {
    JournalEntry e;
    if (f[4] == "P" ? !DecodePacketLine(f, version, e) : !DecodeStoredLine(f, version, e)) return false;
    g.entries.push_back(e);
    return true;
  }
  if (f[0] == "L") {
    JournalLetter l;
    if (!DecodeLetterLine(f, l)) return false;
    g.letters.push_back(l);
    return true;
  }
  if (f[0] == "F") {
    std::string flag;
    if (!DecodeFlagLine(f, flag)) return false;
    g.flags.push_back(flag);
    return true;
  }
  return ReadKindLine<JournalGroup>(f, kinds) == KindLine::kRead;
}

// Whether `rest`, where reading stopped, is a torn tail: what a write cut
// short leaves, whole lines of a block that each read and a last line with
// no end, or one line with no end. A closing line that is whole, or any
// whole line that does not read, is damage.
bool TornTail(std::string_view rest, int version) {
  if (rest.rfind("G ", 0) != 0) return rest.find('\n') == std::string_view::npos;
  size_t lf = rest.find('\n');
  if (lf == std::string_view::npos) return true;
  uint64_t seq = 0;
  if (!JournalNumber(std::string(rest.substr(2, lf - 2)), seq)) return false;
  JournalGroup g;
  KindLines kinds;
  for (size_t at = lf + 1;;) {
    size_t e = rest.find('\n', at);
    if (e == std::string_view::npos) return true;
    std::string_view line = rest.substr(at, e - at);
    if (line.rfind("E ", 0) == 0 || !ParseBlockLine(JournalFields(line), version, g, kinds)) return false;
    at = e + 1;
  }
}

void Damaged(JournalState& s, size_t at, std::string words) {
  s.damaged = true;
  s.damageAt = at;
  s.damage = std::move(words);
}

}  // namespace

std::string EncodeJournalStart() { return EncodeJournalFirstLine(JournalKind::kExport); }

std::string EncodeGroup(const JournalGroup& g, int version) {
  std::string block = EncodeBlockOpenLine(g.seq);
  block.reserve(block.size() + g.entries.size() * 160);
  for (const JournalEntry& e : g.entries) {
    if (e.output == JournalEntry::kPacket) {
      EncodePacketLine(e, version, block);
    } else {
      EncodeStoredLine(e, version, block);
    }
  }
  for (const JournalLetter& l : g.letters) EncodeLetterLine(l, block);
  PutKindLines(g, block);
  for (const std::string& flag : g.flags) EncodeFlagLine(flag, block);
  // The closing line: its digest covers the whole block up to it.
  block += "E " + std::to_string(g.seq);
  const std::string digest = JournalHex64(Digest(block));
  block += ' ';
  block += digest;
  block += '\n';
  return block;
}

JournalState ParseJournal(std::string_view bytes) {
  JournalState s;
  const JournalHead head = ReadJournalHead(bytes);
  switch (head.reading) {
    case JournalHead::kTorn:
      s.version = head.version;
      s.tornBytes = bytes.size();
      return s;
    case JournalHead::kDamaged:
      Damaged(s, 0, head.damage);
      return s;
    case JournalHead::kRead:
      break;
  }
  if (head.kind == JournalKind::kImport) {
    Damaged(s, 0, "it is an import's record");
    return s;
  }
  s.version = head.version;
  size_t at = head.bodyAt;
  size_t goodEnd = at;
  while (at < bytes.size()) {
    // A run of zeros where a line was: an unsynced line a crash lost
    // while a later write reached the disk. What follows it still counts.
    if (bytes[at] == '\0') {
      size_t next = bytes.find_first_not_of('\0', at);
      if (next == std::string_view::npos) break;
      at = next;
      continue;
    }
    size_t lf = bytes.find('\n', at);
    if (lf == std::string_view::npos) break;
    std::string_view line = bytes.substr(at, lf - at);
    if (line.rfind("G ", 0) == 0) {
      // A block: its lines up to the "E" line, whose digest covers them all.
      JournalGroup g;
      KindLines kinds;
      uint64_t seq = 0;
      if (!DecodeBlockOpenLine(JournalFields(line), seq)) break;
      g.seq = seq;
      size_t blockStart = at;
      size_t p = lf + 1;
      bool whole = false;
      bool bad = false;
      while (p < bytes.size()) {
        size_t e = bytes.find('\n', p);
        if (e == std::string_view::npos) break;
        std::string_view l = bytes.substr(p, e - p);
        if (l.rfind("E ", 0) == 0) {
          std::vector<std::string> f = JournalFields(l);
          size_t digestAt = l.rfind(' ');
          std::string covered = std::string(bytes.substr(blockStart, p - blockStart)) +
                                std::string(l.substr(0, digestAt));
          whole = f.size() == 3 && f[1] == std::to_string(seq) && f[2] == JournalHex64(Digest(covered));
          p = e + 1;
          break;
        }
        if (!ParseBlockLine(JournalFields(l), s.version, g, kinds)) {
          bad = true;
          break;
        }
        p = e + 1;
      }
      if (bad || !whole) break;
      TakeKindLines(kinds, g);
      s.any = true;
      s.last = g;
      s.done = false;
      s.posted.clear();
      s.flags.insert(s.flags.end(), g.flags.begin(), g.flags.end());
      at = p;
      goodEnd = at;
      continue;
    }
    std::string body;
    if (!Unseal(line, body) || !s.any) break;
    const std::vector<std::string> f = JournalFields(body);
    uint64_t seq = 0;
    int16_t record = 0;
    if (DecodePostedLine(f, seq, record) && seq == s.last.seq) {
      s.posted.push_back(record);
    } else if (DecodeDoneLine(f, seq) && seq == s.last.seq) {
      s.done = true;
    } else {
      break;
    }
    at = lf + 1;
    goodEnd = at;
  }
  if (at < bytes.size() && !TornTail(bytes.substr(at), s.version)) {
    Damaged(s, at,
            (bytes.substr(at, 2) == "G " ? "a block whose closing line is whole does not hold together, its "
                                           "digest or one of its lines being wrong, at byte "
                                         : "a line does not read at byte ") +
                std::to_string(at));
  }
  s.tornBytes = bytes.size() - goodEnd;
  return s;
}

// ---------------------------------------------------------------- the import's lines

void EncodeBadDirLine(const ImportJournal& r, std::string& out) { out += "B " + JournalHexField(r.badDir) + "\n"; }

bool DecodeBadDirLine(const std::vector<std::string>& f, ImportJournal& r) {
  return f.size() == 2 && f[0] == "B" && ReadJournalHexField(f[1], r.badDir);
}

// ---------------------------------------------------------------- the import's record

namespace {

// The lines of an import's body as the kinds that own them read them,
// gathered until the journal is read whole.
struct ImportLines {
  bool sawSource = false;
  SourceLine source;
  KindLines kinds;
};

// One line of the body, read by its letter: one source line and at most
// one posting's places.
bool ReadImportLine(const std::vector<std::string>& f, ImportJournal& r, ImportLines& lines) {
  if (f[0] == "I" || f[0] == "M") {
    if (lines.sawSource) return false;
    lines.sawSource = true;
    return DecodeLine(f, lines.source);
  }
  if (f[0] == "B") return DecodeBadDirLine(f, r);
  return ReadKindLine<ImportJournal>(f, lines.kinds) == KindLine::kRead;
}

// What the lines read say, moved into `r`.
void TakeImportLines(ImportLines& lines, ImportJournal& r) {
  const SourceLine& s = lines.source;
  r.stored = s.stored;
  r.inboundDir = s.dir;
  r.packet = s.name;
  r.device = s.device;
  r.inode = s.inode;
  r.length = s.length;
  r.digest = s.digest;
  TakeKindLines(lines.kinds, r);
}

// Why the packet or stored message a record names is not one Pelidor
// takes; "" when it is.
std::string NameFault(const ImportJournal& r) {
  unsigned long number = 0;
  if (r.stored ? StoredMessageNumber(r.packet, number) : IsJournalPacketName(r.packet)) return std::string();
  return r.stored ? "its M line names \"" + VisibleAscii(r.packet) +
                        "\", which is no stored message Pelidor takes from MSGIN (one to nine digits and "
                        "\".msg\", never 1.msg)"
                  : "its I line names \"" + VisibleAscii(r.packet) +
                        "\", which is no packet Pelidor takes from INBOUND (a name by itself ending in "
                        "\".pkt\")";
}

}  // namespace

bool IsImportJournal(std::string_view bytes) {
  const JournalHead head = ReadJournalHead(bytes);
  return head.reading == JournalHead::kRead && head.kind == JournalKind::kImport;
}

std::string EncodeImportJournal(const ImportJournal& r, int version) {
  std::string out = EncodeJournalFirstLine(JournalKind::kImport, version);
  EncodeLine(SourceLine{r.stored, r.inboundDir, r.packet, r.device, r.inode, r.length, r.digest}, out);
  EncodeBadDirLine(r, out);
  PutKindLines(r, out);
  return out + "E " + JournalHex64(Digest64(out)) + "\n";
}

bool ParseImportJournal(std::string_view bytes, ImportJournal& record, std::string& fault) {
  record = ImportJournal{};
  const JournalHead head = ReadJournalHead(bytes);
  if (head.reading != JournalHead::kRead || head.kind != JournalKind::kImport) {
    fault = "it is no import's record";
    return false;
  }
  const size_t endAt = bytes.rfind("\nE ");
  if (endAt == std::string_view::npos || bytes.back() != '\n') {
    fault = "it has no closing line";
    return false;
  }
  const std::string_view covered = bytes.substr(0, endAt + 1);
  const std::string_view closing = bytes.substr(endAt + 1, bytes.size() - endAt - 2);
  if (closing != "E " + JournalHex64(Digest64(covered))) {
    fault = "its closing digest does not hold";
    return false;
  }
  ImportLines lines;
  size_t at = head.bodyAt;
  while (at < covered.size()) {
    const size_t lf = covered.find('\n', at);
    if (!ReadImportLine(JournalFields(covered.substr(at, lf - at)), record, lines)) {
      fault = "a line does not read at byte " + std::to_string(at);
      return false;
    }
    at = lf + 1;
  }
  TakeImportLines(lines, record);
  if (!lines.sawSource) {
    fault = "it names no packet";
    return false;
  }
  fault = NameFault(record);
  if (!fault.empty()) return false;
  // A record of release 1.2.0 kept each message as a stored message of
  // its own, named by the next free number in BADDIR: all its names are of
  // that form, or all are today's.
  unsigned long number = 0;
  record.keptAsMessages = !record.kept.empty() && StoredMessageNumber(record.kept.front().name, number);
  for (const ImportJournalKept& k : record.kept) {
    // The journal acts only on a name Pelidor makes in BADDIR.
    const bool made = record.keptAsMessages ? StoredMessageNumber(k.name, number)
                                            : IsSetAsideNameOf(k.name, record.packet, "oth");
    if (record.stored || !made) {
      fault = "it names \"" + VisibleAscii(k.name) + "\" for the mail kept for other systems, which is not " +
              (record.stored ? std::string("kept from a stored message") :
               record.keptAsMessages
                   ? "a stored message's name as the one before it (one to nine digits and \".msg\", never 1.msg)"
                   : "a name Pelidor gives it in BADDIR (the packet's stem with .oth, or -<n>.oth)");
      return false;
    }
  }
  if (record.posts && (record.records.size() / 128 != static_cast<size_t>(record.nextRecord - record.firstRecord) ||
                       record.numbers.empty())) {
    fault = "its records do not fit the places it names";
    return false;
  }
  return true;
}

}  // namespace pel
