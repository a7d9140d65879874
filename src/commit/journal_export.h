// What the export's write-ahead record, PELIDOR.JNL in the board directory,
// names: a group of exported messages, the letters they owe, the flags
// taken for them and the messages a settled record carries over. The
// record's lines are read and written by commit/journal.h, which says what
// each holds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pel {

constexpr char kJournalName[] = "PELIDOR.JNL";
constexpr char kJournalTemp[] = ".pelidor-jnl.tmp";
// No record longer than this is read: it is damaged, not a group's.
constexpr uint64_t kJournalReadLimit = 16u << 20;
// The largest offset or length a record may name; anything beyond is no
// file's.
constexpr uint64_t kJournalLargest = uint64_t{1} << 62;

struct JournalEntry {
  int16_t record = 0;
  std::string number;  // the header's message number, trimmed
  uint32_t serial = 0;
  enum Output { kPacket, kStored } output = kPacket;
  std::string path;    // the packet's native path, or the netmail directory
  bool existed = false;  // the packet was there before the group: identity below
  uint64_t device = 0, inode = 0;
  uint64_t offset = 0;  // where the packed message starts
  int floor = 0;        // stored: the lowest number the message may take
  uint64_t length = 0;  // the packed or stored message's bytes: how many,
  uint64_t digest = 0;  // and their digest (none in the previous format)
  uint64_t before = 0;  // existed: PacketPrefixDigest of the packet at `offset`
};

struct JournalLetter {
  int16_t record = 0;
  std::string to;
  std::vector<std::string> rows;  // none for a letter only the run can write again
  std::string number;             // the header's message number
};

struct JournalCarried {
  int16_t record = 0;
  std::string number;
  uint32_t serial = 0;
};

struct JournalGroup {
  uint64_t seq = 0;
  std::vector<JournalEntry> entries;
  std::vector<JournalLetter> letters;
  std::vector<JournalCarried> carried;
  std::vector<std::string> flags;
};

// What a record holds: the last whole block, whether it was closed, the
// letters noted as posted, and every flag named by any whole block.
struct JournalState {
  int version = 0;      // of the format (commit/journal.h); 1 for the first
  bool damaged = false; // something that does not read, and is no torn tail
  std::string damage;   // what, and where, in words
  size_t damageAt = 0;  // the byte it starts at
  bool any = false;   // a whole block was found
  JournalGroup last;
  bool done = false;
  std::vector<int16_t> posted;
  std::vector<std::string> flags;
  size_t tornBytes = 0;  // bytes after the last whole block or line
};

}  // namespace pel
