#include "commit/record.h"

#include <cstdio>
#include <cstring>
#include <algorithm>

#include "netmail/inbound_plan.h"
#include "netmail/record_text.h"
#include "text/bytes.h"
#include "text/rules.h"

namespace pel {

// ---------------------------------------------------------------- the first line

namespace {

const char* KindWord(RecordKind kind) {
  switch (kind) {
    case RecordKind::kExport:
      return "export";
    case RecordKind::kImport:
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
  for (RecordKind kind : {RecordKind::kExport, RecordKind::kImport}) {
    if (std::string_view(KindWord(kind)).substr(0, word.size()) == word) return true;
  }
  return false;
}

}  // namespace

std::string EncodeRecordStart(RecordKind kind, int version) {
  std::string line = NameOfFirstLine() + std::to_string(version);
  if (version >= 4) {
    line += ' ';
    line += KindWord(kind);
  }
  return line + "\n";
}

RecordHead ReadRecordHead(std::string_view bytes) {
  RecordHead h;
  h.version = kRecordVersion;
  auto damaged = [&h](std::string words) {
    h.reading = RecordHead::kDamaged;
    h.damage = std::move(words);
    return h;
  };
  // Nothing written, or only zeros where the write did not reach the disk.
  if (bytes.find_first_not_of('\0') == std::string_view::npos) return h;
  // The first format began with its first block.
  if (bytes[0] == 'G') {
    h.reading = RecordHead::kRead;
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
    RecordKind kind;
    int version;
  } known[] = {{RecordKind::kExport, kRecordVersion},
               {RecordKind::kImport, kRecordVersion},
               {RecordKind::kExport, 2},
               {RecordKind::kImport, 3}};
  for (const auto& k : known) {
    if (bytes.substr(0, lf + 1) == EncodeRecordStart(k.kind, k.version)) {
      h.reading = RecordHead::kRead;
      h.kind = k.kind;
      h.version = k.version;
      h.bodyAt = lf + 1;
      return h;
    }
  }
  const std::string_view rest = line.substr(name.size());
  const std::string ours = std::to_string(kRecordVersion);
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
std::string Sealed(const std::string& body) { return body + " " + RecordHex64(Digest(body)) + "\n"; }

bool Unseal(std::string_view line, std::string& body) {
  size_t blank = line.rfind(' ');
  if (blank == std::string_view::npos) return false;
  body = std::string(line.substr(0, blank));
  return std::string(line.substr(blank + 1)) == RecordHex64(Digest(body));
}

// An offset or a length: a number no file passes.
bool Extent(const std::string& text, uint64_t& v) { return RecordNumber(text, v) && v <= kJournalLargest; }

// A header record's number, as a record names it.
bool HeaderRecord(const std::string& text, int16_t& record) {
  uint64_t a = 0;
  if (!RecordNumber(text, a) || a > 32767) return false;
  record = static_cast<int16_t>(a);
  return true;
}

bool Serial(const std::string& text, uint32_t& serial) {
  uint64_t b = 0;
  if (!RecordNumber(text, b, 16) || b > 0xffffffffull) return false;
  serial = static_cast<uint32_t>(b);
  return true;
}

std::string Hex32(uint32_t v) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08x", v);
  return buf;
}

// The fields of a message's line, written in place: a group of thousands
// of messages is one string built once. Each message's line is written into
// room made for the longest it can be, then cut to what was written:
// growing the block field by field costs more than the digits themselves.
char* PutText(char* p, std::string_view text) {
  std::memcpy(p, text.data(), text.size());
  return p + text.size();
}

// The two lower-case hexadecimal digits of every byte and the two decimal
// digits of every number below 100: the record's numbers and texts are
// written two digits a turn.
struct DigitPairs {
  char hex[256][2] = {};
  char decimal[100][2] = {};
};

constexpr DigitPairs MakeDigitPairs() {
  DigitPairs d;
  const char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 256; ++i) {
    d.hex[i][0] = kHex[i >> 4];
    d.hex[i][1] = kHex[i & 15];
  }
  for (int i = 0; i < 100; ++i) {
    d.decimal[i][0] = static_cast<char>('0' + i / 10);
    d.decimal[i][1] = static_cast<char>('0' + i % 10);
  }
  return d;
}

constexpr DigitPairs kPairs = MakeDigitPairs();

char* PutHexField(char* p, std::string_view text) {
  *p++ = 'x';
  for (unsigned char c : text) {
    std::memcpy(p, kPairs.hex[c], 2);
    p += 2;
  }
  return p;
}

// `digits` (an even number) hexadecimal digits, leading zeros included.
char* PutFixedHex(char* p, uint64_t v, int digits) {
  for (int shift = 4 * digits - 8; shift >= 0; shift -= 8) {
    std::memcpy(p, kPairs.hex[(v >> shift) & 0xFF], 2);
    p += 2;
  }
  return p;
}

// Decimal digits, as printf's %llu writes them: counted first, then
// written from the last one back.
char* PutNumber(char* p, uint64_t v) {
  int digits = 1;
  for (uint64_t ten = 10; digits < 20 && v >= ten; ten *= 10) ++digits;
  char* const end = p + digits;
  char* q = end;
  for (; v >= 100; v /= 100) {
    q -= 2;
    std::memcpy(q, kPairs.decimal[v % 100], 2);
  }
  if (v >= 10) {
    q -= 2;
    std::memcpy(q, kPairs.decimal[v], 2);
  } else {
    *--q = static_cast<char>('0' + v);
  }
  return end;
}

// The same for a signed number (%lld).
char* PutNumber(char* p, long long v) {
  if (v < 0) {
    *p++ = '-';
    return PutNumber(p, static_cast<uint64_t>(0) - static_cast<uint64_t>(v));
  }
  return PutNumber(p, static_cast<uint64_t>(v));
}

// The most bytes an "M" line takes besides its two hexadecimal texts: the
// letters and blanks, three numbers of at most 20 digits, a signed one of
// at most 6, and the fixed-width hexadecimal fields.
constexpr size_t kEntryLineFixed = 2 + 6 + 1 + 1 + 1 + 8 + 3 + 1 + 3 + 4 * (20 + 1) + 2 * (16 + 1) + 1;

// "M <record> <number> <serial>", the start of both kinds of "M" line.
char* PutMessageHead(char* p, const JournalEntry& e) {
  p = PutText(p, "M ");
  p = PutNumber(p, static_cast<long long>(e.record));
  *p++ = ' ';
  p = PutHexField(p, e.number);
  *p++ = ' ';
  return PutFixedHex(p, e.serial, 8);
}

char* PutPacketTail(char* p, const JournalEntry& e, int version) {
  p = PutText(p, " P ");
  p = PutHexField(p, e.path);
  p = PutText(p, e.existed ? " 1 " : " 0 ");
  p = PutNumber(p, e.device);
  *p++ = ' ';
  p = PutNumber(p, e.inode);
  *p++ = ' ';
  p = PutNumber(p, e.offset);
  if (version != 1) {
    *p++ = ' ';
    p = PutNumber(p, e.length);
    *p++ = ' ';
    p = PutFixedHex(p, e.digest, 16);
    *p++ = ' ';
    p = PutFixedHex(p, e.before, 16);
  }
  *p++ = '\n';
  return p;
}

char* PutStoredTail(char* p, const JournalEntry& e, int version) {
  p = PutText(p, " S ");
  p = PutHexField(p, e.path);
  *p++ = ' ';
  p = PutNumber(p, static_cast<long long>(e.floor));
  if (version != 1) {
    *p++ = ' ';
    p = PutNumber(p, e.length);
    *p++ = ' ';
    p = PutFixedHex(p, e.digest, 16);
  }
  *p++ = '\n';
  return p;
}

// Room for the longest line of `e` at the end of `out`, the line written
// by `tail`, and `out` cut to what was written.
template <typename Tail>
void PutMessageLine(const JournalEntry& e, int version, std::string& out, Tail tail) {
  const size_t at = out.size();
  out.resize(at + kEntryLineFixed + 2 * (e.number.size() + e.path.size()));
  char* const begin = &out[0];
  out.resize(static_cast<size_t>(tail(PutMessageHead(begin + at, e), e, version) - begin));
}

bool DecodeMessageHead(const std::vector<std::string>& f, JournalEntry& e) {
  return f.size() >= 5 && f[0] == "M" && HeaderRecord(f[1], e.record) && ReadRecordHexField(f[2], e.number) &&
         Serial(f[3], e.serial);
}

}  // namespace

