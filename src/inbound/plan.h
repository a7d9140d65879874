// Which files of INBOUND an import takes, and in what order (the names of
// packets and bundles, and those it gives what it puts in BADDIR, are
// fido/inbound_names.h's). Pure functions over a listing handed over
// as values and the clock: the import lists the directory, plans, and
// only then opens a packet.
//
// A packet is "*.pkt" in any letter case. It is read only when it is a
// regular file with one link (never through a link, never a name that
// another name shares); an empty packet is left while a mailer may still
// be writing it and set aside once it has stayed empty for ten minutes; a
// packet larger than any mail a board takes in is set aside unread.
// Bundles of compressed mail ("*.mo0" ... "*.su9" and the like) are for a
// tosser: never read, only counted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fido/inbound_names.h"

namespace pel {

// One entry of INBOUND as the platform listed it.
struct InboundEntry {
  std::string name;
  bool regular = true;   // a regular file, not followed through a link
  long links = 1;        // names the file has
  uint64_t size = 0;
  int64_t modified = 0;  // seconds since 1970, UTC
};

constexpr int64_t kEmptyPacketWait = 10 * 60;

// What the import does with one packet.
enum class PacketStep {
  kRead,      // read and walked, then posted or set aside by what it holds
  kSetAside,  // moved whole to BADDIR under `asideExtension`, unread
  kLeave,     // left in INBOUND for a later run
};

struct PlannedPacket {
  std::string name;
  PacketStep step = PacketStep::kRead;
  std::string asideExtension;  // "bad" when set aside; "" otherwise
  std::string why;             // in words, for the log and --check; "" when read
};

struct InboundPlan {
  std::vector<PlannedPacket> packets;  // oldest first: time, then name
  std::vector<std::string> bundles;    // in name order, never read
};

// The plan for a listing at the clock's `now`.
InboundPlan PlanInbound(const std::vector<InboundEntry>& listing, int64_t now);

}  // namespace pel
