// A packet a stopped run was setting aside: its second name in BADDIR
// stands, so the move is finished by removing its name in INBOUND while
// both names are still the one file.
#pragma once

#include <set>
#include <string>

#include "commit/overlay.h"
#include "commit/round.h"
#include "commit/seam.h"
#include "commit/sentence.h"

namespace pel {

struct FinishAside {
  std::string path;    // the packet in INBOUND
  std::string source;  // its name there
  std::string into;    // BADDIR
  std::string name;    // its name there, which the stopped run made
};

// Whether the packet's two names are still one file.
bool StillOneFile(const FinishAside& out, const Seam& seam);

// Nothing that stops the import: names no longer one file are judged as
// the move is finished (StillOneFile), and both stay.
std::string StillAsPlanned(const FinishAside& out, const Seam& seam);

// Removes the name in INBOUND and syncs INBOUND, then says so; nothing
// while the names are no longer one file.
void Write(const FinishAside& out, const Seam& seam, Written& written);

// Nothing a round takes back: an import's output is a step of its own,
// and what fails in it stops the import with the journal kept.
void Undo(const FinishAside& out, const TakeBack& step, const Seam& seam, std::set<std::string>& dirs);

// "set <packet> aside as <name>, which a stopped run had begun".
Sentence Words(const FinishAside& out);

// Told in its words.
void Tell(const FinishAside& out, const Seam& seam, Overlay& overlay);

}  // namespace pel
