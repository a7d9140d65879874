// The import's commits (commit/commit.h), one a packet of INBOUND, a
// stored message of MSGIN or the settling of a stopped import: applied
// through the seam the import binds to the disk and the run's hold
// (commit/apply.h), or told by the check (commit/tell.h). The outputs
// themselves live in commit/kinds/.
#pragma once

#include <string>

#include "commit/commit.h"
#include "commit/seam.h"
#include "commit/journal_import.h"
#include "run/run_state.h"

namespace pel {

// The disk and the board, as the import's outputs reach them: the
// platform, and the run's screen, log, message file and dupe base.
Seam ImportSeam(RunState& rs);

// The seam the import's check tells a commit through (commit/tell.h):
// the disk read only, the words on the screen and in the log it keeps, the
// message file and dupe base as it holds them.
Seam ImportCheckSeam(RunState& rs);

// A line of the import (or of its check) on the screen: once the lines
// reach the status bar's rows, the bar is shown again and they go on from
// row 6, as the export's do.
void ShowImportLine(RunState& rs, const std::string& text);

// Whether the file at `path` is still the packet the record names: one
// name, the same identity and length, and the same bytes.
bool StillThePacket(RunState& rs, const std::string& path, const ImportJournal& r);

}  // namespace pel
