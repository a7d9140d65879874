// The write-ahead record, PELIDOR.JNL in the board directory: one grammar
// for the export's record of a group of messages and the import's record of
// one inbound packet. A record holds one or the other, never both, since
// every run that writes settles what it finds before it writes anything of
// its own.
//
// The first line names the format's version and, from version 4 on, the
// kind of record:
//   PELIDOR.JNL 4 export        written by this release
//   PELIDOR.JNL 4 import        written by this release
//   PELIDOR.JNL 2               an export's, of the releases before (up to 1.3.0)
//   PELIDOR.JNL 3               an import's, of releases 1.2.0 and 1.3.0
//   (none; "G" first)           an export's, of the first format
// Any other version line is damage: a record of a version this Pelidor does
// not know is never guessed at. Below the first line each kind has a body
// of its own; the two bodies share letters ("M", "E") with other meanings,
// so a line is read by the grammar of its record's kind.
//
// Fields are separated by one blank; texts in hexadecimal, "x" first
// (commit/journal_text.h).
//
// The export's body (versions 4 and 2; the first format alike, but its "M"
// lines end at the offset or the floor). Before the outputs of a group are
// written, a block naming every message of the group is appended and
// synced: its header record, message number and MSGID serial, and where its
// output goes (a packet with the offset its packed message starts at; or
// the netmail directory with the lowest number the .msg may take), with the
// length and digest of the message's bytes, by which it is later known
// whole. A packet that was there before is known by its identity and the
// digest of its bytes before the offset (see PacketPrefixDigest). The block
// also names the letter a message owes, the busy flags taken since the
// block before, and the messages that a settled record left to be written
// again with their serials ("carried"):
//   G <seq>
//   M <record> <number> <serial> P <path> <existed 0|1> <device> <inode> <offset> <length> <digest> <before>
//   M <record> <number> <serial> S <dir> <floor> <length> <digest>
//   L <record> <number> <to> <row> <row> ...
//   C <record> <number> <serial>
//   F <flag path>
//   E <seq> <digest of the block>
// and, after a block:
//   P <seq> <record> <digest>     the letter of <record> was posted (synced)
//   D <seq> <digest>              the group is done (its marks are on disk)
// Every block and line ends with an FNV-1a digest of its bytes, so a block
// cut short by a crash is seen as never written, and one whose bytes
// changed afterwards as damage. A run of zero bytes where a line began is a
// line appended without a sync that a crash lost while a later write reached
// the disk: reading goes on after it. The first line is written in the same
// write as the first block: cut short, the two are torn together. The first
// format's lines tell no whole message from one of the same serial cut short
// or overwritten, so such a record is only trusted for the serials it names.
//
// The import's body (versions 4 and 3): what one inbound packet is about to
// become, written whole (the file replaced, and synced) before the message
// file is touched, and removed once every step is on disk:
//   I <INBOUND as configured> <packet name> <device> <inode> <length> <digest>
//     or, for a stored message a tosser left in MSGIN,
//   M <MSGIN as configured> <its name> <device> <inode> <length> <digest of its header>
//   B <BADDIR as configured>
//   W <board layout 0|1> <first record> <next record> <old length> <node records>
//     <old checkpoint> <new checkpoint> <numbers, comma-separated>
//   R <the new records' bytes>
//   X <the bytes they replaced>
//   K <MSGID text or -> <dupe digest>            one per message posted
//   S <name in BADDIR> <length> <digest>          the packet of the mail kept for other
//     systems: "<stem>.oth" or "<stem>-<n>.oth", the stem the inbound packet's
//     (a record of release 1.2.0 instead names one stored message per message
//     kept, "<n>.msg" as MSGIN's names are, in the order of the packet)
//   E <digest of every byte before this line>
// W, R and X are there only when messages are posted. Made by replacing the
// file whole, the journal is there entire or not at all: one whose closing
// digest does not hold is damage, never a torn tail.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commit/journal_import.h"
#include "commit/journal_export.h"

