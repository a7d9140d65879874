#include "run/run.h"

#include <algorithm>
#include <cerrno>
#include <optional>

#include "fido/address.h"
#include "commit/commit.h"
#include "address/routing.h"
#include "config/config.h"
#include "config/diagnostics.h"
#include "commit/apply.h"
#include "commit/tell.h"
#include "config/links.h"
#include "outbound/group_bound.h"
#include "inbound/incoming.h"
#include "outbound/targets.h"
#include "console/status.h"
#include "outbound/serial_state.h"
#include "notices/notices.h"
#include "platform/flags.h"
#include "platform/clock.h"
#include "platform/durable.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/signals.h"
#include "platform/system.h"
#include "platform/terminal.h"
#include "run/check.h"
#include "run/check_links.h"
#include "run/group.h"
#include "run/import.h"
#include "run/import_steps.h"
#include "run/traps.h"
#include "text/bytes.h"
#include "text/rules.h"

namespace pel {

namespace {

using C = Continuation;

const char kStoppedLine[] =
    "* Pelidor was stopped on request; the remaining messages wait for the next run";
constexpr int kLockWaitSeconds = 10;
const char kMultitaskingWarning[] =
    "WARNING:  No multitasking support coded...be careful!           ";

// How a pass over one message ended.
// kOwnLetter: a letter Pelidor posted through MSGFORM; it is marked like
// any message without "TO:", but it was never meant to go out.
// kLeft: the board is still writing the message; the run ends there.
// kWaitsForConfig: PELIDOR.CFG keeps it from going out; it stays unmarked
// and the run goes on with the next.
// kWaitsForNode: BUSY WAIT, and the node's busy flag is held or its
// destination cannot be written to; it stays unmarked and the run goes on.
enum class PassEnd {
  kNoNewMail, kExported, kNotExported, kOwnLetter, kLeft, kWaitsForConfig, kWaitsForNode, kAbort
};

// Adds words to a fault of the message that a rule raised without them;
// only the phase knows which value the rule was given.
template <typename Work, typename Words>
void Explained(Work&& work, Words&& words) {
  try {
    work();
  } catch (Failure& f) {
    if (f.kind == FailureKind::kMessage && f.what.empty()) f.what = words(f);
    throw;
  }
}

// The same for a fault of PELIDOR.CFG that a message brings to light:
// whatever the rule raised as the message's fault is the configuration's.
template <typename Work, typename Words>
void ConfigExplained(Work&& work, Words&& words) {
  try {
    work();
  } catch (Failure& f) {
    if (f.kind != FailureKind::kMessage) throw;
    if (f.what.empty()) f.what = words(f);
    f.kind = FailureKind::kConfig;
    throw;
  }
}

// What the sysop must do, after the words of a configuration fault.
std::string FixWords(const std::string& key) {
  return "; set " + key + " right in PELIDOR.CFG: the message is left unmarked and goes out " +
         "with the first run after that";
}

// "message 12 (record 40, from John Doe to Jane Roe)".
std::string MessageNamed(const RunState& rs) {
  const HeaderRecord& h = rs.scan.header;
  return "message " + VisibleAscii(TrimBlanks(h.MsgNumber)) + " (record " +
         std::to_string(rs.scan.foundHeaderRecord) + ", from " + VisibleAscii(TrimBlanks(h.FromName)) +
         " to " + VisibleAscii(TrimBlanks(h.ToName)) + ")";
}

// Which key of PELIDOR.CFG an origin address text came from.
std::string OriginKey(const Settings& set, const std::string& origin) {
  if (origin == set.mainAddress) return "ADDRESS";
  for (size_t i = 0; i < set.akas.size(); ++i) {
    if (set.akas[i] == origin) return "AKA" + std::to_string(i + 1);
  }
  return "ADDRESS";
}

// Why the AKA matching could not compare zones: the first AKA it reads
// that has no ":". `head` says which address went to another zone.
std::string AkaFaultWords(const Settings& set, const std::string& head) {
  const auto& akas = set.akas;
  if (akas[0].find(':') == std::string::npos) {
    return head + "AKA1 " + Quoted(akas[0]) + (akas[0].empty() ? " is not set" : " has no zone") +
           FixWords("AKA1");
  }
  for (size_t i = 1; i < akas.size() && !akas[i].empty(); ++i) {
    if (akas[i].find(':') == std::string::npos) {
      const std::string key = "AKA" + std::to_string(i + 1);
      return head + key + " " + Quoted(akas[i]) + " has no zone" + FixWords(key);
    }
  }
  return head + "the zones cannot be compared" + FixWords("ADDRESS and the AKAs");
}

std::string AkaFaultWords(const RunState& rs) {
  return AkaFaultWords(rs.settings,
                       "the TO: line " + Quoted(rs.msg.destinationText) + " goes to another zone, and ");
}

// The route's board address: either no AKA could be compared, or the one
// chosen holds a number too large.
std::string RouteFaultWords(const RunState& rs) {
  const Outgoing& m = rs.msg;
  const std::string head = "the route for the TO: line " + Quoted(m.destinationText) + " goes through " +
                           m.viaText + " in another zone, and ";
  if (!m.packetOriginText.empty()) {
    const std::string key = OriginKey(rs.settings, m.packetOriginText);
    return head + "the board's address there, " + key + ", cannot be read: " +
           AddressFaultWords(m.packetOriginText) + FixWords(key);
  }
  return AkaFaultWords(rs.settings, head);
}

// Lets go of the writers' hold before the log's end line: the packets are
// closed and the busy flags removed. Returns false when a flag of the run's
// own could not be removed (logged): the mailer stays off that node until
// the next run clears it.
bool LetGoOfNodes(RunState& rs) {
  std::vector<std::string> problems = CloseWriterHold(rs.held.writer);
  for (const std::string& problem : problems) {
    Protected(rs, [&] { WriteLogLine(rs.held.log, "* Pelidor " + problem); });
  }
  return problems.empty();
}

void CloseEverything(RunState& rs) {
  AbandonOutput(rs.held.letterFile);
  CloseRunLog(rs.held.log);
  CloseRecordFile(rs.held.messageBase);
}

// The writers' steps as the mood carries them out.
StepFn WriterStep(RunState& rs) {
  return [&rs](WriterHold&, const Probe& p, std::vector<std::string>& lines, std::string& why) {
    return rs.mood.writerStep(rs, p, lines, why);
  };
}

// Writes the open group; false when that failed (reported). `mayHandBack`:
// the caller goes back to the group's messages when it is handed back
// (rs.group.replan).
bool CommitOpenGroup(RunState& rs, bool mayHandBack = false) {
  Enter(rs, rs.settings.storedMessages() ? Trap::kNetmailGroup : Trap::kOutboundGroup);
  if (!rs.group.entries.empty()) rs.group.reportNumber = rs.group.entries.front().number;
  rs.group.mayHandBack = mayHandBack;
  const bool written = Protected(rs, [&] { CarryOut(rs, PlanGroupCommit(rs)); }) == C::kGoOn;
  rs.group.mayHandBack = false;
  rs.group.reportNumber.clear();
  std::vector<std::pair<bool, Failure>> after;
  after.swap(rs.group.after);
  for (const auto& failure : after) {
    const bool letter = failure.first;
    Enter(rs, letter ? Trap::kHackWarning
                     : rs.settings.storedMessages() ? Trap::kNetmailLog : Trap::kOutboundLog);
    Protected(rs, [&] { throw failure.second; });
  }
  return written;
}

// The end of the messages: the open group is written first, and a group
// handed back is planned again (true: the run goes back to it).
bool GoesBackAtTheEnd(RunState& rs, bool& written) {
  written = CommitOpenGroup(rs, true);
  if (!rs.group.replan) return false;
  rs.group.replan = false;
  return true;
}

// Serials the plan reserved that no written group needed (the messages
// that took them were refused, or the run stopped before their group):
// stored all the same, so that what the next run starts from is the end of
// every block this run took, wherever its groups ended.
bool StoreOwedSerials(RunState& rs) {
  return !ReservationOwed(rs.serials) || rs.mood.storeSerials(rs, false);
}

// `written`: the last group was written.
int NormalEnd(RunState& rs, bool written) {
  // Mail left for PELIDOR.CFG outranks a refused message: both were
  // reported, but only the configuration's mail is still waiting, and only
  // the sysop can send it.
  int exitCode = rs.configWaitingCount > 0 ? 3 : rs.notExportedCount > 0 || rs.imports.settledAside ? 2 : 0;
  // A message that waits for its destination to be fixed needs the
  // sysop's look; one that waits for a busy flag only needs time.
  if (rs.destinationWaitingCount > 0) exitCode = 1;
  if (!written) exitCode = 1;
  if (!StoreOwedSerials(rs)) exitCode = 1;
  if (!LetGoOfNodes(rs)) exitCode = 1;
  rs.mood.endRecord(rs);
  if (rs.exportCount == 0) ShowNoNewMail(rs.held.screen);
  Enter(rs, Trap::kEndLine);
  if (Protected(rs, [&] { WriteEndLine(rs.held.log); }) != C::kGoOn) {
    // Nothing is left to continue with; the batch file sees it.
    exitCode = 1;
  }
  CloseEverything(rs);
  ShowEndScreen(rs.held.screen);
  return exitCode;
}

int AbortEnd(RunState& rs) {
  // What the run has written out so far still goes out whole.
  CommitOpenGroup(rs);
  // The run stops anyway, and no output holds these serials: a failure
  // here adds nothing to the report already made.
  if (ReservationOwed(rs.serials)) rs.mood.storeSerials(rs, true);
  LetGoOfNodes(rs);
  rs.mood.endRecord(rs);
  SoundAbortBell(rs.held.screen);
  if (RunLogOpen(rs.held.log)) {
    try {
      WriteEndLine(rs.held.log);
    } catch (const Failure&) {
      // Already stopping; the screen shows what went wrong before.
    }
  }
  CloseEverything(rs);
  ShowEndScreen(rs.held.screen);
  return 1;
}

// A log line of the sweep at start-up in the words of the check, which
// removes nothing: what a run would do.
std::string LeftoverWarning(const std::string& line) {
  static const std::string kRemoved = "* Pelidor removed ";
  static const std::string kFound = "* Pelidor found ";
  static const std::string kLeftAlone = "; left alone";
  if (line.rfind(kRemoved, 0) == 0) return "a run would remove " + line.substr(kRemoved.size());
  if (line.rfind(kFound, 0) == 0) {
    std::string words = "a run would find " + line.substr(kFound.size());
    size_t at = words.find(kLeftAlone);
    if (at != std::string::npos) words.replace(at, kLeftAlone.size(), "; it would leave it alone");
    return words;
  }
  return line.rfind("* Pelidor ", 0) == 0 ? line.substr(10) : line;
}

void ShowMultitaskingWarning(Screen& screen) {
  Locate(screen, 3, 1);
  SetColours(screen, kBrightWhite, kRed);
  WriteLine(screen, kMultitaskingWarning);
  SetColours(screen, kBrightWhite, kBlack);
  PresentScreen(screen);
}

// What became of a message, in words: one line in the log; on the screen
// piece by piece, so that a piece that does not fit starts on the next row.
void Trace(RunState& rs, const std::string& verb, const std::string& after,
           const std::string& why) {
  const std::string head = "Pelidor " + verb + " " + MessageNamed(rs) + after;
  WritePieces(rs.held.screen, {head, ": ", why});
  PresentScreen(rs.held.screen);
  WriteLogLine(rs.held.log, "* " + head + ": " + why);
}

// The hack warning on the screen and in the log; the letter to the system
// operator is owed: noted in the group's record, posted once the group's
// outputs are on disk, noted as posted, and only then is the message
// marked.
void HackWarningStep(RunState& rs) {
  rs.hackLetterRows.clear();
  if (!DrawHackWarning(rs.scan.header, rs.held.screen)) return;
  WriteLogLine(rs.held.log, HackWarningLine(rs.scan.header), LogStamp::kLong);
  SoundHackWarning(rs.held.screen);
  if (!rs.settings.letters) return;
  rs.hackLetterRows = HackWarningRows({rs.scan.header, rs.text.firstLine, rs.msg.body});
}

// The destination after "TO:", and the origin chosen by its zone.
void DestinationStep(RunState& rs) {
  rs.text.firstLine = DestinationText(rs.text.firstLine);
  AssignText(rs.msg.destinationText, rs.text.firstLine);
  double zone = 0;
  Explained([&] { zone = ZoneValue(rs.msg.destinationText); },
            [&](const Failure&) { return "the TO: line " + AddressFaultWords(rs.msg.destinationText); });
  // The origin is still ADDRESS here: its zone was read at the start.
  if (zone != rs.mainZone) {
    Enter(rs, Trap::kAkaMatching);
    ConfigExplained(
        [&] {
          AssignText(rs.msg.originText,
                     ChooseOrigin(rs.msg.destinationText, rs.settings.mainAddress, rs.settings.akas));
        },
        [&](const Failure&) { return AkaFaultWords(rs); });
  }
}

// The failure letter to the sender of a message that cannot go out, when
// letters are enabled; the log says whether it went.
void FailureLetterStep(RunState& rs) {
  if (!rs.settings.letters) return;
  const HeaderRecord& h = rs.scan.header;
  if (IsPelidor(h.FromName)) return;
  // The messages before this one go out before the letter is posted; the
  // letter is noted in the record first, and the message marked after it.
  CarryOut(rs, PlanGroupCommit(rs));
  CarryOut(rs, PlanLetterInPlace(rs, h.FromName, FailureLetterRows({h, rs.text.firstLine, rs.msg.body})));
}

// How the pass ends after a step that did not run through.
PassEnd Ended(RunState& rs, C c) {
  c = LetterAfterTrap(rs, c);
  if (c == C::kSkipMessage) return PassEnd::kNotExported;
  if (c == C::kLeaveMessage) return PassEnd::kWaitsForConfig;
  return PassEnd::kAbort;
}

// Writes the message as a stored message; the export line follows under
// its own trap, since by then the message has gone out.
PassEnd StoredMessagePhase(RunState& rs) {
  std::string fileName;
  std::string dir;
  C c = Protected(rs, [&] {
    Enter(rs, Trap::kAllCaps);
    Explained([&] { CapitaliseStep(rs.msg, rs.scan.header, rs.settings.sysopName); },
              [&](const Failure&) { return "the names of " + MessageNamed(rs) + " cannot be written"; });
    Enter(rs, Trap::kNetmailArea);
    WriterHold& hold = rs.held.writer;
    StoredDraft draft = BeginStoredMessage(rs.settings, rs.msg, hold);
    // The check meets, in the run's words, what a run meets when it makes
    // the file: the message is staged as a run stages it, but never written.
    dir = draft.dir;
    rs.mood.meetStoredDirectory(dir);
    // The writer's lines show again for every number tried.
    for (;;) {
      int number = NextStoredNumber(hold, draft);
      if (!draft.note.empty()) {
        WriteLogLine(rs.held.log, draft.note);
        draft.note.clear();
      }
      fileName = StoredName(number);
      ShowStoredWriterLines(rs.held.screen, fileName, rs.msg.destinationText, rs.msg.fromName,
                            rs.msg.toName);
      StagedPlace place;
      if (PublishStoredMessage(hold, draft, number, &place)) {
        StageExport(rs, std::move(place));
        break;
      }
    }
  });
  if (c != C::kGoOn) return Ended(rs, c);
  rs.mood.report(rs, [&] { rs.verdict.where = "the Netmail area " + ShownPath(dir) + " as " + fileName; });
  Enter(rs, Trap::kNetmailLog);
  Protected(rs, [&] {
    WriteStoredExportLine(rs, fileName);
  });
  return PassEnd::kExported;
}

PassEnd PacketPhase(RunState& rs) {
  PacketTarget target;
  C c = Protected(rs, [&] {
    Enter(rs, Trap::kAllCaps);
    Explained([&] { CapitaliseStep(rs.msg, rs.scan.header, rs.settings.sysopName); },
              [&](const Failure&) { return "the names of " + MessageNamed(rs) + " cannot be written"; });
    Enter(rs, Trap::kOutboundArea);
    std::vector<std::string> said;
    try {
      target = TakePacket(rs.settings, rs.ownZone, rs.msg, rs.held.writer, WriterStep(rs), rs.told, said);
    } catch (...) {
      WriteLogLines(rs.held.log, said);
      throw;
    }
    WriteLogLines(rs.held.log, said);
    if (target.result == PacketResult::kBusy || target.result == PacketResult::kWait) return;
    // A routed message goes into the packet of the node it goes via: the
    // screen names both, as the log line does.
    std::string routedTo;
    if (rs.msg.routed) routedTo = RTrimBlanks(rs.msg.destinationText) + " via " + rs.msg.viaText;
    const std::string& forWhom = rs.msg.routed ? routedTo : rs.msg.destinationText;
    ShowWriterLines(rs.held.screen,
                    target.result == PacketResult::kAppend ? "Appending Netmail Packet"
                                                           : "Creating FTSC-0001 Netmail Packet",
                    forWhom, rs.msg.fromName, rs.msg.toName);
    StagedPlace place;
    WriteToPacket(rs.msg, rs.held.writer, target, &place);
    StageExport(rs, std::move(place));
  });
  if (c != C::kGoOn) return Ended(rs, c);
  // Under BUSY WAIT the message stays unmarked for the next run: no output,
  // no entry in the group, so the next run exports it as any other.
  if (target.result == PacketResult::kWait) {
    rs.verdict.kind = PassVerdict::kWaits;
    rs.verdict.why = target.why;
    rs.verdict.destinationProblem = target.destinationProblem;
    if (target.destinationProblem) ++rs.destinationWaitingCount;
    return PassEnd::kWaitsForNode;
  }
  // The mailer holds the node, or what lies at its packet's name or on the
  // way to it cannot be used: the message goes to the netmail directory.
  if (target.result == PacketResult::kBusy) {
    PassEnd end = StoredMessagePhase(rs);
    if (end == PassEnd::kExported) {
      rs.verdict.kind = PassVerdict::kDiverted;
      rs.verdict.why = target.why;
    }
    return end;
  }
  rs.mood.report(rs, [&] {
    rs.verdict.where = std::string(target.result == PacketResult::kAppend ? "appended to packet " : "a new packet ") +
                       ShownPath(PacketPath(target));
    if (target.result != PacketResult::kAppend || !target.walked) return;
    // A run never changes an existing packet's header: the node sees the
    // password it holds, whatever the configuration says now.
    const FidoAddress to = PacketEndsOf(rs.msg).destination;
    std::string note = PacketPasswordNote(ReadFileStart(PacketPath(target), kPacketHeaderSize),
                                          PasswordFor(rs.settings.links, to));
    if (!note.empty()) rs.warnings.push_back("packet " + ShownPath(PacketPath(target)) + ": " + note);
  });
  Enter(rs, Trap::kOutboundLog);
  Protected(rs, [&] {
    WritePacketExportLine(rs);
  });
  return PassEnd::kExported;
}

// A message the board seems to be still writing: left for the next run,
// which takes it once the board has finished. Remembered with the time it
// was first seen so; ten minutes on, it is taken as damaged.
constexpr uint32_t kWaitingLimitSeconds = 600;

PassEnd StillBeingWritten(RunState& rs) {
  const std::string why = rs.text.unfinished;
  ClockTexts now = ReadClock();
  const uint32_t seconds = LocalSeconds(now.date, now.time);
  WaitingMessage seen;
  seen.present = true;
  seen.record = static_cast<int16_t>(rs.scan.foundHeaderRecord);
  seen.digest = HeaderDigest(EncodeHeader(rs.scan.header));
  seen.since = seconds;
  const WaitingMessage& w = rs.waiting;
  if (w.present && w.record == seen.record && w.digest == seen.digest) {
    const long long waited = static_cast<long long>(seconds) - static_cast<long long>(w.since);
    if (waited >= kWaitingLimitSeconds) {
      rs.waiting = WaitingMessage{};
      C c = Protected(rs, [&] {
        RaiseFault(kBadRecordNumber, MessageNamed(rs) + " has looked unfinished for " +
                                         std::to_string(waited / 60) + " minutes (" + why +
                                         "); it is taken as damaged");
      });
      return Ended(rs, c);
    }
  } else {
    rs.waiting = seen;
    if (!rs.mood.storeSerials(rs, false)) return PassEnd::kAbort;
  }
  rs.verdict.kind = PassVerdict::kLeft;
  rs.verdict.why = why + "; the board seems to be still writing it";
  Protected(rs, [&] {
    Trace(rs, "left", " for the next run", rs.verdict.why);
  });
  return PassEnd::kLeft;
}

// The pass's start: the next unsent message found and its words noted
// for the check. Returns how the pass ends when it ends here: no message
// left, or the search failed.
std::optional<PassEnd> FindStep(RunState& rs) {
  Outgoing& m = rs.msg;
  bool found = false;
  rs.verdict = PassVerdict{};
  rs.hackLetterRows.clear();
  rs.serials.carried = false;
  rs.markedEarly = false;
  m.serial = rs.serials.next;
  Enter(rs, Trap::kMessageHeader);
  C c = Protected(rs, [&] {
    m.kludgeLines.clear();
    AssignText(m.originText, rs.settings.mainAddress);
    Explained([&] { found = SearchStep(rs.held.messageBase, rs.scan); },
              [&](const Failure& f) { return HeaderFaultWords(rs.scan, f.code); });
  });
  if (c != C::kGoOn) {
    rs.verdict.kind = PassVerdict::kStops;
    rs.verdict.record = static_cast<int16_t>(rs.scan.currentRecord);
    rs.verdict.why = rs.lastFailure.what;
    return PassEnd::kAbort;
  }
  if (!found) return PassEnd::kNoNewMail;
  const HeaderRecord& h = rs.scan.header;
  rs.verdict.record = static_cast<int16_t>(rs.scan.foundHeaderRecord);
  // Words only the check's report shows: a real run makes none of them.
  rs.mood.report(rs, [&] {
    rs.verdict.number = TrimBlanks(h.MsgNumber);
    rs.verdict.from = TrimBlanks(h.FromName);
    rs.verdict.to = TrimBlanks(h.ToName);
  });
  return std::nullopt;
}

// The message's text read into the message, and the hack warning when it
// holds control bytes. Returns how the pass ends when it ends here.
std::optional<PassEnd> TextStep(RunState& rs) {
  Enter(rs, Trap::kTextExtract);
  C c = Protected(rs, [&] {
    Explained([&] { ExtractTextInto(rs.held.messageBase, rs.scan, rs.text); },
              [&](const Failure& f) { return TextFaultWords(rs.scan, f.code); });
    // The text goes to the message; the message's last text, cleared, is
    // the room the next one is read into.
    rs.msg.body.swap(rs.text.body);
  });
  if (c != C::kGoOn) return Ended(rs, c);
  if (rs.text.incomplete) return StillBeingWritten(rs);
  if (rs.text.controlA > 0) {
    Enter(rs, Trap::kHackWarning);
    Protected(rs, [&] { HackWarningStep(rs); });
    Enter(rs, Trap::kBarfing);
  }
  return std::nullopt;
}

// A message whose first line holds no destination: a letter of Pelidor's
// own or mail the import posted is marked quietly; any other is refused,
// and its sender gets the failure letter.
PassEnd UnaddressedEnd(RunState& rs) {
  const HeaderRecord& h = rs.scan.header;
  if (IsPelidor(h.FromName)) return PassEnd::kOwnLetter;
  // Mail the import posted, unmarked since: marked as quietly as a
  // letter of Pelidor's own, with no failure letter to its sender.
  if (IsImportedFirstLine(rs.text.firstLine)) {
    rs.verdict.why = "a message the board received from FidoNet";
    return PassEnd::kOwnLetter;
  }
  // No report stands for it: one line says which message and why.
  // A long first line is cut; "..." after the quote says so.
  const std::string& first = rs.text.firstLine;
  rs.verdict.why = "its first line " + Quoted(first.substr(0, 40)) +
                   (first.size() > 40 ? "..." : "") + " does not begin with TO:";
  Enter(rs, Trap::kBarfing);
  C c = Protected(rs, [&] {
    Trace(rs, "did not export", "", rs.verdict.why);
  });
  if (c == C::kAbortEnd) return PassEnd::kAbort;
  c = Protected(rs, [&] { FailureLetterStep(rs); });
  if (c == C::kAbortEnd) return PassEnd::kAbort;
  return PassEnd::kNotExported;
}

// The destination line, under the trap in force (text extraction's, or
// the one after a hack warning). Returns how the pass ends when it ends
// here.
std::optional<PassEnd> DestinationLineStep(RunState& rs) {
  bool addressed = true;
  C c = Protected(rs, [&] {
    Explained([&] { EndText(rs.msg.body); },
              [&](const Failure& f) { return TextFaultWords(rs.scan, f.code); });
    addressed = HasDestinationLine(rs.text.firstLine);
    if (addressed) DestinationStep(rs);
  });
  if (c != C::kGoOn) return Ended(rs, c);
  if (!addressed) return UnaddressedEnd(rs);
  return std::nullopt;
}

// The message's steps from its addresses to its kludge lines, each under
// its own trap. `config`: whatever fails in the step is a fault of
// PELIDOR.CFG, since every value it reads comes from there.
struct MessageStep {
  Trap trap;
  void (*run)(RunState&);
  std::string (*words)(const RunState&, const Failure&);
  bool config;
};
const MessageStep kMessageSteps[] = {
    {Trap::kOriginHex,
     [](RunState& s) {
       // One of the board's own addresses, read with the settings.
       if (const FidoAddress* read = OwnReading(s.ownAddresses, s.msg.originText)) {
         s.msg.working = *read;
       } else {
         ParseAddress(s.msg.originText, s.msg.working);
       }
       s.msg.origin = s.msg.working;
     },
     [](const RunState& s, const Failure&) {
       const std::string key = OriginKey(s.settings, s.msg.originText);
       return key + ": " + AddressFaultWords(s.msg.originText) + FixWords(key);
     },
     true},
    {Trap::kDestinationHex,
     [](RunState& s) {
       ParseAddress(s.msg.destinationText, s.msg.working);
       s.msg.destination = s.msg.working;
     },
     [](const RunState& s, const Failure&) {
       return "the TO: line: " + AddressFaultWords(s.msg.destinationText);
     },
     false},
    {Trap::kAttributes, [](RunState& s) { AttributeStep(s.msg, s.scan.header); },
     [](const RunState& s, const Failure&) {
       return "the status of " + MessageNamed(s) + " cannot be read";
     },
     false},
    {Trap::kTimeDate, [](RunState& s) { DateFieldsStep(s.msg, s.scan.header); },
     [](const RunState& s, const Failure&) {
       return "the date " + Quoted(s.scan.header.MsgDate) + " and time " +
              Quoted(s.scan.header.MsgTime) + " of " + MessageNamed(s) + " cannot be read";
     },
     false},
    {Trap::kTruncate, [](RunState& s) { PointTruncationStep(s.msg); },
     [](const RunState& s, const Failure&) {
       return "the addresses " + Quoted(s.msg.originText) + " and " + Quoted(s.msg.destinationText) +
              " cannot be cut to their nodes";
     },
     false},
    // Whose packet carries the message: the board's address in the via
    // node's zone is chosen as in the AKA matching, and fails as it does.
    {Trap::kAkaMatching, [](RunState& s) { RouteStep(s.msg, s.settings, s.ownAddresses); },
     [](const RunState& s, const Failure&) { return RouteFaultWords(s); }, true},
    {Trap::kSerialReserve,
     [](RunState& s) {
       // A message a stopped run recorded keeps its serial.
       if (CarriedSerial(s)) return;
       // The blocks the group takes are written once, before its record
       // (PlanGroupCommit): on disk before any output that holds one.
       PlanSerial(s.serials);
     },
     [](const RunState&, const Failure&) { return std::string("the MSGID serial cannot be kept"); },
     false},
    {Trap::kKludge,
     [](RunState& s) {
       s.msg.intl = s.settings.intl;
       s.msg.chrs = s.settings.links.chrs;
       // Only a CHRS line asks whether the message holds a high byte.
       s.msg.highBytes = !s.msg.chrs.empty() && HoldsHighBytes(s.msg, s.scan.header, s.settings.sysopName);
       s.msg.tzutc = s.settings.links.tzutc;
       KludgeStep(s.msg);
     },
     [](const RunState& s, const Failure& f) {
       return f.code == kOutOfStringSpace
                  ? "the text of " + MessageNamed(s) + " with its kludge lines is longer than 32767 bytes"
                  : "the kludge lines of " + MessageNamed(s) + " cannot be built";
     },
     false},
};

// The message steps in order. Returns how the pass ends when one fails.
std::optional<PassEnd> MessageSteps(RunState& rs) {
  for (const MessageStep& step : kMessageSteps) {
    Enter(rs, step.trap);
    C c = Protected(rs, [&] {
      auto words = [&](const Failure& f) { return step.words(rs, f); };
      if (step.config) {
        ConfigExplained([&] { step.run(rs); }, words);
      } else {
        Explained([&] { step.run(rs); }, words);
      }
    });
    if (c != C::kGoOn) return Ended(rs, c);
  }
  return std::nullopt;
}

// One message, phase by phase. Each phase installs its trap and runs
// protected; a failure ends the pass where the trap's row says.
PassEnd RunPass(RunState& rs) {
  if (const std::optional<PassEnd> end = FindStep(rs)) return *end;
  if (const std::optional<PassEnd> end = TextStep(rs)) return *end;
  if (const std::optional<PassEnd> end = DestinationLineStep(rs)) return *end;
  if (const std::optional<PassEnd> end = MessageSteps(rs)) return *end;
  rs.mood.report(rs, [&] {
    rs.verdict.links = LinkEffect(rs.msg, rs.scan.header, rs.settings, rs.ownAddresses, !rs.settings.storedMessages());
  });

  return rs.settings.storedMessages() ? StoredMessagePhase(rs) : PacketPhase(rs);
}

// Past the message in hand, to the next one.
void MoveOn(RunState& rs) {
  rs.scan.currentRecord = rs.scan.nextHeaderRecord;
  rs.msg.body.clear();
  StepSerial(rs.serials);
  rs.scan.searchFloor = static_cast<int16_t>(rs.scan.foundHeaderRecord + 1);
}

// The marking step. An exported message, or one that owes a letter, is
// marked with its group, once the group's outputs and lines are on disk; a
// refused one is marked with the open group when its lines are held with
// the group's, otherwise now, once its lines are on disk. A failure is
// tried once more, then the run stops.
bool MarkingStep(RunState& rs, PassEnd end) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    Enter(rs, Trap::kMarking);
    C c = Protected(rs, [&] {
      if (end == PassEnd::kExported || !rs.hackLetterRows.empty()) {
        StageMark(rs);
      } else if (!rs.markedEarly) {
        rs.mood.markNotSent(rs);
      }
    });
    if (c == C::kGoOn) {
      MoveOn(rs);
      return true;
    }
  }
  return false;
}

