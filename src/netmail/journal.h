// The write-ahead record of a group of exported messages, PELIDOR.JNL in
// the board directory.
//
// The record begins with a line naming its format, "PELIDOR.JNL 2". Before
// the outputs of a group are written, a block naming every message of the
// group is appended to the record and synced: its header record, message
// number and MSGID serial, and where its output goes (a packet with the
// offset its packed message starts at; or the netmail directory with the
// lowest number the .msg may take), with the length and digest of the
// message's bytes, by which it is later known whole. A packet that was
// there before is known by its identity and the digest of its bytes
// before the offset (see PacketPrefixDigest). The block also names the
// letter a message owes, the busy flags taken since the block before, and
// the messages that a settled record left to be written again with their
// serials ("carried"). A letter posted is noted on a line of its own
// (synced); a group whose marks are on disk is closed by a "done" line.
//
// Every block and line ends with an FNV-1a digest of its bytes, so a block
// cut short by a crash is seen as never written, and one whose bytes
// changed afterwards as damage. A run of zero bytes where a line began is
// a line appended without a sync that a crash lost while a later write
// reached the disk: reading goes on after it.
//
// Lines (fields separated by one blank; texts in hexadecimal):
//   PELIDOR.JNL 2
//   G <seq>
//   M <record> <number> <serial> P <path> <existed 0|1> <device> <inode> <offset> <length> <digest> <before>
//   M <record> <number> <serial> S <dir> <floor> <length> <digest>
//   L <record> <number> <to> <row> <row> ...
//   C <record> <number> <serial>
//   F <flag path>
//   E <seq> <digest>
// and, after a block:
//   P <seq> <record> <digest>     the letter of <record> was posted
//   D <seq> <digest>              the group is done
//
// The previous format had no version line, and its "M" lines ended at the
// offset or the floor: nothing in it tells a whole message from one of the
// same serial cut short or overwritten, so such a record is only trusted
// for the serials it names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pel {

constexpr char kJournalName[] = "PELIDOR.JNL";
constexpr char kJournalTemp[] = ".pelidor-jnl.tmp";
constexpr int kJournalVersion = 2;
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
  int version = 0;      // kJournalVersion, or 1: the previous format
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

// The line a new record begins with.
std::string EncodeJournalStart();
// A block; `version` 1 writes the previous format (which no run writes:
// the tests of an upgrade make such records).
std::string EncodeGroup(const JournalGroup& group, int version = kJournalVersion);
std::string EncodePosted(uint64_t seq, int16_t record);
std::string EncodeDone(uint64_t seq);
// Reads a record. Torn bytes (after the last whole block or line, with
// nothing whole after them: a crash stopped the write, and nothing was
// written for them) are counted and dropped; an empty record and a version
// line cut short are torn too. Anything else that does not read -- an
// unknown version, a block whose closing line is whole but whose digest
// does not hold, a line that is not one of the record's -- makes the
// record damaged.
JournalState ParseJournal(std::string_view bytes);

}  // namespace pel
