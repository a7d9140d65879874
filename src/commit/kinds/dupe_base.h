// The dupe base, gaining the keys of an import.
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

struct ReplaceDupeBase {};

inline std::string StillAsPlanned(const ReplaceDupeBase&, const Seam&) { return std::string(); }
inline void Write(const ReplaceDupeBase&, const Seam&, Written&) {
  Raise(kInternalError, "internal error: no plan writes this output yet");
}
inline void Undo(const ReplaceDupeBase&, const TakeBack&, const Seam&, std::set<std::string>&) {}
inline Sentence Words(const ReplaceDupeBase&) { return Sentence{}; }

}  // namespace pel