// Closes the group when it is full, or when its last message owes the
// hack warning's letter (posted as the group is written).
bool GroupStep(RunState& rs) {
  if (!rs.hackLetterRows.empty()) {
    JournalLetter letter;
    letter.record = rs.scan.foundHeaderRecord;
    letter.to = rs.settings.sysopName;
    letter.number = rs.scan.header.MsgNumber;
    letter.rows.swap(rs.hackLetterRows);
    rs.group.letters.push_back(letter);
    return CommitOpenGroup(rs, true);
  }
  // The cheap bound first: the walk over the held nodes and the stored
  // messages is made only when the group may be full.
  const size_t messages = rs.group.entries.size();
  if (!GroupIsFull(LoadBoundOfGroup(rs.held.writer, messages, rs.group.stagedLength), rs.groupLimits)) return true;
  if (!GroupIsFull(LoadOfGroup(rs.held.writer, messages), rs.groupLimits)) return true;
  return CommitOpenGroup(rs, true);
}

// What the pass came to, for the check and for the run's own record.
void NoteVerdict(RunState& rs, PassEnd end) {
  PassVerdict& v = rs.verdict;
  switch (end) {
    case PassEnd::kNoNewMail:
      return;
    case PassEnd::kExported:
      if (v.kind != PassVerdict::kDiverted) v.kind = PassVerdict::kExported;
      break;
    case PassEnd::kNotExported:
      v.kind = PassVerdict::kRefused;
      if (v.why.empty()) v.why = rs.lastFailure.what;
      break;
    case PassEnd::kOwnLetter:
      v.kind = PassVerdict::kOwnLetter;
      break;
    case PassEnd::kLeft:
      v.kind = PassVerdict::kLeft;
      break;
    case PassEnd::kWaitsForConfig:
      v.kind = PassVerdict::kWaitsForConfig;
      v.why = rs.lastFailure.what;
      break;
    case PassEnd::kWaitsForNode:
      v.kind = PassVerdict::kWaits;
      break;
    case PassEnd::kAbort:
      v.kind = PassVerdict::kStops;
      v.why = rs.lastFailure.what;
      break;
  }
  // Only the check reads them; a real run keeps none.
  rs.mood.report(rs, [&] { rs.verdicts.push_back(v); });
}

}  // namespace

