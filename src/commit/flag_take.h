// A busy flag a group takes in its round, before its record.
#pragma once

#include <cstdint>
#include <string>

namespace pel {

// A busy flag the group takes in its round before the journal, and what its
// node's packet must still be once the flag is held.
struct FlagTake {
  std::string path;     // the flag
  std::string nodeKey;  // the node it guards (handed back to the writer's hold)
  std::string packet;   // the node's packet ("" when the node has none yet)
  bool create = false;  // the group makes the packet: its name must be free
  uint64_t length = 0;  // otherwise: the packet's length before the group,
  bool known = false;   // and, when known, the file it must be
  uint64_t device = 0, inode = 0;
};

}  // namespace pel
