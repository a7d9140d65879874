#include "netmail/journal.h"

#include <cstdio>
#include <cstring>
#include <algorithm>

#include "netmail/record_text.h"
#include "text/rules.h"
#include "text/bytes.h"

namespace pel {

namespace {

uint64_t Digest(std::string_view bytes) { return Digest64(bytes); }

std::string Hex32(uint32_t v) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08x", v);
  return buf;
}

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

bool ParseBlockLine(const std::vector<std::string>& f, int version, JournalGroup& g) {
  uint64_t a = 0, b = 0;
  if (f[0] == "M" && f.size() >= 5) {
    JournalEntry e;
    if (!RecordNumber(f[1], a) || a > 32767 || !ReadRecordHexField(f[2], e.number) || !RecordNumber(f[3], b, 16) ||
        b > 0xffffffffull) {
      return false;
    }
    e.record = static_cast<int16_t>(a);
    e.serial = static_cast<uint32_t>(b);
    const size_t extra = version == 1 ? 0 : 2;
    if (f[4] == "P" && f.size() == 10 + extra + (version == 1 ? 0 : 1)) {
      uint64_t existed = 0;
      if (!ReadRecordHexField(f[5], e.path) || !RecordNumber(f[6], existed) || existed > 1 ||
          !RecordNumber(f[7], e.device) || !RecordNumber(f[8], e.inode) || !Extent(f[9], e.offset)) {
        return false;
      }
      if (version != 1 && (!Extent(f[10], e.length) || !RecordNumber(f[11], e.digest, 16) ||
                           !RecordNumber(f[12], e.before, 16))) {
        return false;
      }
      e.output = JournalEntry::kPacket;
      e.existed = existed == 1;
    } else if (f[4] == "S" && f.size() == 7 + extra) {
      if (!ReadRecordHexField(f[5], e.path) || !RecordNumber(f[6], a) || a > 32767) return false;
      if (version != 1 && (!Extent(f[7], e.length) || !RecordNumber(f[8], e.digest, 16))) return false;
      e.output = JournalEntry::kStored;
      e.floor = static_cast<int>(a);
    } else {
      return false;
    }
    g.entries.push_back(e);
    return true;
  }
  if (f[0] == "L" && f.size() >= 4) {
    JournalLetter l;
    if (!RecordNumber(f[1], a) || a > 32767 || !ReadRecordHexField(f[2], l.number) || !ReadRecordHexField(f[3], l.to)) {
      return false;
    }
    l.record = static_cast<int16_t>(a);
    for (size_t i = 4; i < f.size(); ++i) {
      std::string row;
      if (!ReadRecordHexField(f[i], row)) return false;
      l.rows.push_back(row);
    }
    g.letters.push_back(l);
    return true;
  }
  if (f[0] == "C" && f.size() == 4) {
    JournalCarried c;
    if (!RecordNumber(f[1], a) || a > 32767 || !ReadRecordHexField(f[2], c.number) || !RecordNumber(f[3], b, 16) ||
        b > 0xffffffffull) {
      return false;
    }
    c.record = static_cast<int16_t>(a);
    c.serial = static_cast<uint32_t>(b);
    g.carried.push_back(c);
    return true;
  }
  if (f[0] == "F" && f.size() == 2) {
    std::string flag;
    if (!ReadRecordHexField(f[1], flag)) return false;
    g.flags.push_back(flag);
    return true;
  }
  return false;
}

}  // namespace

std::string EncodeJournalStart() {
  return std::string(kJournalName) + " " + std::to_string(kJournalVersion) + "\n";
}

namespace {

// The fields of a block, appended in place: a group of thousands of
// messages is one string built once. Each message's line is written into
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

// One message's "M" line at `p`; returns where it ends.
char* PutEntry(char* p, const JournalEntry& e, int version) {
  p = PutText(p, "M ");
  p = PutNumber(p, static_cast<long long>(e.record));
  *p++ = ' ';
  p = PutHexField(p, e.number);
  *p++ = ' ';
  p = PutFixedHex(p, e.serial, 8);
  if (e.output == JournalEntry::kPacket) {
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
  } else {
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
  }
  *p++ = '\n';
  return p;
}

}  // namespace

