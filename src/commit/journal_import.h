// What the import's write-ahead record, PELIDOR.JNL in the board
// directory, names: what one inbound packet (or stored message) is about to
// become, written whole before the message file is touched and removed once
// every step is on disk. The journal's lines are read and written by
// commit/journal.h, which says what each holds; here are the names it may
// give.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commit/dupe_entries.h"

namespace pel {

struct ImportJournalKept {
  std::string name;  // in BADDIR: "<stem>.oth" or "<stem>-<n>.oth", the stem the packet's
  uint64_t length = 0;
  uint64_t digest = 0;
};

struct ImportJournal {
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
  std::vector<ImportJournalKept> kept;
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
bool IsJournalPacketName(std::string_view name);
bool StoredMessageNumber(std::string_view name, unsigned long& number);

}  // namespace pel
