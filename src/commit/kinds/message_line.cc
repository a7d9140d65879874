#include "commit/kinds/message_line.h"

#include <cstring>

#include "netmail/record_text.h"

namespace pel {

namespace {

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

}  // namespace

char* PutText(char* p, std::string_view text) {
  std::memcpy(p, text.data(), text.size());
  return p + text.size();
}

char* PutHexField(char* p, std::string_view text) {
  *p++ = 'x';
  for (unsigned char c : text) {
    std::memcpy(p, kPairs.hex[c], 2);
    p += 2;
  }
  return p;
}

char* PutFixedHex(char* p, uint64_t v, int digits) {
  for (int shift = 4 * digits - 8; shift >= 0; shift -= 8) {
    std::memcpy(p, kPairs.hex[(v >> shift) & 0xFF], 2);
    p += 2;
  }
  return p;
}

// Counted first, then written from the last one back.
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

char* PutNumber(char* p, long long v) {
  if (v < 0) {
    *p++ = '-';
    return PutNumber(p, static_cast<uint64_t>(0) - static_cast<uint64_t>(v));
  }
  return PutNumber(p, static_cast<uint64_t>(v));
}

char* PutMessageHead(char* p, const JournalEntry& e) {
  p = PutText(p, "M ");
  p = PutNumber(p, static_cast<long long>(e.record));
  *p++ = ' ';
  p = PutHexField(p, e.number);
  *p++ = ' ';
  return PutFixedHex(p, e.serial, 8);
}

bool ReadHeaderRecord(const std::string& text, int16_t& record) {
  uint64_t a = 0;
  if (!RecordNumber(text, a) || a > 32767) return false;
  record = static_cast<int16_t>(a);
  return true;
}

bool ReadExtent(const std::string& text, uint64_t& v) { return RecordNumber(text, v) && v <= kJournalLargest; }

bool ReadSerial(const std::string& text, uint32_t& serial) {
  uint64_t b = 0;
  if (!RecordNumber(text, b, 16) || b > 0xffffffffull) return false;
  serial = static_cast<uint32_t>(b);
  return true;
}

bool DecodeMessageHead(const std::vector<std::string>& f, JournalEntry& e) {
  return f.size() >= 5 && f[0] == "M" && ReadHeaderRecord(f[1], e.record) && ReadRecordHexField(f[2], e.number) &&
         ReadSerial(f[3], e.serial);
}

PacketJudgement Judge(const RecordedPacket& recorded, const PacketView& found) {
  return JudgePacket(found, recorded.messages);
}

void EncodePacketLine(const JournalEntry& e, int version, std::string& out) {
  PutMessageLine(e, version, out, PutPacketTail);
}

bool DecodePacketLine(const std::vector<std::string>& f, int version, JournalEntry& e) {
  // The first format's line ends at the offset.
  if (!DecodeMessageHead(f, e) || f[4] != "P" || f.size() != (version == 1 ? 10u : 13u)) return false;
  uint64_t existed = 0;
  if (!ReadRecordHexField(f[5], e.path) || !RecordNumber(f[6], existed) || existed > 1 ||
      !RecordNumber(f[7], e.device) || !RecordNumber(f[8], e.inode) || !ReadExtent(f[9], e.offset)) {
    return false;
  }
  if (version != 1 &&
      (!ReadExtent(f[10], e.length) || !RecordNumber(f[11], e.digest, 16) || !RecordNumber(f[12], e.before, 16))) {
    return false;
  }
  e.output = JournalEntry::kPacket;
  e.existed = existed == 1;
  return true;
}

}  // namespace pel
