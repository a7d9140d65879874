// A packet the group makes: its header, the group's packed messages and
// the packet end, whole under a name nobody has.
#pragma once

#include <set>
#include <string>

#include "commit/kinds/message_line.h"  // its record line and judgement after a crash, shared
#include "commit/overlay.h"
#include "commit/round.h"
#include "commit/seam.h"
#include "commit/sentence.h"

namespace pel {

struct PacketMake {
  std::string path;   // the packet to be made
  std::string bytes;  // all of it
};

// "" while nothing stands at the packet's name.
std::string StillAsPlanned(const PacketMake& out, const Seam& seam);
// Gives the round its new file; named, it stays open as its node's packet.
void Write(const PacketMake& out, const Seam& seam, Written& written);
// Removes the packet (its directory synced after every step); raises when
// it cannot.
void Undo(const PacketMake& out, const TakeBack& step, const Seam& seam, std::set<std::string>& dirs);
// Silent in both moods: the export lines of its messages say it.
Sentence Words(const PacketMake& out);

// Told with its group: the group forgotten once told takes its outputs
// as written (commit/tell.h).
void Tell(const PacketMake& out, const Seam& seam, Overlay& overlay);

}  // namespace pel
