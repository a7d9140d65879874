// What differs between a run and its check (pelidor --check, --import
// --check): a run does, the check tells what a run would do and keeps its
// words for the report. The choice is made once, where either starts
// (RunMood, CheckMood), and the places that differ call through the mood
// bound there rather than ask which of the two they are in.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "commit/probe.h"

namespace pel {

struct Commit;
struct RunState;
struct PassVerdict;

struct Mood {
  // A step a writer hands the run while it plans: done (a node's busy flag
  // taken with the group's other new flags), or told into RunState::told.
  StepResult (*writerStep)(RunState& rs, const Probe& p, std::vector<std::string>& lines, std::string& why);
  // A commit (a group, a settling, an import's step): applied, or told
  // into RunState::told.
  void (*carryOut)(RunState& rs, const Commit& commit);
  // The run log: opened, or kept in memory once what opening the file
  // would meet is met. False when there is none to open (and none made).
  bool (*openLog)(RunState& rs, bool createWhenMissing);
  // The message file: opened to read and write, or to read only once what
  // opening it to write would meet is met; true when the screen's
  // multitasking warning is owed.
  bool (*openMessageFile)(RunState& rs);
  // One run at a time on a message file: locked, or only waited for until
  // no run holds it (a run started meanwhile is not held up by the check).
  bool (*holdMessageFile)(RunState& rs);
  // The netmail directory a stored message is made in: the check meets
  // what making a file there would meet.
  void (*meetStoredDirectory)(const std::string& dir);
  // The serials this run reserved, stored in PELIDOR.MID: false when that
  // failed (reported, unless `quietly`: the run stops anyway).
  bool (*storeSerials)(RunState& rs, bool quietly);
  // The write-ahead record ended (the run's end), and a stopped run's
  // leftover record and letter taken away (its start; the letter with a
  // log line).
  void (*endRecord)(RunState& rs);
  void (*removeRecordLeftover)(RunState& rs);
  void (*removeLeftoverLetter)(RunState& rs);
  // A message that does not go out marked, unless its mark is staged with
  // the open group's.
  void (*markNotSent)(RunState& rs);
  // Words only the check's report shows (what a verdict says, warnings, the
  // import's settings and lines): `words` is called only where a report is
  // kept, so a run builds none of them.
  void (*report)(RunState& rs, const std::function<void()>& words);
  // The import's closing screen (the check's report ends with its own).
  void (*endImportScreen)(RunState& rs);
};

// A run's ways, and the check's.
Mood RunMood();
Mood CheckMood();

}  // namespace pel
