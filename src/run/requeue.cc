/*
 * Puts messages marked as sent back to unsent, one number at a time. RunRequeue reads PELIDOR.CFG
 * and takes the message file (settling what a stopped run left), then hands each number to
 * RequeueOne. RequeueOne searches the active headers for the one carrying that number, asks WhyNot
 * whether a run could send it, and unmarks the record. A refusal is said on the screen and logged,
 * and the loop goes on with the next number. A stop request or a trapped failure ends the loop
 * with 1.
 */
#include "run/requeue.h"

#include "address/routing.h"
#include "config/diagnostics.h"
#include "msgbase/scan.h"
#include "inbound/incoming.h"
#include "notices/notices.h"
#include "platform/durable.h"
#include "platform/signals.h"
#include "run/run.h"
#include "run/traps.h"
#include "text/rules.h"

namespace pel {

namespace {

using C = Continuation;

// Whether the header's number field holds `number` (written by the board
// with blanks around it).
bool Carries(const HeaderRecord& h, int number) {
  // Only a field of digits and blanks matches: " 12 " trims to "12" and carries 12, while "" or
  // "12a" never matches any number.
  const std::string text = TrimBlanks(h.MsgNumber);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  return std::stoi(text) == number;
}

// On the screen and in the log.
void Say(RunState& rs, const std::string& words) {
  WriteLine(rs.held.screen, "Pelidor " + words);
  PresentScreen(rs.held.screen);
  WriteLogLine(rs.held.log, "* Pelidor " + words);
}

// Why the message `found` cannot be requeued; "" when it can.
std::string WhyNot(RunState& rs, const FoundHeader& found) {
  const HeaderRecord& h = found.header;
  // The first failing check gives the only reason reported, so a message not marked as sent is
  // never tested further.
  if (ExportMarkOf(h) != kExportedMark) return "it is not marked as sent; nothing to requeue";
  const std::string again = "; a run would refuse it again";
  if (IsPelidor(h.FromName)) return "it is a letter of Pelidor's own" + again;
  std::string line;
  if (!FirstTextLine(rs.held.messageBase, found.record, &line)) {
    return "its first text record holds no line end" + again;
  }
  if (IsImportedFirstLine(line)) {
    return "it came in from FidoNet (its first line " + Quoted(line.substr(0, 40)) + ")" + again;
  }
  if (!HasDestinationLine(line)) {
    return "its first line " + Quoted(line.substr(0, 40)) + " does not begin with TO:" + again;
  }
  return "";
}

// One number; false when it was refused.
bool RequeueOne(RunState& rs, int number, const ScanPosition& start) {
  const std::string which = "message " + std::to_string(number);
  // Every number searches from the position the file was taken at, so numbers may be given in any
  // order.
  rs.scan = start;
  std::vector<FoundHeader> all = ActiveHeaders(rs.held.messageBase, rs.scan);
  std::vector<FoundHeader> found;
  for (const FoundHeader& f : all) {
    if (Carries(f.header, number)) found.push_back(f);
  }
  if (found.empty()) {
    Say(rs, "did not requeue " + which + ": no message of the message file carries that number");
    return false;
  }
  // Two records carrying one number are refused rather than guessed between; the words list both
  // records, e.g. "records 40, 52".
  if (found.size() > 1) {
    std::string records;
    for (const FoundHeader& f : found) {
      records += (records.empty() ? "" : ", ") + std::to_string(f.record);
    }
    Say(rs, "did not requeue " + which + ": it is held by records " + records +
                "; give the number of a message only one record holds");
    return false;
  }
  const FoundHeader& f = found.front();
  rs.scan.header = f.header;
  const std::string named = which + " (record " + std::to_string(f.record) + ")";
  std::string why = WhyNot(rs, f);
  // Unmarking is tried only when no reason was found; its false means the header no longer holds
  // what was read.
  if (why.empty() && !UnmarkRecord(rs.held.messageBase, f.record, f.header.MsgNumber)) {
    why = "the board changed it meanwhile; look at it and try again";
  }
  if (!why.empty()) {
    Say(rs, "did not requeue " + named + ": " + why);
    return false;
  }
  // On disk before the log says so.
  SyncFileData(rs.held.messageBase.handle, rs.held.messageBase.path);
  Say(rs, "requeued " + named + "; the next run sends it with a new MSGID");
  return true;
}

}  // namespace

int RunRequeue(RunState& rs, const std::vector<int>& numbers) {
  Enter(rs, Trap::kConfig);
  if (Protected(rs, [&] { ReadBoardConfig(rs); }) != C::kGoOn) return EndBesideExport(rs, 1);
  Enter(rs, Trap::kCheckpoint);
  if (Protected(rs, [&] { TakeMessageFile(rs); }) != C::kGoOn) return EndBesideExport(rs, 1);
  // Taken once, after TakeMessageFile, so every search starts from the same place.
  const ScanPosition start = rs.scan;
  bool refused = false;
  for (int number : numbers) {
    // Checked before each number: the numbers already done stay requeued.
    if (StopRequested()) {
      Protected(rs, [&] { Say(rs, "was stopped on request; the numbers after this were not requeued"); });
      return EndBesideExport(rs, 1);
    }
    Enter(rs, Trap::kRequeue);
    bool done = true;
    C c = Protected(rs, [&] {
      try {
        done = RequeueOne(rs, number, start);
      } catch (Failure& f) {
        // The chain of headers, as the search reads it.
        if (f.kind == FailureKind::kMessage && f.what.empty()) f.what = HeaderFaultWords(rs.scan, f.code);
        throw;
      }
    });
    if (c != C::kGoOn) return EndBesideExport(rs, 1);
    // One refusal is enough for exit code 2, though the later numbers are still tried.
    refused = refused || !done;
  }
  return EndBesideExport(rs, refused ? 2 : 0);
}

}  // namespace pel