Continuation LetterAfterTrap(RunState& rs, Continuation c) {
  if (c != C::kSkipMessage || !TrapRowOf(rs.trap).letter) return c;
  Enter(rs, Trap::kBarfing);
  // The letter is the message's only output: when the disk fails while it
  // is written, the message stays for the next run.
  return Protected(rs, [&] { FailureLetterStep(rs); }) == C::kAbortEnd ? C::kAbortEnd : c;
}

int EndBesideExport(RunState& rs, int code) {
  // Mail for another system that settling a stopped import kept.
  if (code == 0 && rs.imports.settledAside) code = 2;
  if (RunLogOpen(rs.held.log)) {
    try {
      WriteEndLine(rs.held.log);
    } catch (const Failure&) {
      // Already said on the screen by the report; the exit code says it too.
      code = 1;
    }
  }
  CloseRunLog(rs.held.log);
  CloseRecordFile(rs.held.messageBase);
  PresentScreenNow(rs.held.screen);
  return code;
}

namespace {

// A run's ways (see run/mood.h).

StepResult DoWriterStep(RunState& rs, const Probe& p, std::vector<std::string>& lines, std::string& why) {
  return DoFlagWithGroup(rs.held.writer, p, lines, why);
}

void ApplyCommit(RunState& rs, const Commit& commit) {
  if (commit.direction == Commit::kImport) {
    Apply(commit, ImportSeam(rs));
  } else if (commit.settling) {
    Apply(commit, SettlingSeam(rs));
  } else {
    ApplyGroupCommit(rs, commit);
  }
}

bool OpenLogFile(RunState& rs, bool createWhenMissing) { return OpenRunLog(rs.held.log, createWhenMissing); }

bool OpenMessageFileToWrite(RunState& rs) {
  return CheckpointStep(rs.held.messageBase, rs.settings.messageBasePath, rs.scan, false);
}

bool LockMessageFile(RunState& rs) {
  return LockWithin(rs.held.messageBase.handle, kLockWaitSeconds, rs.held.messageBase.path);
}

void MakeStoredHere(const std::string&) {}

bool WriteSerials(RunState& rs, bool quietly) {
  if (quietly) {
    try {
      WriteSerialState(kSerialStateName, rs.serials.reservedUpTo, rs.waiting);
    } catch (const Failure&) {
    }
    return true;
  }
  Enter(rs, Trap::kSerialReserve);
  return Protected(rs, [&] {
           WriteSerialState(kSerialStateName, rs.serials.reservedUpTo, rs.waiting);
           rs.serials.onDisk = rs.serials.reservedUpTo;
         }) == C::kGoOn;
}

void RemoveRecordLeftoverOfRun(RunState&) { RemoveRecordLeftover(); }

void RemoveLeftoverLetterOfRun(RunState& rs) {
  std::string letter = RemoveLeftoverLetter();
  if (!letter.empty()) {
    WriteLogLine(rs.held.log, "* Pelidor removed " + letter + ", left behind by a run that stopped");
  }
}

// Words before marks: a refused message's lines held with the open
// group's are written with them, and the message marked with the group;
// otherwise its lines are put on the disk before its mark.
void MarkNotSent(RunState& rs) {
  if (rs.held.log.holding) {
    StageMark(rs);
  } else {
    SyncLogBeforeMarks(rs);
    MarkMessageSent(rs.held.messageBase, rs.scan);
  }
}

void KeepNoReport(RunState&, const std::function<void()>&) {}

void ShowImportEnd(RunState& rs) { ShowEndScreen(rs.held.screen); }

// The check's ways.

StepResult TellWriterStep(RunState& rs, const Probe& p, std::vector<std::string>& lines, std::string& why) {
  return TellProbe(rs.told, p, lines, why);
}

void TellCommit(RunState& rs, const Commit& commit) {
  Tell(commit, commit.direction == Commit::kImport ? ImportCheckSeam(rs) : CheckSeam(rs), rs.told);
}

// The check keeps the log's lines in memory, once it has met what opening
// the file would meet.
bool KeepLogInMemoryOfCheck(RunState& rs, bool createWhenMissing) {
  ResolvedPath r = ResolvePath("PELIDOR.LOG");
  if (!r.exists && !createWhenMissing) return false;
  if (r.exists ? !MayWrite(r.path) : !MayCreateIn("")) RaiseOsError(EACCES, "open", r.path);
  KeepLogInMemory(rs.held.log);
  return true;
}

// The check opens the message file for reading only; where a run could
// not open it for writing, it stops as the run would.
bool OpenMessageFileToRead(RunState& rs) {
  if (!rs.settings.messageBasePath.empty()) {
    ResolvedPath base = ResolvePath(rs.settings.messageBasePath);
    if (base.exists && !base.isDirectory && !MayWrite(base.path)) {
      RaiseOsError(EACCES, "open", base.path);
    }
  }
  return CheckpointStep(rs.held.messageBase, rs.settings.messageBasePath, rs.scan, true);
}

// The check waits as long as a run would, but takes nothing.
bool WaitForMessageFile(RunState& rs) { return FreeWithin(rs.held.messageBase.handle, kLockWaitSeconds); }

void MeetStoredDirectory(const std::string& dir) {
  if (!MayCreateIn(dir)) RaiseOsError(EACCES, "create a file in", dir);
}

bool KeepSerials(RunState&, bool) { return true; }

void LeaveRecord(RunState&) {}

void MarkNothing(RunState&) {}

void KeepReport(RunState&, const std::function<void()>& words) { words(); }

void NoImportEnd(RunState&) {}

}  // namespace

