// What the commits a check told would have left on the disk, which the
// planning after them reads through (the disk as it stands, plus this):
// the names told outputs would take, the files they would take out of the
// way, the packets' lengths after the told messages, the stale flags the told sweep and steps would remove, the message
// file as the told postings would leave it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "msgbase/posting.h"

namespace pel {

struct Overlay {
  // Names a told output would have taken (a packet set aside in BADDIR,
  // mail kept there).
  std::set<std::string> names;
  // Packets and stored messages a told output would have taken out of the
  // import's way (removed, or marked Received), by path.
  std::set<std::string> gone;
  // Packets as told outputs would leave them: the length of each, by path
  // (the next message to its node goes after that).
  std::map<std::string, uint64_t> packets;
  // Busy flags of Pelidor's own, left by a process that stopped, that a
  // told step would have removed.
  std::set<std::string> flagsGone;
  // The message file as the last told posting would leave it.
  std::optional<FileAsRead> messageFile;
};

}  // namespace pel