std::string EncodeGroup(const JournalGroup& g, int version) {
  std::string block = "G " + std::to_string(g.seq) + "\n";
  block.reserve(block.size() + g.entries.size() * 160);
  for (const JournalEntry& e : g.entries) {
    const size_t at = block.size();
    block.resize(at + kEntryLineFixed + 2 * (e.number.size() + e.path.size()));
    char* const begin = &block[0];
    block.resize(static_cast<size_t>(PutEntry(begin + at, e, version) - begin));
  }
  for (const JournalLetter& l : g.letters) {
    block += "L " + std::to_string(l.record) + " " + RecordHexField(l.number) + " " + RecordHexField(l.to);
    for (const std::string& row : l.rows) block += " " + RecordHexField(row);
    block += "\n";
  }
  for (const JournalCarried& c : g.carried) {
    block += "C " + std::to_string(c.record) + " " + RecordHexField(c.number) + " " + Hex32(c.serial) + "\n";
  }
  for (const std::string& flag : g.flags) block += "F " + RecordHexField(flag) + "\n";
  block += "E " + std::to_string(g.seq);
  const std::string digest = RecordHex64(Digest(block));
  block += ' ';
  block += digest;
  block += '\n';
  return block;
}

std::string EncodePosted(uint64_t seq, int16_t record) {
  return Sealed("P " + std::to_string(seq) + " " + std::to_string(record));
}

std::string EncodeDone(uint64_t seq) { return Sealed("D " + std::to_string(seq)); }

namespace {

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

JournalState ParseJournal(std::string_view bytes) {
  JournalState s;
  size_t at = 0;
  // The version line; the previous format began with its first block.
  const std::string start = EncodeJournalStart();
  const std::string_view name = std::string_view(start).substr(0, start.find(' ') + 1);
  if (bytes.find_first_not_of('\0') == std::string_view::npos) {
    s.version = kJournalVersion;
    s.tornBytes = bytes.size();
    return s;
  }
  size_t lf = bytes.find('\n');
  if (bytes[0] == 'G') {
    s.version = 1;
  } else if (lf == std::string_view::npos) {
    const std::string_view head = bytes.substr(0, std::min(bytes.size(), name.size()));
    const bool versionCut = name.substr(0, head.size()) == head &&
                            (bytes.size() <= name.size() ||
                             bytes.substr(name.size()).find_first_not_of("0123456789") == std::string_view::npos);
    if (versionCut) {
      s.version = kJournalVersion;
      s.tornBytes = bytes.size();
    } else {
      Damaged(s, 0, "it does not begin with a version line");
    }
    return s;
  } else {
    std::string_view line = bytes.substr(0, lf);
    if (line.substr(0, name.size()) != name) {
      Damaged(s, 0, "it does not begin with a version line");
      return s;
    }
    if (line != std::string_view(start).substr(0, start.size() - 1)) {
      Damaged(s, 0, "it is of version " + VisibleAscii(std::string(line.substr(name.size()))) +
                        ", which this Pelidor does not know");
      return s;
    }
    s.version = kJournalVersion;
    at = lf + 1;
  }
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
    lf = bytes.find('\n', at);
    if (lf == std::string_view::npos) break;
    std::string_view line = bytes.substr(at, lf - at);
    if (line.rfind("G ", 0) == 0) {
      // A block: its lines up to the "E" line, whose digest covers them all.
      JournalGroup g;
      uint64_t seq = 0;
      if (!RecordNumber(std::string(line.substr(2)), seq)) break;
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
    std::vector<std::string> f = RecordFields(body);
    uint64_t seq = 0, record = 0;
    if (f[0] == "P" && f.size() == 3 && RecordNumber(f[1], seq) && RecordNumber(f[2], record) && seq == s.last.seq &&
        record <= 32767) {
      s.posted.push_back(static_cast<int16_t>(record));
    } else if (f[0] == "D" && f.size() == 2 && RecordNumber(f[1], seq) && seq == s.last.seq) {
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

}  // namespace pel