std::string EncodeBlockOpenLine(uint64_t seq) { return "G " + std::to_string(seq) + "\n"; }

bool DecodeBlockOpenLine(const std::vector<std::string>& f, uint64_t& seq) {
  return f.size() == 2 && f[0] == "G" && RecordNumber(f[1], seq);
}

void EncodePacketMessageLine(const JournalEntry& e, int version, std::string& out) {
  PutMessageLine(e, version, out, PutPacketTail);
}

bool DecodePacketMessageLine(const std::vector<std::string>& f, int version, JournalEntry& e) {
  // The first format's line ends at the offset.
  if (!DecodeMessageHead(f, e) || f[4] != "P" || f.size() != (version == 1 ? 10u : 13u)) return false;
  uint64_t existed = 0;
  if (!ReadRecordHexField(f[5], e.path) || !RecordNumber(f[6], existed) || existed > 1 ||
      !RecordNumber(f[7], e.device) || !RecordNumber(f[8], e.inode) || !Extent(f[9], e.offset)) {
    return false;
  }
  if (version != 1 &&
      (!Extent(f[10], e.length) || !RecordNumber(f[11], e.digest, 16) || !RecordNumber(f[12], e.before, 16))) {
    return false;
  }
  e.output = JournalEntry::kPacket;
  e.existed = existed == 1;
  return true;
}

