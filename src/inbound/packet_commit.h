// The import's plan of one packet's (or one stored message's) commit, as
// pure functions over the values read: which messages are the board's and
// which are kept for other systems, which of the board's are dupes, the
// parts posted and the words logged for each, and the commit's steps (the
// record, the posting, the log lines, then what FinishImport adds). The
// run (run/import.cc) reads the files, places the kept mail in BADDIR and
// plans the posting on the message file, and hands the values here.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "commit/commit.h"
#include "commit/journal_import.h"
#include "fido/address.h"
#include "inbound/dupe_base.h"
#include "inbound/incoming.h"
#include "inbound/read.h"
#include "msgbase/posting.h"

namespace pel {

// An import's commit: the outputs written in turn.
Commit ImportCommit();
// Words said when done, `would` when told; either may be empty.
void Say(Commit& c, std::string words, std::string would);
Commit Saying(const std::string& words, const std::string& would);
// Words only the check says.
Commit Told(const std::string& would);
// Log lines when done (parted by line feeds), the check's `would` when told.
void Log(Commit& c, std::string lines, std::string would);

// What the board posts by: its addresses (ADDRESS first), the main zone,
// who gets mail, and the import's own clock.
struct BoardTerms {
  std::vector<FidoAddress> board;
  long mainZone = 0;
  Recipients who;
  ImportClock now;
};

// What a packet read whole comes to, message by message.
struct PacketWork {
  std::vector<NewMessage> posts;       // every part, in order
  std::vector<std::string> postLines;  // the log line of each part, "#" for its number
  std::vector<std::string> postWords;  // the same in the check's words, "#" for its number
  std::vector<DupeKey> keys;           // one per message posted
  std::string dupeLines;               // the dupes' log lines, parted by line feeds
  std::vector<std::string> notPostedLines;
  // The packet of the mail for other systems and the destination of each
  // message in it; its name in BADDIR and its log line; `keptBefore`:
  // BADDIR holds those bytes under that name already (the packet was
  // found again), so nothing is kept.
  std::string keptBytes;
  std::vector<FidoAddress> keptFor;
  std::string keptName, keptLine;
  bool keptBefore = false;
};

// One message for the board, from `source` (a packet or a stored
// message's name): a dupe's line, or its parts and their log lines (and
// a line when it is not posted, or posted with a character set the board
// cannot show). `destination`, when given, is the one the log names.
void AddBoardMessage(const BoardTerms& terms, PacketWork& w, const InboundMessage& m, const FidoAddress& orig,
                     const FidoAddress* destination, bool dupe, const DupeKey& key, const std::string& source);

// The work of the packet `packet` read as `p` (its mail for other systems
// read with its bytes), against the dupe base `dupes`: the kept packet's
// bytes and destinations, and each of the board's messages added in turn.
// The kept mail's name and line are the caller's to add (KeptLine).
PacketWork PacketWorkOf(const BoardTerms& terms, const std::vector<DupeEntry>& dupes, const std::string& packet,
                        const InboundPacket& p);

// The packet of a packet's mail for other systems, from the messages read
// with their bytes; "" when there are none. `destinations`, when given,
// gets each one's destination.
std::string KeptPacketOf(const InboundPacket& p, std::vector<FidoAddress>* destinations, long mainZone);

// The stored message release 1.2.0 kept in BADDIR for a message for
// another system, as it came: settling that release's record writes again
// the ones it had not written yet, the same bytes its record names.
std::string KeptStoredMessageOf(const InboundMessage& m, long mainZone);

// The log line of the mail kept from `packet` under w.keptName: kept, or
// (w.keptBefore) not kept again.
std::string KeptLine(const PacketWork& w, const std::string& packet);

// The record of a packet's commit before its posting is planned: the
// packet as read (`identity`, `digest`), the dupe keys, and the kept mail
// unless BADDIR holds it already. INBOUND and BADDIR as PELIDOR.CFG gives
// them.
ImportJournal PacketRecord(const std::string& inboundDir, const std::string& badDir, const std::string& packet,
                          const FileIdentity& identity, uint64_t digest, const PacketWork& w);

// The same for a stored message of MSGIN (its `digest` that of its
// header as read): nothing kept.
ImportJournal StoredRecord(const std::string& msginDir, const std::string& badDir, const std::string& name,
                          const FileIdentity& identity, uint64_t digest, const PacketWork& w);

// The packet's commit: the record on disk, then the posting and its log
// lines (the numbers r.numbers gave), the lines of messages not posted and
// of the dupes, the kept mail's line (said before it is done: from then on
// the record sees it done), then FinishImport's outputs. `inbound` and
// `badDir` are native paths.
void AddPacketSteps(Commit& c, const PacketWork& w, ImportJournal& r, const std::string& packet,
                    const std::string& inbound, const std::string& badDir);

// A stored message's commit: as a packet's, without kept mail, and its
// Received mark told by the check (settling a record does not tell it).
void AddStoredSteps(Commit& c, const PacketWork& w, ImportJournal& r, const std::string& name,
                    const std::string& msgin);

}  // namespace pel
