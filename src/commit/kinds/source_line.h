// The line of an import's record that names what it reads, which the two
// kinds that finish with it name: an inbound packet (commit/kinds/
// remove_packet.h) or a tosser's stored message in MSGIN (commit/kinds/
// mark_received.h):
//   I <INBOUND as configured> <packet name> <device> <inode> <length> <digest>
//   M <MSGIN as configured> <its name> <device> <inode> <length> <digest of its header>
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pel {

struct SourceLine {
  bool stored = false;  // "M": a stored message; "I": a packet
  std::string dir;      // INBOUND (or MSGIN) as PELIDOR.CFG gave it
  std::string name;     // its name there
  uint64_t device = 0, inode = 0, length = 0, digest = 0;
};

// The line, and back from its fields (JournalFields); false when the line
// is no source's (or names nothing).
void EncodeLine(const SourceLine& source, std::string& out);
bool DecodeLine(const std::vector<std::string>& fields, SourceLine& source);

}  // namespace pel