void EncodeStoredMessageLine(const JournalEntry& e, int version, std::string& out) {
  PutMessageLine(e, version, out, PutStoredTail);
}

bool DecodeStoredMessageLine(const std::vector<std::string>& f, int version, JournalEntry& e) {
  // The first format's line ends at the floor.
  if (!DecodeMessageHead(f, e) || f[4] != "S" || f.size() != (version == 1 ? 7u : 9u)) return false;
  int16_t floor = 0;
  if (!ReadRecordHexField(f[5], e.path) || !HeaderRecord(f[6], floor)) return false;
  if (version != 1 && (!Extent(f[7], e.length) || !RecordNumber(f[8], e.digest, 16))) return false;
  e.output = JournalEntry::kStored;
  e.floor = floor;
  return true;
}

void EncodeLetterLine(const JournalLetter& l, std::string& out) {
  out += "L " + std::to_string(l.record) + " " + RecordHexField(l.number) + " " + RecordHexField(l.to);
  for (const std::string& row : l.rows) out += " " + RecordHexField(row);
  out += "\n";
}

bool DecodeLetterLine(const std::vector<std::string>& f, JournalLetter& l) {
  if (f.size() < 4 || f[0] != "L" || !HeaderRecord(f[1], l.record) || !ReadRecordHexField(f[2], l.number) ||
      !ReadRecordHexField(f[3], l.to)) {
    return false;
  }
  l.rows.clear();
  for (size_t i = 4; i < f.size(); ++i) {
    std::string row;
    if (!ReadRecordHexField(f[i], row)) return false;
    l.rows.push_back(row);
  }
  return true;
}

void EncodeCarriedLine(const JournalCarried& c, std::string& out) {
  out += "C " + std::to_string(c.record) + " " + RecordHexField(c.number) + " " + Hex32(c.serial) + "\n";
}

bool DecodeCarriedLine(const std::vector<std::string>& f, JournalCarried& c) {
  return f.size() == 4 && f[0] == "C" && HeaderRecord(f[1], c.record) && ReadRecordHexField(f[2], c.number) &&
         Serial(f[3], c.serial);
}

void EncodeFlagLine(const std::string& flag, std::string& out) { out += "F " + RecordHexField(flag) + "\n"; }

bool DecodeFlagLine(const std::vector<std::string>& f, std::string& flag) {
  return f.size() == 2 && f[0] == "F" && ReadRecordHexField(f[1], flag);
}

std::string EncodePosted(uint64_t seq, int16_t record) {
  return Sealed("P " + std::to_string(seq) + " " + std::to_string(record));
}

bool DecodePostedLine(const std::vector<std::string>& f, uint64_t& seq, int16_t& record) {
  return f.size() == 3 && f[0] == "P" && RecordNumber(f[1], seq) && HeaderRecord(f[2], record);
}

