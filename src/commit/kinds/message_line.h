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
#include <string>
#include <string_view>
#include <vector>

#include "netmail/journal.h"
#include "netmail/settling.h"

namespace pel {

// The line of a message packed into a packet (a packet the group appends
// to, or one it makes: `existed` tells them apart), in the record's
// `version`; and back from the line's fields (RecordFields), false for a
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
// (MessageLineRoom), then cut to what was written: growing the block field
// by field costs more than the digits themselves.
char* PutText(char* p, std::string_view text);
char* PutHexField(char* p, std::string_view text);
// `digits` (an even number) hexadecimal digits, leading zeros included.
char* PutFixedHex(char* p, uint64_t v, int digits);
// Decimal digits, as printf's %llu and %lld write them.
char* PutNumber(char* p, uint64_t v);
char* PutNumber(char* p, long long v);
// "M <record> <number> <serial>".
char* PutMessageHead(char* p, const JournalEntry& entry);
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
