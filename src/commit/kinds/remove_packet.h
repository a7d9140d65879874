// The inbound packet an import finished with leaves INBOUND: its log
// lines synced first, then its name removed while it is still the file
// the record names, and INBOUND synced.
#pragma once

#include <cstdint>
#include <string>

#include "commit/seam.h"
#include "commit/sentence.h"

namespace pel {

struct RemovePacket {
  std::string path;    // the packet in INBOUND
  std::string source;  // its name there
  std::string dir;     // INBOUND
  // The file the record names: identity, length, the digest of its bytes.
  uint64_t device = 0, inode = 0, length = 0, digest = 0;
};

// "" while the path is still that packet: a regular file of one name, the
// same identity and length, and the same bytes; otherwise words.
std::string StillAsPlanned(const RemovePacket& out, const Seam& seam);

// Syncs the log and removes the packet while it is still the one; nothing
// when it is not (another file came under its name).
void Write(const RemovePacket& out, const Seam& seam);

// Silent: the packet's lines say what came of it.
Sentence Words(const RemovePacket& out);

}  // namespace pel
