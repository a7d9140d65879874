// The write-ahead record of a group of exported messages, PELIDOR.JNL in
// the board directory.
//
// Before the outputs of a group are written, a block naming every message
// of the group is appended to the record and synced: its header record,
// message number and MSGID serial, and where its output goes (a packet with
// the offset its packed message starts at and, for a packet that was there
// before, the file's identity; or the netmail directory with the lowest
// number the .msg may take). The block also names the letter a message
// owes, the busy flags taken since the block before, and the messages that
// a settled record left to be written again with their serials ("carried").
// A letter posted is noted on a line of its own (synced); a group whose
// marks are on disk is closed by a "done" line.
//
// Every block and line ends with an FNV-1a digest of its bytes, so a block
// cut short by a crash is seen as never written.
//
// Lines (fields separated by one blank; texts in hexadecimal):
//   G <seq>
//   M <record> <number> <serial> P <path> <existed 0|1> <device> <inode> <offset>
//   M <record> <number> <serial> S <dir> <floor>
//   L <record> <number> <to> <row> <row> ...
//   C <record> <number> <serial>
//   F <flag path>
//   E <seq> <digest>
// and, after a block:
//   P <seq> <record> <digest>     the letter of <record> was posted
//   D <seq> <digest>              the group is done
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pel {

constexpr char kJournalName[] = "PELIDOR.JNL";
constexpr char kJournalTemp[] = ".pelidor-jnl.tmp";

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
  bool any = false;   // a whole block was found
  JournalGroup last;
  bool done = false;
  std::vector<int16_t> posted;
  std::vector<std::string> flags;
  size_t tornBytes = 0;  // bytes after the last whole block or line
};

std::string EncodeGroup(const JournalGroup& group);
std::string EncodePosted(uint64_t seq, int16_t record);
std::string EncodeDone(uint64_t seq);
JournalState ParseJournal(std::string_view bytes);

// A packed message starting at `offset` of a packet's bytes: whether it is
// whole (its four texts ended), where it ends, and the MSGID serial its
// text carries (`hasSerial` false when none).
struct PackedProbe {
  bool whole = false;
  size_t end = 0;
  bool hasSerial = false;
  uint32_t serial = 0;
};
PackedProbe ProbePackedMessage(std::string_view packet, size_t offset);

// The MSGID serial of a whole stored message (false when it has none or is
// not whole).
bool StoredMessageSerial(std::string_view bytes, uint32_t& serial);

}  // namespace pel
