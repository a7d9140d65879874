// The error traps, the protected call and the problem report.
//
// The loop installs a trap before each step and runs the step through
// Protected: a failure raised inside is handled by the trap in force -- the
// output the step held is undone, the problem report goes to the screen and
// the log -- and Protected returns the trap's continuation, which the loop
// acts on (after some traps' failures by writing to the sender first).
#pragma once

#include <cstddef>
#include <exception>
#include <string>

#include "console/status.h"
#include "run/run_state.h"
#include "text/failure.h"

namespace pel {

enum class Continuation {
  kGoOn,          // no failure, or one that does not touch the message
  kSkipMessage,   // the message is at fault: mark it and go on with the next
  kLeaveMessage,  // PELIDOR.CFG is at fault: leave it unmarked, go on with the next
  kMarkExported,  // the message went out; only what followed it failed
  kRetryMarking,  // marking failed: try once more, then stop
  kAbortEnd,      // stop through the abort end; the message stays unmarked
};

struct TrapRow {
  Trap trap;
  const char* status;  // status-bar text of the phase; nullptr keeps the bar
  const char* label;
  bool fixedWord;  // "Drats! " instead of the configured expletive
  bool letter;     // also writes to the sender
  Continuation continuation;
};

// One row per phase, in the order a message meets them, which is the
// order of Trap: a trap's row is found at once (every step of every message
// enters one), and the build checks the order.
inline constexpr TrapRow kTrapTable[] = {
    {Trap::kNone, nullptr, "", false, false, Continuation::kAbortEnd},
    {Trap::kConfig, kStatusConfig, "Pelidor.Cfg", true, false, Continuation::kAbortEnd},
    {Trap::kCheckpoint, kStatusCheckpoint, "Checkpoint record", false, false,
     Continuation::kAbortEnd},
    {Trap::kMessageHeader, kStatusSearch, "Message header", false, false, Continuation::kAbortEnd},
    {Trap::kTextExtract, kStatusExtract, "Message text extract", false, false,
     Continuation::kSkipMessage},
    {Trap::kHackWarning, nullptr, "Barfing (MsgForm)", false, false, Continuation::kGoOn},
    {Trap::kBarfing, nullptr, "Barfing (MsgForm)", false, false, Continuation::kSkipMessage},
    {Trap::kAkaMatching, kStatusAka, "AKA matching", false, false, Continuation::kSkipMessage},
    {Trap::kOriginHex, kStatusOriginHex, "Origin to Hex conversion", false, true,
     Continuation::kSkipMessage},
    {Trap::kDestinationHex, kStatusDestinationHex, "Destination to Hex conversion", false, true,
     Continuation::kSkipMessage},
    {Trap::kAttributes, kStatusAttributes, "Destination to Hex conversion", false, true,
     Continuation::kSkipMessage},
    {Trap::kTimeDate, kStatusTimeDate, "Time/date fields", false, true, Continuation::kSkipMessage},
    {Trap::kTruncate, kStatusTruncate, "Time/date fields", false, true, Continuation::kSkipMessage},
    {Trap::kSerialReserve, kStatusKludge, "MSGID serial", false, false, Continuation::kAbortEnd},
    {Trap::kKludge, kStatusKludge, "Kludge", false, true, Continuation::kSkipMessage},
    {Trap::kAllCaps, kStatusCapitalise, "ALL CAPS", false, false, Continuation::kSkipMessage},
    {Trap::kNetmailArea, kStatusNetmail, "Netmail area", false, false, Continuation::kAbortEnd},
    {Trap::kOutboundArea, kStatusOutbound, "Outbound area", false, false, Continuation::kAbortEnd},
    {Trap::kNetmailLog, nullptr, "Netmail area", false, false, Continuation::kMarkExported},
    {Trap::kOutboundLog, nullptr, "Outbound area", false, false, Continuation::kMarkExported},
    {Trap::kMarking, kStatusMarking, "Marking message as sent", false, false,
     Continuation::kRetryMarking},
    {Trap::kNetmailGroup, nullptr, "Netmail area", false, false, Continuation::kAbortEnd},
    {Trap::kOutboundGroup, nullptr, "Outbound area", false, false, Continuation::kAbortEnd},
    {Trap::kEndLine, nullptr, "Pelidor.Log", false, false, Continuation::kAbortEnd},
    {Trap::kRequeue, nullptr, "Requeue", false, false, Continuation::kAbortEnd},
    {Trap::kInboundPacket, kStatusInbound, "Inbound packet", false, false, Continuation::kAbortEnd},
    {Trap::kPosting, kStatusPosting, "Posting", false, false, Continuation::kAbortEnd},
    {Trap::kDupeBase, nullptr, "Dupe base", false, false, Continuation::kAbortEnd},
};

constexpr bool TrapTableInOrder() {
  size_t at = 0;
  for (const TrapRow& row : kTrapTable) {
    if (static_cast<size_t>(row.trap) != at++) return false;
  }
  return at == static_cast<size_t>(Trap::kDupeBase) + 1;
}
static_assert(TrapTableInOrder(), "the trap table has one row for every trap, in the order of Trap");

// A row that writes to the sender skips the message: a step under it that
// ends in kSkipMessage owes the letter, one that ends otherwise owes none.
constexpr bool LetterRowsSkipTheMessage() {
  for (const TrapRow& row : kTrapTable) {
    if (row.letter && row.continuation != Continuation::kSkipMessage) return false;
  }
  return true;
}
static_assert(LetterRowsSkipTheMessage(), "a trap that writes to the sender skips the message");

inline const TrapRow& TrapRowOf(Trap trap) { return kTrapTable[static_cast<size_t>(trap)]; }

// The word that opens a report of `row`: "Drats! " or the configured
// expletive.
std::string ReportWord(const RunState& rs, const TrapRow& row);

// Installs the trap and shows its row's status text (if it has one).
inline void Enter(RunState& rs, Trap trap) {
  const char* status = TrapRowOf(trap).status;
  rs.trap = trap;
  if (status != nullptr) ShowStatus(rs.held.screen, status);
}

// Shows and logs the report lines and pauses: the code and the message
// number, the phase, and -- when the failure says what and where -- a line
// in words. A log that fails while the report is being written gets a
// report of its own on the screen.
void ProblemReport(RunState& rs, const std::string& word, const std::string& label,
                   const Failure& failure);

// Handles `failure` with the trap in force and tells where the run goes on:
// the row's continuation, but for a failure of the system (kAbortEnd) or
// of PELIDOR.CFG (kLeaveMessage) where the row would skip the message. It
// installs no trap and writes to nobody: a letter the row owes the sender
// is the loop's to write (LetterAfterTrap, run/run.h).
Continuation HandleTrap(RunState& rs, const Failure& failure);

// Runs `step`; any failure, and any other exception (as kInternalError),
// goes through HandleTrap. Returns kGoOn when the step ran through. A step
// that runs through (every step of every message, but for a few) costs
// only the call: the failure is made only when there is one.
template <typename Step>
Continuation Protected(RunState& rs, Step&& step) {
  try {
    step();
    return Continuation::kGoOn;
  } catch (const Failure& f) {
    return HandleTrap(rs, f);
  } catch (const std::exception& e) {
    return HandleTrap(rs, Failure{kInternalError, std::string("internal error: ") + e.what(),
                                  FailureKind::kSystem});
  }
}

}  // namespace pel
