// Notices about messages: the hack warning and the failure letter.
//
// Letters are written to PELIDOR.LTR and handed to the letter poster
// MSGFORM, which places them into the message file as private netmail.
#pragma once

#include <string>
#include <vector>

#include "run/run_state.h"

namespace pel {

// A message held control-A bytes: warn on the screen and in the log, and
// write to the system operator when letters are enabled.
void HackWarning(RunState& rs);

// A message could not be exported: write to its sender when letters are
// enabled.
void FailureLetter(RunState& rs);

// The rows of the two letters, as they are written to the letter file.
std::vector<std::string> HackWarningRows(const RunState& rs);
std::vector<std::string> FailureLetterRows(const RunState& rs);

// The arguments MSGFORM is started with (after its own name); the
// recipient's name is one argument, whatever it holds.
std::vector<std::string> MsgformArguments(const std::string& messageBasePath,
                                          const std::string& recipient);

}  // namespace pel