Mood RunMood() {
  return Mood{DoWriterStep,    ApplyCommit, OpenLogFile, OpenMessageFileToWrite,    LockMessageFile,
              MakeStoredHere,  WriteSerials, EndRecord,  RemoveRecordLeftoverOfRun, RemoveLeftoverLetterOfRun,
              MarkNotSent,     KeepNoReport, ShowImportEnd};
}

Mood CheckMood() {
  return Mood{TellWriterStep,      TellCommit, KeepLogInMemoryOfCheck, OpenMessageFileToRead, WaitForMessageFile,
              MeetStoredDirectory, KeepSerials, LeaveRecord,           LeaveRecord,           LeaveRecord,
              MarkNothing,         KeepReport,  NoImportEnd};
}

void CarryOut(RunState& rs, const Commit& commit) { rs.mood.carryOut(rs, commit); }

int RunImportCheck(RunState& rs) {
  rs.mood = CheckMood();
  const int code = RunImport(rs);
  ShowImportLine(rs, ImportVerdict(code, rs.imports.wentThrough));
  PresentScreenNow(rs.held.screen);
  return code;
}

void ReadBoardConfig(RunState& rs) {
  // Run where there is no PELIDOR.CFG, the run makes no log there either
  // (one that is there gets its lines).
  const bool boardHere = ResolvePath("PELIDOR.CFG").exists;
  if (rs.mood.openLog(rs, boardHere)) WriteBeginLine(rs.held.log);
  ConfigFile cfg;
  try {
    cfg = ReadConfigFile();
  } catch (Failure& f) {
    if (!boardHere) {
      f.what = "cannot open PELIDOR.CFG in " + ShownPath(CurrentDirectory()) +
               ": file not found; run pelidor in the board directory";
    }
    throw;
  }
  rs.settings = ReadRunSettings(cfg);
  rs.settings.links = ReadLinkSettings(rs.settings);
  rs.ownAddresses = ReadOwnAddresses(rs.settings);
}

