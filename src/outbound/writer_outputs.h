// The open group's outputs as the commit room's kinds (commit/commit.h).
#pragma once

#include <string>
#include <vector>

#include "commit/commit.h"
#include "outbound/writers.h"

namespace pel {

// The open group's outputs, their bytes moved out of the hold into them:
// each packet's new bytes with the packet end after them (appended at
// their offset, or a new packet whole), then the stored messages, one
// output for each directory (a group's are all in the netmail directory):
// a group's plan stays small however many it holds.
std::vector<Output> PlanGroupOutputs(WriterHold& hold);
// Writes them in one round (commit/apply.h) through the platform and the
// hold; returns the log lines. Raises on failure.
std::vector<std::string> WriteGroupOutputs(WriterHold& hold, const std::vector<Output>& round);

}  // namespace pel
