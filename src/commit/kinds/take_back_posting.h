// A posting a stopped run left, put back.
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

struct TakeBackPosting {};

inline std::string StillAsPlanned(const TakeBackPosting&, const Seam&) { return std::string(); }
inline void Write(const TakeBackPosting&, const Seam&, Written&) {
  Raise(kInternalError, "internal error: no plan writes this output yet");
}
inline void Undo(const TakeBackPosting&, const TakeBack&, const Seam&, std::set<std::string>&) {}
inline Sentence Words(const TakeBackPosting&) { return Sentence{}; }

}  // namespace pel
