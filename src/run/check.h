// pelidor --check: the system operator's dry run. Reads the configuration
// and the message file the way a run does and tells, one line each and in
// words, what a run would do with every unsent message and what would stop
// it. Creates, changes and removes nothing: no log line, no busy flag, no
// directory, and the message file is opened for reading only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "address/fido_address.h"
#include "config/diagnostics.h"
#include "netmail/writers.h"
#include "run/run_state.h"

namespace pel {

struct CheckReport {
  std::vector<Finding> lines;
  int problems = 0;
};

void Report(CheckReport& report, Severity severity, std::string text);

// How a run would handle a message whose first text line is `firstLine`,
// with the settings held in `rs`; nothing is read from disk. Uses and
// leaves in `rs.msg` what a run's pass would (originText, destinationText,
// working, origin, destination).
struct MessageRoute {
  bool exported = false;
  std::string whyNot;           // in words, when not exported
  std::string destinationText;  // what follows TO:
  std::string originText;       // the board address it is sent from
  std::string originKey;        // "ADDRESS" or the AKA it came from
  bool packet = false;          // the packet writer, else a stored message
  OutboundNames names;          // when packet
  bool routed = false;          // in the packet of a via node
  std::string packetPassword;   // configured for the packet's node (never shown)
  std::string links;            // what the link keys do to it, in words
};
MessageRoute RouteMessage(RunState& rs, std::string_view firstLine);

// ADDRESS or AKA1..AKA9 with its value: how a run reads it, or why it
// cannot.
Finding DescribeAddress(const std::string& key, const std::string& text);

// Whether the text is written as zone:net/node or zone:net/node.point.
bool WellFormedAddress(std::string_view text);

// The settings a run reads from the diagnosed configuration; a number key
// whose value a run cannot read (and stops at) keeps its default, so the
// check can go on.
Settings SettingsAsRead(const ConfigDiagnosis& d);

// The whole check of the board in the current directory.
CheckReport CheckBoard();

// The report as plain text lines, problems and notes marked, with the
// verdict last.
std::string FormatReport(const CheckReport& report);

// Runs the check and prints the report to standard output. Returns 0 when
// a run would export every unsent message and nothing is wrong, 1
// otherwise.
int RunCheck();

}  // namespace pel
