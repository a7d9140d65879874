// The commit room's seam (commit/seam.h) bound to this run: the disk as
// the platform gives it, the writer's hold, the serials, the log, the
// letters and the message file. The group's own record and account are
// bound by run/group.cc.
#pragma once

#include "commit/seam.h"
#include "run/run_state.h"

namespace pel {

Seam BoardSeam(RunState& rs);

}  // namespace pel
