// Telling a commit: what the check says a run would do with it. The same
// line through the same states as Apply (commit/apply.h), in the
// would-mood: each output told by its kind's Tell, which looks at what it
// would find (the disk through the seam, read only, plus the overlay) and
// leaves in the overlay what it would have written; the words said where
// they stand, as the check's board tells them; nothing written on the disk.
#pragma once

#include "commit/commit.h"
#include "commit/overlay.h"
#include "commit/seam.h"

namespace pel {

void Tell(const Commit& commit, const Seam& seam, Overlay& overlay);

}  // namespace pel
