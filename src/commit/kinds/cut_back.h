// A packet a stopped run left cut short, cut back to its length before the group.
//
// A place held in the set of outputs (commit/commit.h) until the settling's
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

struct CutBack {};

inline std::string StillAsPlanned(const CutBack&, const Seam&) { return std::string(); }
inline void Write(const CutBack&, const Seam&, Written&) {
  Raise(kInternalError, "internal error: no plan writes this output yet");
}
inline void Undo(const CutBack&, const TakeBack&, const Seam&, std::set<std::string>&) {}
inline Sentence Words(const CutBack&) { return Sentence{}; }

}  // namespace pel
