#include "netmail/journal.h"

#include <cstdio>
#include <cstdlib>

#include "netmail/layout.h"
#include "text/bytes.h"

namespace pel {

namespace {

uint64_t Digest(std::string_view bytes) { return Digest64(bytes); }

std::string Hex64(uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

std::string Hex32(uint32_t v) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08x", v);
  return buf;
}

std::string HexField(std::string_view text) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out = "x";  // never empty, so fields stay apart
  for (unsigned char c : text) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

bool FromHexField(const std::string& field, std::string& text) {
  if (field.empty() || field[0] != 'x' || field.size() % 2 != 1) return false;
  text.clear();
  auto nibble = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (size_t i = 1; i < field.size(); i += 2) {
    int hi = nibble(field[i]);
    int lo = nibble(field[i + 1]);
    if (hi < 0 || lo < 0) return false;
    text.push_back(static_cast<char>(hi * 16 + lo));
  }
  return true;
}

std::vector<std::string> Fields(std::string_view line) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at <= line.size()) {
    size_t blank = line.find(' ', at);
    if (blank == std::string_view::npos) blank = line.size();
    out.emplace_back(line.substr(at, blank - at));
    at = blank + 1;
  }
  return out;
}

bool Number(const std::string& text, uint64_t& v, int base = 10) {
  if (text.empty() || text.size() > 20) return false;
  char* end = nullptr;
  v = std::strtoull(text.c_str(), &end, base);
  return end != nullptr && *end == '\0';
}

// A line ending in its own digest: "<body> <digest>\n".
std::string Sealed(const std::string& body) { return body + " " + Hex64(Digest(body)) + "\n"; }

bool Unseal(std::string_view line, std::string& body) {
  size_t blank = line.rfind(' ');
  if (blank == std::string_view::npos) return false;
  body = std::string(line.substr(0, blank));
  return std::string(line.substr(blank + 1)) == Hex64(Digest(body));
}