namespace pel {

// The version this release writes, for both kinds.
constexpr int kJournalVersion = 4;

enum class JournalKind { kExport, kImport };

// The first line of a record of `kind` in `version` (4, or the version
// each kind had before: 2 for an export, 3 for an import; the export's
// first format has none).
std::string EncodeJournalFirstLine(JournalKind kind, int version = kJournalVersion);

// What the first line of a record says.
struct JournalHead {
  // kTorn: nothing whole was written (no bytes, zeros only, or a first
  // line cut short); kDamaged: the first line is none this Pelidor reads.
  enum Reading { kTorn, kDamaged, kRead } reading = kTorn;
  JournalKind kind = JournalKind::kExport;
  int version = 0;    // 1 for the export's first format
  size_t bodyAt = 0;  // where the body starts
  std::string damage; // kDamaged: what, in words
};
JournalHead ReadJournalHead(std::string_view bytes);

// --- The export's record.

// The line a new export's record begins with.
std::string EncodeJournalStart();
// A block; `version` 1 writes the first format, 2 and 4 today's body (no
// run writes the first format: the tests of an upgrade make such records).
std::string EncodeGroup(const JournalGroup& group, int version = kJournalVersion);
// The lines after a block.
std::string EncodePosted(uint64_t seq, int16_t record);
std::string EncodeDone(uint64_t seq);
// Reads an export's record. Torn bytes (after the last whole block or line,
// with nothing whole after them: a crash stopped the write, and nothing was
// written for them) are counted and dropped; an empty record and a first
// line cut short are torn too. Anything else that does not read -- an
// unknown version, an import's record, a block whose closing line is whole
// but whose digest does not hold, a line that is not one of the journal's --
// makes the journal damaged.
JournalState ParseJournal(std::string_view bytes);

// --- The import's record.

// Whether the bytes of PELIDOR.JNL begin as an import's record does.
bool IsImportJournal(std::string_view bytes);
// `version` 3 writes the format of releases 1.2.0 and 1.3.0 (for tests).
std::string EncodeImportJournal(const ImportJournal& record, int version = kJournalVersion);
// Reads a record; false with `fault` in words when it does not read whole
// or names a packet or stored message by a name Pelidor does not take.
bool ParseImportJournal(std::string_view bytes, ImportJournal& record, std::string& fault);

// --- The lines. Those that name an output are read and written by the
// output's kind, and this grammar hands each line to it by its letter:
//   M ... P   the packet kinds (commit/kinds/message_line.h)
//   M ... S   the stored messages (commit/kinds/stored_publish.h)
//   C         commit/kinds/carry.h
//   I, M      the import's source (commit/kinds/source_line.h, which
//             remove_packet.h and mark_received.h name)
//   W, R, X   commit/kinds/posting.h
//   K         commit/kinds/dupe_base.h
//   S         commit/kinds/keep_mail.h
// The framing's own lines are here: one encoder and one decoder each. A
// decoder takes the line's fields (JournalFields) and is false for a line
// that does not read.

// The export's block.
std::string EncodeBlockOpenLine(uint64_t seq);
bool DecodeBlockOpenLine(const std::vector<std::string>& fields, uint64_t& seq);
void EncodeLetterLine(const JournalLetter& letter, std::string& out);
bool DecodeLetterLine(const std::vector<std::string>& fields, JournalLetter& letter);
void EncodeFlagLine(const std::string& flag, std::string& out);
bool DecodeFlagLine(const std::vector<std::string>& fields, std::string& flag);
// After a block, each sealed by its own digest (the fields here are those
// before it): the letter posted, the group done.
bool DecodePostedLine(const std::vector<std::string>& fields, uint64_t& seq, int16_t& record);
bool DecodeDoneLine(const std::vector<std::string>& fields, uint64_t& seq);

// The import's BADDIR ("B"), where its kept mail and packets set aside go.
void EncodeBadDirLine(const ImportJournal& record, std::string& out);
bool DecodeBadDirLine(const std::vector<std::string>& fields, ImportJournal& record);

}  // namespace pel
