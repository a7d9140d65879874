// pelidor --check: the system operator's look before a run. Shows how the
// configuration is read, then runs the run's own phases, which plan what
// they would do to the disk; the check tells each plan in the report's
// words instead of applying it, and says what a run would do with every
// message and what would stop it. Creates, changes and removes nothing: no log line, no busy flag, no
// directory, and the message file is opened for reading only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "fido/address.h"
#include "config/diagnostics.h"
#include "outbound/writers.h"
#include "run/group.h"
#include "run/run_state.h"

namespace pel {

struct CheckReport {
  std::vector<Finding> lines;
  int problems = 0;
  int exitCode = 0;  // the exit code a run would return
};

void Report(CheckReport& report, Severity severity, std::string text);

// ADDRESS or AKA1..AKA9 with its value: how a run reads it, or why it
// cannot.
Finding DescribeAddress(const std::string& key, const std::string& text);

// Whether the text is written as zone:net/node or zone:net/node.point.
bool WellFormedAddress(std::string_view text);

// The settings a run reads from the diagnosed configuration; a number key
// whose value a run cannot read (and stops at) keeps its default, so the
// check can go on.
Settings SettingsAsRead(const ConfigDiagnosis& d);

// The seam the export's check tells a commit through (commit/tell.h): a
// group's log lines kept, each letter saying whether it would go (MSGFORM
// can run), the group forgotten with its outputs taken as written; a
// settling's lines said as a run would say them, the check's own words
// for them a warning, the messages that would go out again keeping their
// serials for the rest of the check. Nothing on disk changes.
Seam CheckSeam(RunState& rs);

// The whole check of the board in the current directory.
CheckReport CheckBoard();

// The report as plain text lines, problems and notes marked, with the
// verdict last.
std::string FormatReport(const CheckReport& report);

// A line of the report: its mark, then its text in plain ASCII.
std::string FormattedFinding(const Finding& f);

// The import's check (pelidor --import --check), before it tells what the
// import would do: the settings the import goes by, with the value and
// line of each, the packets and stored messages waiting, and each fault
// that would stop it, on the screen.
void TellImportSettings(RunState& rs);
// The line on the stored messages in MSGIN an import would take (`n`),
// for either check.
Finding StoredWaiting(const Settings& settings, long n);
// Its last line, for the import's exit code; `wentThrough`: the import
// did not stop.
std::string ImportVerdict(int exitCode, bool wentThrough);

// Runs the check and prints the report to standard output. Returns the
// exit code a run would return (0, 2 or 1); 1 also when the report cannot
// be written.
int RunCheck();

}  // namespace pel
