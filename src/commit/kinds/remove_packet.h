// The inbound packet an import finished with leaves INBOUND: its log
// lines synced first, then its name removed while it is still the file
// the journal names, and INBOUND synced.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "commit/kinds/source_line.h"  // its record line, shared
#include "commit/overlay.h"
#include "commit/round.h"
#include "commit/seam.h"
#include "commit/sentence.h"

namespace pel {

struct RemovePacket {
  std::string path;    // the packet in INBOUND
  std::string source;  // its name there
  std::string dir;     // INBOUND
  // The file the journal names: identity, length, the digest of its bytes.
  uint64_t device = 0, inode = 0, length = 0, digest = 0;
};

// Whether the path is still that packet: a regular file of one name, the
// same identity and length, and the same bytes.
bool StillThePacket(const RemovePacket& out, const Seam& seam);

// Nothing that stops the import: a packet no longer the one read is judged
// as the removal is written (StillThePacket), and stays.
std::string StillAsPlanned(const RemovePacket& out, const Seam& seam);

// Syncs the log and removes the packet while it is still the one; nothing
// when it is not (another file came under its name).
void Write(const RemovePacket& out, const Seam& seam, Written& written);

// Nothing a round takes back: an import's output is a step of its own,
// and what fails in it stops the import with the journal kept.
void Undo(const RemovePacket& out, const TakeBack& step, const Seam& seam, std::set<std::string>& dirs);

// Silent: the packet's lines say what came of it.
Sentence Words(const RemovePacket& out);

// Told: the packet is out of the import's way.
void Tell(const RemovePacket& out, const Seam& seam, Overlay& overlay);

}  // namespace pel
