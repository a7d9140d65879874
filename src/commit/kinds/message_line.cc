/*
 * Writes and reads the "P" form of an export's "M" lines, and holds the field readers both "M"
 * forms share. EncodePacketLine hands PutPacketTail to PutMessageLine, which writes the head into
 * reserved room. The tail adds path, the existed flag, device, inode and offset, and after version
 * 1 also length, digest and before. DecodePacketLine reads the head through DecodeMessageHead,
 * then needs 10 fields for version 1 and 13 otherwise.
 */
#include "commit/kinds/message_line.h"

#include "commit/journal_text.h"

namespace pel {

namespace {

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

bool ReadHeaderRecord(const std::string& text, int16_t& record) {
  uint64_t a = 0;
  // The 32767 limit keeps the cast to int16_t from wrapping.
  if (!JournalNumber(text, a) || a > 32767) return false;
  record = static_cast<int16_t>(a);
  return true;
}

bool ReadExtent(const std::string& text, uint64_t& v) { return JournalNumber(text, v) && v <= kJournalLargest; }

bool ReadSerial(const std::string& text, uint32_t& serial) {
  uint64_t b = 0;
  // The serial is read in base 16, and anything above 32 bits is refused.
  if (!JournalNumber(text, b, 16) || b > 0xffffffffull) return false;
  serial = static_cast<uint32_t>(b);
  return true;
}

bool DecodeMessageHead(const std::vector<std::string>& f, JournalEntry& e) {
  // The size test of at least five fields lets the caller compare f[4] safely.
  return f.size() >= 5 && f[0] == "M" && ReadHeaderRecord(f[1], e.record) && ReadJournalHexField(f[2], e.number) &&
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
  // `existed` must be 0 or 1 to be read back as a bool.
  if (!ReadJournalHexField(f[5], e.path) || !JournalNumber(f[6], existed) || existed > 1 ||
      !JournalNumber(f[7], e.device) || !JournalNumber(f[8], e.inode) || !ReadExtent(f[9], e.offset)) {
    return false;
  }
  if (version != 1 &&
      (!ReadExtent(f[10], e.length) || !JournalNumber(f[11], e.digest, 16) || !JournalNumber(f[12], e.before, 16))) {
    return false;
  }
  e.output = JournalEntry::kPacket;
  e.existed = existed == 1;
  return true;
}

}  // namespace pel
