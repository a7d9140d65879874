// The import's write-ahead record: what one inbound packet is about to
// become, written whole to PELIDOR.JNL (and synced) before the message file
// is touched, and removed once every step is on disk.
//
// The record shares its name with the export's (netmail/journal.h) and
// raises the format's version to 3; a record holds either an export's group
// or an import's packet, never both, since every run that writes settles
// what it finds before it writes anything of its own. The export's own
// records keep version 2.
//
// Lines (fields separated by one blank; texts in hexadecimal, "x" first):
//   PELIDOR.JNL 3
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
// W, R and X are there only when messages are posted. The record is made
// by replacing the file whole, so it is there entire or not at all; a
// record whose closing digest does not hold is damage, never a torn tail.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "netmail/incoming.h"

namespace pel {

constexpr int kImportRecordVersion = 3;

struct ImportRecordKept {
  std::string name;  // in BADDIR: "<stem>.oth" or "<stem>-<n>.oth", the stem the packet's
  uint64_t length = 0;
  uint64_t digest = 0;
};

struct ImportRecord {
  // The packet, known by its name in INBOUND, identity, length and the
  // digest of its bytes as read.
  std::string inboundDir;  // INBOUND as PELIDOR.CFG gave it
  std::string packet;
  uint64_t device = 0, inode = 0, length = 0, digest = 0;
  std::string badDir;  // BADDIR as PELIDOR.CFG gave it
  // A stored message in MSGIN instead of a packet (an M line): `inboundDir`
  // then holds MSGIN as configured, `packet` the message's name there, and
  // `digest` that of its 190-byte header as read, the bytes whose
  // attribute word gets the Received mark once the posting is on disk.
  bool stored = false;
  // The posting, when the packet holds messages for the board.
  bool posts = false;
  bool boardLayout = false;
  long firstRecord = 0, nextRecord = 0;
  long long oldLength = 0;
  long nodeRecords = 0;
  std::string oldCheckpoint, newCheckpoint;
  std::vector<long> numbers;
  std::string records;   // every new record, from firstRecord
  std::string replaced;  // the bytes those records replaced
  std::vector<DupeKey> keys;
  std::vector<ImportRecordKept> kept;
  // The kept mail is stored messages, one per message for another system
  // in the packet's order, as release 1.2.0 kept it (set when read).
  bool keptAsMessages = false;
};

// The names a record may give, and so the only ones settling it acts on:
// a packet as INBOUND's listing takes it ("*.pkt" in any letter case), a
// name by itself (no "/", "\" or ":"); a tosser's stored message
// as MSGIN's listing takes it: one to nine digits and ".msg" in any letter
// case, never number 1 (the high-water mark some tossers keep), with its
// number in `number`.
bool IsRecordPacketName(std::string_view name);
bool StoredMessageNumber(std::string_view name, unsigned long& number);

// Whether the bytes of PELIDOR.JNL begin as an import's record does.
bool IsImportRecord(std::string_view bytes);

std::string EncodeImportRecord(const ImportRecord& record);

// Reads a record; false with `fault` in words when it does not read whole
// or names a packet or stored message by a name Pelidor does not take.
bool ParseImportRecord(std::string_view bytes, ImportRecord& record, std::string& fault);

}  // namespace pel
