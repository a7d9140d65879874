// A message whose output a stopped run never wrote: it goes out again with its serial.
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

struct Carry {};

inline std::string StillAsPlanned(const Carry&, const Seam&) { return std::string(); }
inline void Write(const Carry&, const Seam&, Written&) {
  Raise(kInternalError, "internal error: no plan writes this output yet");
}
inline void Undo(const Carry&, const TakeBack&, const Seam&, std::set<std::string>&) {}
inline Sentence Words(const Carry&) { return Sentence{}; }

}  // namespace pel
