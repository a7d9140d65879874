// What the two packet kinds (commit/kinds/packet_append.h, packet_make.h)
// share: their line in an export's record, and how a packet is judged after
// a crash by what that line says. With the stored message's line, the "M"
// lines of an export's record: one per message of a group, written
// before its output. Both begin "M <record> <number> <serial>"; a message
// packed into a packet goes on ("P ...", the line the two packet kinds
// name, read and written here), a stored message on ("S ...", in
// commit/kinds/stored_publish.h, by the head and writers here).
//
//   M <record> <number> <serial> P <path> <existed 0|1> <device> <inode> <offset> <length> <digest> <before>
//
// The first format's line ends at the offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "commit/journal_export.h"
#include "commit/settling.h"

namespace pel {

// The line of a message packed into a packet (a packet the group appends
// to, or one it makes: `existed` tells them apart), in the journal's
// `version`; and back from the line's fields (JournalFields), false for a
// line that is no such message's.
void EncodePacketLine(const JournalEntry& entry, int version, std::string& out);
bool DecodePacketLine(const std::vector<std::string>& fields, int version, JournalEntry& entry);

// What a group's record says of one packet it wrote to: the group's
// messages to it, in offset order.
struct RecordedPacket {
  std::string path;
  std::vector<JournalEntry> messages;
};
// After a crash: which of them the packet `found` holds whole, and the
// length it must be given (JudgePacket).
PacketJudgement Judge(const RecordedPacket& recorded, const PacketView& found);

// --- Shared by the two "M" lines.

// A header record's number, as a record names it (0 to 32767).
bool ReadHeaderRecord(const std::string& text, int16_t& record);
// An offset or a length: a number no file passes.
bool ReadExtent(const std::string& text, uint64_t& v);
// A MSGID serial: eight hexadecimal digits.
bool ReadSerial(const std::string& text, uint32_t& serial);
// "M <record> <number> <serial>" read into `entry`: false unless the line
// has the head and a fifth field.
bool DecodeMessageHead(const std::vector<std::string>& fields, JournalEntry& entry);

// The writers: a group of thousands of messages is one string built once.
// Each message's line is written into room made for the longest it can be
// (PutMessageLine), then cut to what was written: growing the block field
// by field costs more than the digits themselves. They are inline, as the
// lines are written in the loop over a group's messages. Each returns
// where the next byte goes.

// The two lower-case hexadecimal digits of every byte and the two decimal
// digits of every number below 100: the journal's numbers and texts are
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

inline constexpr DigitPairs kPairs = MakeDigitPairs();

inline char* PutText(char* p, std::string_view text) {
  std::memcpy(p, text.data(), text.size());
  return p + text.size();
}

inline char* PutHexField(char* p, std::string_view text) {
  *p++ = 'x';
  for (unsigned char c : text) {
    std::memcpy(p, kPairs.hex[c], 2);
    p += 2;
  }
  return p;
}

// `digits` (an even number) hexadecimal digits, leading zeros included.
inline char* PutFixedHex(char* p, uint64_t v, int digits) {
  for (int shift = 4 * digits - 8; shift >= 0; shift -= 8) {
    std::memcpy(p, kPairs.hex[(v >> shift) & 0xFF], 2);
    p += 2;
  }
  return p;
}

// Decimal digits, as printf's %llu writes them: counted first, then
// written from the last one back.
inline char* PutNumber(char* p, uint64_t v) {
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
inline char* PutNumber(char* p, long long v) {
  if (v < 0) {
    *p++ = '-';
    return PutNumber(p, static_cast<uint64_t>(0) - static_cast<uint64_t>(v));
  }
  return PutNumber(p, static_cast<uint64_t>(v));
}

// "M <record> <number> <serial>".
inline char* PutMessageHead(char* p, const JournalEntry& e) {
  p = PutText(p, "M ");
  p = PutNumber(p, static_cast<long long>(e.record));
  *p++ = ' ';
  p = PutHexField(p, e.number);
  *p++ = ' ';
  return PutFixedHex(p, e.serial, 8);
}

// Room for the longest "M" line of `entry` at the end of `out`, the line
// written by `tail` (from the head on), and `out` cut to what was written.
template <typename Tail>
void PutMessageLine(const JournalEntry& entry, int version, std::string& out, Tail tail);

// The most bytes an "M" line takes besides its two hexadecimal texts: the
// letters and blanks, three numbers of at most 20 digits, a signed one of
// at most 6, and the fixed-width hexadecimal fields.
constexpr size_t kMessageLineFixed = 2 + 6 + 1 + 1 + 1 + 8 + 3 + 1 + 3 + 4 * (20 + 1) + 2 * (16 + 1) + 1;

template <typename Tail>
void PutMessageLine(const JournalEntry& entry, int version, std::string& out, Tail tail) {
  const size_t at = out.size();
  out.resize(at + kMessageLineFixed + 2 * (entry.number.size() + entry.path.size()));
  char* const begin = &out[0];
  out.resize(static_cast<size_t>(tail(PutMessageHead(begin + at, entry), entry, version) - begin));
}

}  // namespace pel
