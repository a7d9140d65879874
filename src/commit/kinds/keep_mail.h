// A stored message kept in BADDIR.
//
// A place held in the set of outputs (commit/commit.h) until the import's
// outputs are written as commits: no plan makes one yet, and applying one
// is an internal error.
#pragma once

#include <set>
#include <string>

#include "commit/round.h"
#include "commit/seam.h"
#include "commit/sentence.h"
#include "text/failure.h"

namespace pel {

struct KeepMail {};

inline std::string StillAsPlanned(const KeepMail&, const Seam&) { return std::string(); }
inline void Write(const KeepMail&, const Seam&, Written&) {
  Raise(kInternalError, "internal error: no plan writes this output yet");
}
inline void Undo(const KeepMail&, const TakeBack&, const Seam&, std::set<std::string>&) {}
inline Sentence Words(const KeepMail&) { return Sentence{}; }

}  // namespace pel
