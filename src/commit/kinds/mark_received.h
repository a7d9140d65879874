// A stored message of MSGIN an import finished with gets the Received mark
// in its header, in place (the tosser's sign that it was taken), once the
// log holds its lines: while it is still the file that was read. Posted
// all the same when it cannot be marked: a message that comes back is a
// dupe.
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

struct MarkReceived {
  std::string path;    // the stored message in MSGIN
  std::string source;  // its name there
  // The file that was read: identity, length, the digest of its header.
  uint64_t device = 0, inode = 0, length = 0, digest = 0;
  bool told = false;  // the check says it would mark it (the import's own; settling says nothing)
};

// What the file holds now.
struct StoredFound {
  FileIdentity identity;  // of the file opened
  std::string header;     // its first 190 bytes as read
};
enum class MarkJudged {
  kMark,           // as read: the mark is written
  kMarkedBefore,   // as read and marked (a stopped run marked it)
  kNotTheFile,     // another file, or another length
  kHeaderChanged,  // its header changed since it was read
};
MarkJudged Judge(const MarkReceived& out, const StoredFound& found);

// The header with the Received mark set (`set`), or taken away.
std::string WithReceived(std::string header, bool set);

// Nothing to find before: the file opened to be marked is judged.
std::string StillAsPlanned(const MarkReceived& out, const Seam& seam);

// Syncs the log, then marks the file; one that cannot be marked is said
// ("did not mark … as Received: <why>").
void Write(const MarkReceived& out, const Seam& seam, Written& written);

// Nothing a round takes back: an import's output is a step of its own,
// and what fails in it stops the import with the journal kept.
void Undo(const MarkReceived& out, const TakeBack& step, const Seam& seam, std::set<std::string>& dirs);

// Done: silent; told: "would mark <name> in MSGIN as Received" (`told`).
Sentence Words(const MarkReceived& out);

// Told on the screen; the stored message is out of the import's way.
void Tell(const MarkReceived& out, const Seam& seam, Overlay& overlay);

}  // namespace pel