bool ParseBlockLine(const std::vector<std::string>& f, JournalGroup& g) {
  uint64_t a = 0, b = 0;
  if (f[0] == "M" && f.size() >= 5) {
    JournalEntry e;
    if (!Number(f[1], a) || a > 32767 || !FromHexField(f[2], e.number) || !Number(f[3], b, 16) ||
        b > 0xffffffffull) {
      return false;
    }
    e.record = static_cast<int16_t>(a);
    e.serial = static_cast<uint32_t>(b);
    if (f[4] == "P" && f.size() == 10) {
      uint64_t existed = 0;
      if (!FromHexField(f[5], e.path) || !Number(f[6], existed) || !Number(f[7], e.device) ||
          !Number(f[8], e.inode) || !Number(f[9], e.offset)) {
        return false;
      }
      e.output = JournalEntry::kPacket;
      e.existed = existed == 1;
    } else if (f[4] == "S" && f.size() == 7) {
      if (!FromHexField(f[5], e.path) || !Number(f[6], a) || a > 32767) return false;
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
    if (!Number(f[1], a) || a > 32767 || !FromHexField(f[2], l.number) || !FromHexField(f[3], l.to)) {
      return false;
    }
    l.record = static_cast<int16_t>(a);
    for (size_t i = 4; i < f.size(); ++i) {
      std::string row;
      if (!FromHexField(f[i], row)) return false;
      l.rows.push_back(row);
    }
    g.letters.push_back(l);
    return true;
  }
  if (f[0] == "C" && f.size() == 4) {
    JournalCarried c;
    if (!Number(f[1], a) || a > 32767 || !FromHexField(f[2], c.number) || !Number(f[3], b, 16) ||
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
    if (!FromHexField(f[1], flag)) return false;
    g.flags.push_back(flag);
    return true;
  }
  return false;
}

}  // namespace

std::string EncodeGroup(const JournalGroup& g) {
  std::string block = "G " + std::to_string(g.seq) + "\n";
  for (const JournalEntry& e : g.entries) {
    block += "M " + std::to_string(e.record) + " " + HexField(e.number) + " " + Hex32(e.serial);
    if (e.output == JournalEntry::kPacket) {
      block += " P " + HexField(e.path) + " " + (e.existed ? "1" : "0") + " " + std::to_string(e.device) +
               " " + std::to_string(e.inode) + " " + std::to_string(e.offset) + "\n";
    } else {
      block += " S " + HexField(e.path) + " " + std::to_string(e.floor) + "\n";
    }
  }
  for (const JournalLetter& l : g.letters) {
    block += "L " + std::to_string(l.record) + " " + HexField(l.number) + " " + HexField(l.to);
    for (const std::string& row : l.rows) block += " " + HexField(row);
    block += "\n";
  }
  for (const JournalCarried& c : g.carried) {
    block += "C " + std::to_string(c.record) + " " + HexField(c.number) + " " + Hex32(c.serial) + "\n";
  }
  for (const std::string& flag : g.flags) block += "F " + HexField(flag) + "\n";
  std::string end = "E " + std::to_string(g.seq);
  return block + end + " " + Hex64(Digest(block + end)) + "\n";
}

std::string EncodePosted(uint64_t seq, int16_t record) {
  return Sealed("P " + std::to_string(seq) + " " + std::to_string(record));
}

std::string EncodeDone(uint64_t seq) { return Sealed("D " + std::to_string(seq)); }

JournalState ParseJournal(std::string_view bytes) {
  JournalState s;
  size_t at = 0;
  size_t goodEnd = 0;
  while (at < bytes.size()) {
    size_t lf = bytes.find('\n', at);
    if (lf == std::string_view::npos) break;
    std::string_view line = bytes.substr(at, lf - at);
    if (line.rfind("G ", 0) == 0) {
      // A block: its lines up to the "E" line, whose digest covers them all.
      JournalGroup g;
      uint64_t seq = 0;
      if (!Number(std::string(line.substr(2)), seq)) break;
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
          std::vector<std::string> f = Fields(l);
          size_t digestAt = l.rfind(' ');
          std::string covered = std::string(bytes.substr(blockStart, p - blockStart)) +
                                std::string(l.substr(0, digestAt));
          whole = f.size() == 3 && f[1] == std::to_string(seq) && f[2] == Hex64(Digest(covered));
          p = e + 1;
          break;
        }
        if (!ParseBlockLine(Fields(l), g)) {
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
    std::vector<std::string> f = Fields(body);
    uint64_t seq = 0, record = 0;
    if (f[0] == "P" && f.size() == 3 && Number(f[1], seq) && Number(f[2], record) && seq == s.last.seq) {
      s.posted.push_back(static_cast<int16_t>(record));
    } else if (f[0] == "D" && f.size() == 2 && Number(f[1], seq) && seq == s.last.seq) {
      s.done = true;
    } else {
      break;
    }
    at = lf + 1;
    goodEnd = at;
  }
  s.tornBytes = bytes.size() - goodEnd;
  return s;
}

PackedProbe ProbePackedMessage(std::string_view packet, size_t offset) {
  PackedProbe p;
  constexpr size_t kFixed = 34;
  if (offset + kFixed > packet.size()) return p;
  if (static_cast<unsigned char>(packet[offset]) != 2 || packet[offset + 1] != 0) return p;
  size_t at = offset + kFixed;
  std::string_view text;
  for (int field = 0; field < 4; ++field) {
    size_t zero = packet.find('\0', at);
    if (zero == std::string_view::npos) return p;
    if (field == 3) text = packet.substr(at, zero - at);
    at = zero + 1;
  }
  p.whole = true;
  p.end = at;
  size_t kludge = text.find("\x01MSGID: ");
  if (kludge == std::string_view::npos) return p;
  size_t cr = text.find('\r', kludge);
  if (cr == std::string_view::npos) return p;
  size_t blank = text.rfind(' ', cr);
  if (blank == std::string_view::npos || blank < kludge || cr - blank - 1 != 8) return p;
  uint64_t v = 0;
  if (!Number(std::string(text.substr(blank + 1, 8)), v, 16)) return p;
  p.hasSerial = true;
  p.serial = static_cast<uint32_t>(v);
  return p;
}

bool StoredMessageSerial(std::string_view bytes, uint32_t& serial) {
  if (bytes.size() < kStoredHeaderSize + 1 || bytes.back() != '\0') return false;
  std::string_view text = bytes.substr(kStoredHeaderSize, bytes.size() - kStoredHeaderSize - 1);
  size_t kludge = text.find("\x01MSGID: ");
  if (kludge == std::string_view::npos) return false;
  size_t cr = text.find('\r', kludge);
  if (cr == std::string_view::npos) return false;
  size_t blank = text.rfind(' ', cr);
  if (blank == std::string_view::npos || blank < kludge || cr - blank - 1 != 8) return false;
  uint64_t v = 0;
  if (!Number(std::string(text.substr(blank + 1, 8)), v, 16)) return false;
  serial = static_cast<uint32_t>(v);
  return true;
}

}  // namespace pel
