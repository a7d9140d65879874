// The group's packed messages appended to a packet the run holds: written
// over the packet's end at `offset`, with the end after them.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "commit/kinds/message_line.h"  // its record line and judgement after a crash, shared
#include "commit/overlay.h"
#include "commit/round.h"
#include "commit/seam.h"
#include "commit/sentence.h"
#include "platform/handle.h"

namespace pel {

struct PacketAppend {
  std::string path;      // the packet
  FileHandle file;       // the packet as the run holds it (none: opened again by its name)
  uint64_t offset = 0;   // where the bytes go: over the packet's end
  std::string bytes;     // the group's packed messages, then the packet end
  bool known = false;    // the packet must be the file of device and inode
  uint64_t device = 0, inode = 0;
};

// "" while the packet is still the file planned, `offset` + 2 long (the
// name looked at after the open file, so that a replacement in between is
// seen); otherwise words naming the file.
std::string StillAsPlanned(const PacketAppend& out, const Seam& seam);
// Writes the bytes at the offset and starts their write-back; the sync
// follows the round's new files. A packet the run closed meanwhile is
// opened again, while it is still the same file.
void Write(const PacketAppend& out, const Seam& seam, Written& written);
// Cuts the packet back to its length before the group; raises when it
// cannot.
void Undo(const PacketAppend& out, const TakeBack& step, const Seam& seam, std::set<std::string>& dirs);
// Silent in both moods: the export lines of its messages say it.
Sentence Words(const PacketAppend& out);

// Told with its group: the group forgotten once told takes its outputs
// as written (commit/tell.h).
void Tell(const PacketAppend& out, const Seam& seam, Overlay& overlay);

}  // namespace pel