std::string EncodeDone(uint64_t seq) { return Sealed("D " + std::to_string(seq)); }

bool DecodeDoneLine(const std::vector<std::string>& f, uint64_t& seq) {
  return f.size() == 2 && f[0] == "D" && RecordNumber(f[1], seq);
}

// ---------------------------------------------------------------- the export's record

namespace {

// One line inside a block, read by its kind into `g`.
bool ParseBlockLine(const std::vector<std::string>& f, int version, JournalGroup& g) {
  if (f[0] == "M" && f.size() >= 5) {
    JournalEntry e;
    if (f[4] == "P" ? !DecodePacketMessageLine(f, version, e) : !DecodeStoredMessageLine(f, version, e)) {
      return false;
    }
    g.entries.push_back(e);
    return true;
  }
  if (f[0] == "L") {
    JournalLetter l;
    if (!DecodeLetterLine(f, l)) return false;
    g.letters.push_back(l);
    return true;
  }
  if (f[0] == "C") {
    JournalCarried c;
    if (!DecodeCarriedLine(f, c)) return false;
    g.carried.push_back(c);
    return true;
  }
  if (f[0] == "F") {
    std::string flag;
    if (!DecodeFlagLine(f, flag)) return false;
    g.flags.push_back(flag);
    return true;
  }
  return false;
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
  if (!RecordNumber(std::string(rest.substr(2, lf - 2)), seq)) return false;
  JournalGroup g;
  for (size_t at = lf + 1;;) {
    size_t e = rest.find('\n', at);
    if (e == std::string_view::npos) return true;
    std::string_view line = rest.substr(at, e - at);
    if (line.rfind("E ", 0) == 0 || !ParseBlockLine(RecordFields(line), version, g)) return false;
    at = e + 1;
  }
}

void Damaged(JournalState& s, size_t at, std::string words) {
  s.damaged = true;
  s.damageAt = at;
  s.damage = std::move(words);
}

}  // namespace

std::string EncodeJournalStart() { return EncodeRecordStart(RecordKind::kExport); }

std::string EncodeGroup(const JournalGroup& g, int version) {
  std::string block = EncodeBlockOpenLine(g.seq);
  block.reserve(block.size() + g.entries.size() * 160);
  for (const JournalEntry& e : g.entries) {
    if (e.output == JournalEntry::kPacket) {
      EncodePacketMessageLine(e, version, block);
    } else {
      EncodeStoredMessageLine(e, version, block);
    }
  }
  for (const JournalLetter& l : g.letters) EncodeLetterLine(l, block);
  for (const JournalCarried& c : g.carried) EncodeCarriedLine(c, block);
  for (const std::string& flag : g.flags) EncodeFlagLine(flag, block);
  // The closing line: its digest covers the whole block up to it.
  block += "E " + std::to_string(g.seq);
  const std::string digest = RecordHex64(Digest(block));
  block += ' ';
  block += digest;
  block += '\n';
  return block;
}

JournalState ParseJournal(std::string_view bytes) {
  JournalState s;
  const RecordHead head = ReadRecordHead(bytes);
  switch (head.reading) {
    case RecordHead::kTorn:
      s.version = head.version;
      s.tornBytes = bytes.size();
      return s;
    case RecordHead::kDamaged:
      Damaged(s, 0, head.damage);
      return s;
    case RecordHead::kRead:
      break;
  }
  if (head.kind == RecordKind::kImport) {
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
      uint64_t seq = 0;
      if (!DecodeBlockOpenLine(RecordFields(line), seq)) break;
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
          std::vector<std::string> f = RecordFields(l);
          size_t digestAt = l.rfind(' ');
          std::string covered = std::string(bytes.substr(blockStart, p - blockStart)) +
                                std::string(l.substr(0, digestAt));
          whole = f.size() == 3 && f[1] == std::to_string(seq) && f[2] == RecordHex64(Digest(covered));
          p = e + 1;
          break;
        }
        if (!ParseBlockLine(RecordFields(l), s.version, g)) {
          bad = true;
          break;
        }
        p = e + 1;
      }
      if (bad || !whole) break;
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
    const std::vector<std::string> f = RecordFields(body);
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

namespace {

bool Small(const std::string& text, long& v, uint64_t most) {
  uint64_t n = 0;
  if (!RecordNumber(text, n) || n > most) return false;
  v = static_cast<long>(n);
  return true;
}

}  // namespace

