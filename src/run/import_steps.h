// The import's steps (netmail/actions.h), done by the run's one Apply
// (run/group.cc) or told by the check (run/check.cc). Each done step looks
// first at what it requires (the packet still the file read, a name in
// BADDIR still free, the message file as the posting read it) and does
// nothing a second time that a stopped run already did.
#pragma once

#include <string>

#include "netmail/actions.h"
#include "netmail/import_record.h"
#include "run/run_state.h"

namespace pel {

// Does one of the import's steps; raises on a failure.
void ApplyImportStep(RunState& rs, const Action& a);

// Tells one of the import's steps in the check's words, and takes it as
// done for the steps planned after it.
void TellImportStep(RunState& rs, const Action& a);

// A line of the import (or of its check) on the screen: once the lines
// reach the status bar's rows, the bar is shown again and they go on from
// row 6, as the export's do.
void ShowImportLine(RunState& rs, const std::string& text);

// Whether the file at `path` is still the packet the record names: one
// name, the same identity and length, and the same bytes.
bool StillThePacket(const std::string& path, const ImportRecord& r);

}  // namespace pel
