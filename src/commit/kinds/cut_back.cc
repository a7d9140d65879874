/*
 * Gives a packet back its sound length while holding the packet's busy flag. Write clears a stale
 * flag the journal names, takes the flag, reopens the packet and judges it again through
 * StillAsPlanned, cuts it, and then lets the flag go, whether the cut succeeded or failed. Words
 * describes the cut for the settling's report.
 */
#include "commit/kinds/cut_back.h"

#include <algorithm>

#include "commit/seam.h"
#include "fido/outbound_names.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "text/failure.h"

namespace pel {

PacketJudgement Judge(const CutBack& cut, const PacketView& found) { return JudgePacket(found, cut.entries); }

std::string StillAsPlanned(const CutBack& cut, const PacketView& found) {
  const PacketJudgement again = Judge(cut, found);
  // Every fact the settling judged must still hold: the same file, the same size, still the
  // group's, the same target length, and the same messages whole in the same order.
  if (found.present && found.device == cut.device && found.inode == cut.inode && found.size == cut.found &&
      again.ours && again.length == cut.length && again.present == cut.whole) {
    return std::string();
  }
  return "cannot settle " + std::string(kJournalName) + ": " + ShownPath(cut.path) +
         " changed while it was being settled";
}

std::string StillAsPlanned(const CutBack&, const Seam&) { return std::string(); }

void Write(const CutBack& cut, const Seam& seam, Written&) {
  const std::string flag = FlagOfPacket(cut.path);
  const ResolvedPath f = seam.os.resolvePath(flag);
  // Only a flag the journal recorded is cleared; any other flag at that path is left in place for
  // takeFlag to meet.
  if (f.exists && std::find(cut.recordedFlags.begin(), cut.recordedFlags.end(), f.path) != cut.recordedFlags.end()) {
    seam.os.removeOwnStaleFlag(f.path);
  }
  if (!seam.os.takeFlag(flag)) {
    Raise(kPathFileAccess, "cannot settle " + std::string(kJournalName) + ": the busy flag " + ShownPath(flag) +
                               " is held, so " + ShownPath(cut.path) + " cannot be cut back now");
  }
  FileHandle file;
  try {
    // Judged again under the flag.
    const std::string changed = StillAsPlanned(cut, seam.os.viewPacket(cut.path, true, file));
    if (!changed.empty()) Raise(kPathFileAccess, changed);
    // The two zero bytes written after the new length are what the header calls the packet end.
    seam.os.cutBack(file, cut.length, std::string(2, '\0'), cut.path);
  } catch (...) {
    seam.os.closeHandle(file);
    seam.os.removeFileIfPresent(flag);
    throw;
  }
  seam.os.closeHandle(file);
  seam.os.removeFile(flag);
}

std::string Undo(const CutBack&, const TakeBack&, const Seam&, std::set<std::string>&) { return std::string(); }

Sentence Words(const CutBack& cut) {
  // With found 1000 and length 940 this reads "cut … back to 940 bytes (it has 1000)"; with length
  // equal to found it reads "gave … its packet end again".
  if (cut.length < cut.found) {
    const std::string back = ShownPath(cut.path) + " back to " + std::to_string(cut.length) + " bytes (it has " +
                             std::to_string(cut.found) +
                             "), its length with the last whole message of the group and the packet end";
    return Sentence{"cut " + back, "a run would cut " + back};
  }
  const std::string end = ShownPath(cut.path) + " its packet end again after the last whole message of the group (" +
                          std::to_string(cut.length) + " bytes)";
  return Sentence{"gave " + end, "a run would give " + end};
}

void Tell(const CutBack&, const Seam&, Overlay&) {}

}  // namespace pel