void EncodeSourceLine(const ImportRecord& r, std::string& out) {
  out += (r.stored ? "M " : "I ") + RecordHexField(r.inboundDir) + " " + RecordHexField(r.packet) + " " +
         std::to_string(r.device) + " " + std::to_string(r.inode) + " " + std::to_string(r.length) + " " +
         RecordHex64(r.digest) + "\n";
}

bool DecodeSourceLine(const std::vector<std::string>& f, ImportRecord& r) {
  if (f.size() != 7 || (f[0] != "I" && f[0] != "M")) return false;
  r.stored = f[0] == "M";
  return ReadRecordHexField(f[1], r.inboundDir) && ReadRecordHexField(f[2], r.packet) && !r.packet.empty() &&
         RecordNumber(f[3], r.device) && RecordNumber(f[4], r.inode) && RecordNumber(f[5], r.length) &&
         RecordNumber(f[6], r.digest, 16);
}

void EncodeBadDirLine(const ImportRecord& r, std::string& out) { out += "B " + RecordHexField(r.badDir) + "\n"; }

bool DecodeBadDirLine(const std::vector<std::string>& f, ImportRecord& r) {
  return f.size() == 2 && f[0] == "B" && ReadRecordHexField(f[1], r.badDir);
}

void EncodePlacesLine(const ImportRecord& r, std::string& out) {
  std::string numbers;
  for (long n : r.numbers) numbers += (numbers.empty() ? "" : ",") + std::to_string(n);
  out += "W " + std::string(r.boardLayout ? "1" : "0") + " " + std::to_string(r.firstRecord) + " " +
         std::to_string(r.nextRecord) + " " + std::to_string(r.oldLength) + " " + std::to_string(r.nodeRecords) +
         " " + RecordHexField(r.oldCheckpoint) + " " + RecordHexField(r.newCheckpoint) + " " + numbers + "\n";
}

bool DecodePlacesLine(const std::vector<std::string>& f, ImportRecord& r) {
  if (f.size() != 9 || f[0] != "W") return false;
  r.posts = true;
  long layout = 0;
  long oldLength = 0;
  if (!Small(f[1], layout, 1) || !Small(f[2], r.firstRecord, 32767) || !Small(f[3], r.nextRecord, 32768) ||
      !Small(f[4], oldLength, kJournalLargest) || !Small(f[5], r.nodeRecords, 36) ||
      !ReadRecordHexField(f[6], r.oldCheckpoint) || !ReadRecordHexField(f[7], r.newCheckpoint) ||
      r.oldCheckpoint.size() != 128 || r.newCheckpoint.size() != 128 || r.nextRecord <= r.firstRecord ||
      r.firstRecord < 2) {
    return false;
  }
  r.boardLayout = layout == 1;
  r.oldLength = oldLength;
  r.numbers.clear();
  size_t at = 0;
  const std::string& list = f[8];
  while (at <= list.size()) {
    size_t comma = list.find(',', at);
    if (comma == std::string::npos) comma = list.size();
    long n = 0;
    if (!Small(list.substr(at, comma - at), n, 9999)) return false;
    r.numbers.push_back(n);
    at = comma + 1;
  }
  return true;
}

void EncodeNewRecordsLine(const ImportRecord& r, std::string& out) { out += "R " + RecordHexField(r.records) + "\n"; }

bool DecodeNewRecordsLine(const std::vector<std::string>& f, ImportRecord& r) {
  return f.size() == 2 && f[0] == "R" && ReadRecordHexField(f[1], r.records) && r.records.size() % 128 == 0;
}

void EncodeReplacedLine(const ImportRecord& r, std::string& out) { out += "X " + RecordHexField(r.replaced) + "\n"; }

bool DecodeReplacedLine(const std::vector<std::string>& f, ImportRecord& r) {
  return f.size() == 2 && f[0] == "X" && ReadRecordHexField(f[1], r.replaced);
}

void EncodeDupeKeyLine(const DupeKey& k, std::string& out) {
  out += "K " + RecordHexField(k.msgid) + " " + RecordHex64(k.digest) + "\n";
}