void TakeMessageFile(RunState& rs) {
  // Opened to write, or (the check) to read once what opening it to write
  // would meet is met.
  if (rs.mood.openMessageFile(rs)) {
    ShowMultitaskingWarning(rs.held.screen);
  }
  // One run at a time on a message file. What the screen shows stands
  // while this run waits for another.
  PresentScreenNow(rs.held.screen);
  // The check waits as long as a run would, but takes nothing: a run
  // started meanwhile is not held up by it.
  const bool taken = rs.mood.holdMessageFile(rs);
  if (!taken) {
    if (StopRequested()) Raise(kPathFileAccess, "stopped on request while waiting for the message file");
    rs.heldElsewhere = true;
    Raise(kPathFileAccess, "another run of Pelidor holds " + ShownPath(rs.held.messageBase.path));
  }
  // What a stopped run recorded is settled before anything else touches
  // the outbound.
  rs.mood.removeRecordLeftover(rs);
  // The record may be an import's: it is settled by the import's rules.
  if (SettleImportRecord(rs)) return;
  if (const std::optional<Commit> settling = PlanSettling(rs)) CarryOut(rs, *settling);
}

int RunPelidor(RunState& rs) {
  // Room for a packet and a flag of every node a large run meets.
  RaiseOpenFileLimit(4096);
  rs.groupLimits = GroupLimitsFor(OpenFileLimit(), GroupSizeFor(kGroupMessagesMax));
  ShowTitleScreen(rs.held.screen);
  Enter(rs, Trap::kConfig);
  C c = Protected(rs, [&] { ReadBoardConfig(rs); });
  if (c != C::kGoOn) return AbortEnd(rs);

  Enter(rs, Trap::kCheckpoint);
  c = Protected(rs, [&] {
    TakeMessageFile(rs);
    for (const std::string& line :
         RemoveLeftovers(rs.settings, rs.held.writer, WriterStep(rs))) {
      WriteLogLine(rs.held.log, line);
      // A flag left in the outbound deserves the sysop's look.
      rs.mood.report(rs, [&] { rs.warnings.push_back(LeftoverWarning(line)); });
    }
    rs.mood.removeLeftoverLetter(rs);
    Explained(
        [&] {
          rs.ownZone = NumberValue16(BeforeColon(rs.settings.mainAddress));
          rs.mainZone = ZoneValue(rs.settings.mainAddress);
        },
        [&](const Failure&) {
          if (rs.settings.mainAddress.empty()) return std::string("ADDRESS is not set in PELIDOR.CFG");
          return "ADDRESS " + AddressFaultWords(rs.settings.mainAddress);
        });
    ClockTexts now = ReadClock();
    SerialState stored = ReadSerialState(kSerialStateName);
    if (stored.status == SerialState::kDamaged) {
      WriteLogLine(rs.held.log, std::string("* Pelidor found ") + kSerialStateName +
                                    " damaged; the MSGID serial starts from the clock");
    }
    rs.waiting = stored.waiting;
    rs.msg.serial = StartSerial(SeedMsgidSerial(now.date, now.time), stored);
    rs.serials = StartBlock(rs.msg.serial);
  });
  // No message has been found: nothing to mark, the run stops.
  if (c != C::kGoOn) return AbortEnd(rs);

  for (;;) {
    if (StopRequested()) {
      // Between two messages: everything handled so far is complete.
      WriteLine(rs.held.screen,
                "Stopped on request; the remaining messages wait for the next run.");
      Protected(rs, [&] { WriteLogLine(rs.held.log, kStoppedLine); });
      return AbortEnd(rs);
    }
    PassEnd end = RunPass(rs);
    NoteVerdict(rs, end);
    bool written = true;
    if (end == PassEnd::kNoNewMail || end == PassEnd::kLeft) {
      if (GoesBackAtTheEnd(rs, written)) continue;
      return NormalEnd(rs, written);
    }
    if (end == PassEnd::kAbort) return AbortEnd(rs);
    if (end == PassEnd::kWaitsForConfig || end == PassEnd::kWaitsForNode) {
      if (end == PassEnd::kWaitsForConfig) ++rs.configWaitingCount;
      // A message left unmarked owes no letter either: the run that sends
      // it warns again.
      rs.hackLetterRows.clear();
      MoveOn(rs);
      if (rs.scan.currentRecord == rs.scan.endRecord) {
        if (GoesBackAtTheEnd(rs, written)) continue;
        return NormalEnd(rs, written);
      }
      continue;
    }
    if (end == PassEnd::kExported) ++rs.exportCount;
    if (end == PassEnd::kNotExported) ++rs.notExportedCount;
    if (!MarkingStep(rs, end)) {
      if (!rs.verdicts.empty()) {
        rs.verdicts.back().kind = PassVerdict::kStops;
        rs.verdicts.back().why = "it cannot be marked: " + rs.lastFailure.what;
      }
      return AbortEnd(rs);
    }
    if (!GroupStep(rs)) return AbortEnd(rs);
    if (rs.group.replan) {
      // The group was handed back: the scan stands at its first message.
      rs.group.replan = false;
      continue;
    }
    if (rs.scan.currentRecord == rs.scan.endRecord) {
      if (GoesBackAtTheEnd(rs, written)) continue;
      return NormalEnd(rs, written);
    }
  }
}

}  // namespace pel
