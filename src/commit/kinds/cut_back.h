// A packet the settling of a stopped run's record gives back its sound
// length: cut back to the end of the last message of the group found whole
// and the packet end, or given its packet end again. It is done holding
// the packet's busy flag, and only while the packet is still the file, of
// the size, with the same messages whole, that the settling judged.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "commit/overlay.h"
#include "commit/round.h"
#include "commit/seam.h"
#include "commit/sentence.h"
#include "commit/journal_export.h"
#include "commit/settling.h"

namespace pel {

struct CutBack {
  std::string path;                        // the packet
  uint64_t length = 0;                     // the length it is given
  uint64_t found = 0;                      // its size as the settling found it
  uint64_t device = 0, inode = 0;          // the file the settling found at `path`
  std::vector<JournalEntry> entries;       // the group's messages to it, in offset order
  std::vector<bool> whole;                 // which of them were found whole
  std::vector<std::string> recordedFlags;  // the busy flags the journal names
};

// What the packet `found` holds of the group's messages.
PacketJudgement Judge(const CutBack& cut, const PacketView& found);
// "" while `found` is still the packet as judged: the same file, of the
// size found, the group's, to be given the same length with the same
// messages whole. Otherwise the words that stop the settling.
std::string StillAsPlanned(const CutBack& cut, const PacketView& found);
// Always "": the packet is judged again under its busy flag, in Write; a
// look before the flag is held proves nothing.
std::string StillAsPlanned(const CutBack& cut, const Seam& seam);
// The stopped run's flag of the packet goes first when the journal names it
// and it is judged Pelidor's own and stale; then the packet is cut back
// holding its busy flag, judged again under it. Raises naming the packet
// (the flag taken is let go again).
void Write(const CutBack& cut, const Seam& seam, Written& written);
// A cut packet keeps its new length: the bytes after it were no whole
// message of the group.
std::string Undo(const CutBack& cut, const TakeBack& step, const Seam& seam, std::set<std::string>& dirs);
// "cut <packet> back to …" or "gave <packet> its packet end again …", and
// "a run would …" of the same.
Sentence Words(const CutBack& cut);

// Told by the settling's words after it; it leaves nothing the check
// plans on.
void Tell(const CutBack& cut, const Seam& seam, Overlay& overlay);

}  // namespace pel