bool DecodeDupeKeyLine(const std::vector<std::string>& f, DupeKey& k) {
  return f.size() == 3 && f[0] == "K" && ReadRecordHexField(f[1], k.msgid) && RecordNumber(f[2], k.digest, 16);
}

void EncodeKeptLine(const ImportRecordKept& k, std::string& out) {
  out += "S " + RecordHexField(k.name) + " " + std::to_string(k.length) + " " + RecordHex64(k.digest) + "\n";
}

bool DecodeKeptLine(const std::vector<std::string>& f, ImportRecordKept& k) {
  return f.size() == 4 && f[0] == "S" && ReadRecordHexField(f[1], k.name) && !k.name.empty() &&
         RecordNumber(f[2], k.length) && RecordNumber(f[3], k.digest, 16);
}

// ---------------------------------------------------------------- the import's record

namespace {

// One line of the body, read by its kind into `r`: one source line and at
// most one posting's places.
bool ReadImportLine(const std::vector<std::string>& f, ImportRecord& r, bool& sawSource) {
  if (f[0] == "I" || f[0] == "M") {
    if (sawSource) return false;
    sawSource = true;
    return DecodeSourceLine(f, r);
  }
  if (f[0] == "B") return DecodeBadDirLine(f, r);
  if (f[0] == "W") return !r.posts && DecodePlacesLine(f, r);
  if (f[0] == "R") return DecodeNewRecordsLine(f, r);
  if (f[0] == "X") return DecodeReplacedLine(f, r);
  if (f[0] == "K") {
    DupeKey k;
    if (!DecodeDupeKeyLine(f, k)) return false;
    r.keys.push_back(k);
    return true;
  }
  if (f[0] == "S") {
    ImportRecordKept k;
    if (!DecodeKeptLine(f, k)) return false;
    r.kept.push_back(k);
    return true;
  }
  return false;
}

// Why the packet or stored message a record names is not one Pelidor
// takes; "" when it is.
std::string NameFault(const ImportRecord& r) {
  unsigned long number = 0;
  if (r.stored ? StoredMessageNumber(r.packet, number) : IsRecordPacketName(r.packet)) return std::string();
  return r.stored ? "its M line names \"" + VisibleAscii(r.packet) +
                        "\", which is no stored message Pelidor takes from MSGIN (one to nine digits and "
                        "\".msg\", never 1.msg)"
                  : "its I line names \"" + VisibleAscii(r.packet) +
                        "\", which is no packet Pelidor takes from INBOUND (a name by itself ending in "
                        "\".pkt\")";
}

}  // namespace

bool IsImportRecord(std::string_view bytes) {
  const RecordHead head = ReadRecordHead(bytes);
  return head.reading == RecordHead::kRead && head.kind == RecordKind::kImport;
}

std::string EncodeImportRecord(const ImportRecord& r, int version) {
  std::string out = EncodeRecordStart(RecordKind::kImport, version);
  EncodeSourceLine(r, out);
  EncodeBadDirLine(r, out);
  if (r.posts) {
    EncodePlacesLine(r, out);
    EncodeNewRecordsLine(r, out);
    EncodeReplacedLine(r, out);
  }
  for (const DupeKey& k : r.keys) EncodeDupeKeyLine(k, out);
  for (const ImportRecordKept& k : r.kept) EncodeKeptLine(k, out);
  return out + "E " + RecordHex64(Digest64(out)) + "\n";
}

bool ParseImportRecord(std::string_view bytes, ImportRecord& record, std::string& fault) {
  record = ImportRecord{};
  const RecordHead head = ReadRecordHead(bytes);
  if (head.reading != RecordHead::kRead || head.kind != RecordKind::kImport) {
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
  if (closing != "E " + RecordHex64(Digest64(covered))) {
    fault = "its closing digest does not hold";
    return false;
  }
  bool sawSource = false;
  size_t at = head.bodyAt;
  while (at < covered.size()) {
    const size_t lf = covered.find('\n', at);
    if (!ReadImportLine(RecordFields(covered.substr(at, lf - at)), record, sawSource)) {
      fault = "a line does not read at byte " + std::to_string(at);
      return false;
    }
    at = lf + 1;
  }
  if (!sawSource) {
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
  for (const ImportRecordKept& k : record.kept) {
    // The record acts only on a name Pelidor makes in BADDIR.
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
