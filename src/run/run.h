// The run: start-up, the message loop and the two ends.
#pragma once

#include "run/run_state.h"

namespace pel {

// Runs Pelidor once in the current directory; returns the exit code: 0
// after the normal end, 1 after the abort end or any other stop.
int RunPelidor(RunState& rs);

}  // namespace pel
