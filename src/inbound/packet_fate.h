// What the import makes of a packet once it is read whole, and of the run
// as a whole: the rules, as pure functions over the values read, that the
// run's loop (run/import.cc) follows.
//
// A packet read is left in INBOUND (changed while it was read, or holding
// echomail for a tosser), set aside whole in BADDIR (too large, damaged,
// not for this board, a wrong password, mail from a protected node in a
// packet that is not secure), or its messages are posted. Set-asides are
// judged .bad (the size, the header, then the walk), then .ntu, then .sec.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "commit/sentence.h"
#include "config/settings.h"
#include "fido/address.h"
#include "inbound/incoming.h"
#include "inbound/plan.h"
#include "inbound/read.h"

namespace pel {

// The fate of one packet read.
struct PacketFate {
  enum Kind {
    kLeave,     // stays in INBOUND: `said` (the check alone speaks when `said.done` is "")
    kSetAside,  // moved whole to BADDIR as `extension`, for `why`
    kPost,      // its messages go on to be posted or kept
  };
  Kind kind = kPost;
  Sentence said;
  std::string extension;
  std::string why;
  // The header's warning, which the check says before the fate (a node
  // with a password kept for it sent a packet without one).
  std::string warning;
};

// The fate of the packet named `packet`, read as `p`, on the board with
// the addresses `board` (ADDRESS first) and the links `links`.
PacketFate JudgeReadPacket(const std::string& packet, const InboundPacket& p, const std::vector<FidoAddress>& board,
                           const LinkSettings& links);

// Whether a packed message is mail for another system, which the import
// keeps as it came.
bool ForOtherSystem(const InboundMessage& m, const std::vector<FidoAddress>& board, long mainZone);

// ADDRESS and the AKAs of `s` that read as addresses, ADDRESS first (an
// AKA that does not read is no address of the board's).
std::vector<FidoAddress> BoardAddresses(const Settings& s);

// The names of a USERLIST's bytes, one a line (a carriage return before
// the line feed is no part of it), as NameKey gives them; blank lines
// name nobody.
std::set<std::string> UserNamesOf(std::string_view bytes);

// The words of bundles of compressed mail found in INBOUND (the check
// names them; a tosser unpacks them, the import never reads them).
std::string BundlesFoundWords(const std::vector<std::string>& bundles);

// The words of a file left where it is for a failure of the system, which
// a later run tries again: `what` names the file, its directory and why.
Sentence LeftForALaterRun(const std::string& what);

// Whether an entry of INBOUND may be a packet a stopped run was setting
// aside (its second name already in BADDIR): a regular file of two names
// with a packet's name.
bool MayBeHalfSetAside(const InboundEntry& e);
// Whether `badName` in BADDIR may be that second name of `packet`: it
// begins with the packet's stem, in any letter case. The same file (its
// identity) decides.
bool MayBeAsideNameOf(std::string_view badName, std::string_view packet);

// The day the import keeps the dupe base by: the clock's date MM-DD-YYYY,
// or 1980-01-01 when it names no real day.
CalendarDay ImportDay(std::string_view clockDate);

// How an import ended, for its exit code.
struct ImportTally {
  bool setAside = false;        // a packet set aside, or mail kept for another system
  bool storedUnusable = false;  // a stored message in MSGIN damaged, a link, never postable
  bool leftForSystem = false;   // a file left for a failure of the system
};

// 1 when a file was left for a failure of the system (it is still to be
// imported, which outranks the rest), 2 when something was set aside,
// kept or left unusable, 0 otherwise.
int ImportExitCode(const ImportTally& t);

}  // namespace pel
