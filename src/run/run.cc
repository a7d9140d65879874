#include "run/run.h"

#include "address/fido_address.h"
#include "address/routing.h"
#include "config/config.h"
#include "console/status.h"
#include "netmail/serial_state.h"
#include "notices/notices.h"
#include "platform/flags.h"
#include "platform/clock.h"
#include "platform/signals.h"
#include "platform/terminal.h"
#include "run/traps.h"
#include "text/rules.h"

namespace pel {

namespace {

using C = Continuation;

const char kBeginLine[] = "Pelidor (1.01) Begin";
const char kEndLine[] = "Pelidor (1.01) End ";
const char kStoppedLine[] =
    "* Pelidor was stopped on request; the remaining messages wait for the next run";
constexpr int kLockWaitSeconds = 10;
const char kMultitaskingWarning[] =
    "WARNING:  No multitasking support coded...be careful!           ";

// How a pass over one message ended.
// kOwnLetter: a letter Pelidor posted through MSGFORM; it is marked like
// any message without "TO:", but it was never meant to go out.
enum class PassEnd { kNoNewMail, kExported, kNotExported, kOwnLetter, kAbort };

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

int NormalEnd(RunState& rs) {
  int exitCode = rs.notExportedCount > 0 ? 2 : 0;
  if (!LetGoOfNodes(rs)) exitCode = 1;
  if (rs.exportCount == 0) ShowNoNewMail(rs.held.screen);
  Enter(rs, Trap::kEndLine);
  if (Protected(rs, [&] { WriteLogLine(rs.held.log, ShortPrefix() + kEndLine); }) != C::kGoOn) {
    // Nothing is left to continue with; the batch file sees it.
    exitCode = 1;
  }
  CloseEverything(rs);
  ShowEndScreen(rs.held.screen);
  return exitCode;
}

int AbortEnd(RunState& rs) {
  LetGoOfNodes(rs);
  SoundAbortBell(rs.held.screen);
  if (RunLogOpen(rs.held.log)) {
    try {
      WriteLogLine(rs.held.log, ShortPrefix() + kEndLine);
    } catch (const Failure&) {
      // Already stopping; the screen shows what went wrong before.
    }
  }
  CloseEverything(rs);
  ShowEndScreen(rs.held.screen);
  return 1;
}

void ShowMultitaskingWarning(Screen& screen) {
  Locate(screen, 3, 1);
  SetColours(screen, kBrightWhite, kRed);
  WriteLine(screen, kMultitaskingWarning);
  SetColours(screen, kBrightWhite, kBlack);
  PresentScreen(screen);
}

// The hack warning, and the letter to the system operator when letters are
// enabled. Whatever fails here is reported; the message still goes out.
void HackWarningStep(RunState& rs) {
  if (!ShowHackWarning(rs.scan.header, rs.held.screen, rs.held.log)) return;
  if (!rs.settings.letters) return;
  const std::string& sysop = rs.settings.sysopName;
  std::string whyNot =
      PostLetter(HackWarningRows({rs.scan.header, rs.text.firstLine, rs.msg.body}), sysop,
                 rs.settings.messageBasePath, rs.held.letterFile, rs.held.screen);
  if (!whyNot.empty()) WriteLogLine(rs.held.log, LetterNotSentLine(sysop, whyNot));
}

// The destination after "TO:", and the origin chosen by its zone.
void DestinationStep(RunState& rs) {
  rs.text.firstLine = DestinationText(rs.text.firstLine);
  rs.msg.destinationText = rs.text.firstLine;
  if (ZoneValue(rs.msg.destinationText) != ZoneValue(rs.msg.originText)) {
    Enter(rs, Trap::kAkaMatching);
    rs.msg.originText =
        ChooseOrigin(rs.msg.destinationText, rs.settings.mainAddress, rs.settings.akas);
  }
}

// Writes the message as a stored message; the export line follows under
// its own trap, since by then the message has gone out.
PassEnd StoredMessagePhase(RunState& rs) {
  std::string fileName;
  C c = Protected(rs, [&] {
    Enter(rs, Trap::kAllCaps);
    CapitaliseStep(rs.msg, rs.scan.header, rs.settings.sysopName);
    Enter(rs, Trap::kNetmailArea);
    WriterHold& hold = rs.held.writer;
    StoredDraft draft = BeginStoredMessage(rs.settings, rs.msg, hold);
    // The writer's lines show again for every number tried.
    for (;;) {
      int number = NextStoredNumber(hold, draft);
      fileName = StoredName(number);
      ShowWriterLines(rs.held.screen, "Creating Netmail as " + fileName, rs.msg.destinationText,
                      rs.msg.fromName, rs.msg.toName);
      if (PublishStoredMessage(hold, number)) break;
    }
  });
  if (c == C::kSkipMessage) return PassEnd::kNotExported;
  if (c != C::kGoOn) return PassEnd::kAbort;
  Enter(rs, Trap::kNetmailLog);
  Protected(rs, [&] {
    WriteLogLine(rs.held.log, StoredExportLine(rs.msg, rs.scan.header.ToName, fileName));
  });
  return PassEnd::kExported;
}

PassEnd PacketPhase(RunState& rs) {
  PacketResult result = PacketResult::kBusy;
  C c = Protected(rs, [&] {
    Enter(rs, Trap::kAllCaps);
    CapitaliseStep(rs.msg, rs.scan.header, rs.settings.sysopName);
    Enter(rs, Trap::kOutboundArea);
    PacketTarget target =
        TakePacket(rs.settings, rs.ownZone, rs.msg, rs.held.writer, rs.held.log);
    result = target.result;
    if (result == PacketResult::kBusy) return;
    ShowWriterLines(rs.held.screen,
                    result == PacketResult::kAppend ? "Appending Netmail Packet"
                                                    : "Creating FTSC-0001 Netmail Packet",
                    rs.msg.destinationText, rs.msg.fromName, rs.msg.toName);
    WriteToPacket(rs.msg, rs.held.writer, target);
  });
  if (c == C::kSkipMessage) return PassEnd::kNotExported;
  if (c != C::kGoOn) return PassEnd::kAbort;
  // The mailer holds the node, or its packet is not sound: the message goes
  // to the netmail directory.
  if (result == PacketResult::kBusy) return StoredMessagePhase(rs);
  Enter(rs, Trap::kOutboundLog);
  Protected(rs, [&] {
    WriteLogLine(rs.held.log, PacketExportLine(rs.msg, rs.scan.header.ToName));
  });
  return PassEnd::kExported;
}

PassEnd Ended(C c) { return c == C::kSkipMessage ? PassEnd::kNotExported : PassEnd::kAbort; }

// One message, phase by phase. Each phase installs its trap and runs
// protected; a failure ends the pass where the trap's row says.
PassEnd RunPass(RunState& rs) {
  Outgoing& m = rs.msg;
  bool found = false;
  Enter(rs, Trap::kMessageHeader);
  C c = Protected(rs, [&] {
    m.kludgeLines.clear();
    m.originText = rs.settings.mainAddress;
    found = SearchStep(rs.held.messageBase, rs.scan);
  });
  if (c != C::kGoOn) return PassEnd::kAbort;
  if (!found) return PassEnd::kNoNewMail;

  Enter(rs, Trap::kTextExtract);
  c = Protected(rs, [&] {
    rs.text = ExtractText(rs.held.messageBase, rs.scan);
    m.body = rs.text.body;
  });
  if (c != C::kGoOn) return Ended(c);
  // The board is still writing it: the next run takes it.
  if (rs.text.incomplete) return PassEnd::kNoNewMail;
  if (rs.text.controlA > 0) {
    Enter(rs, Trap::kHackWarning);
    Protected(rs, [&] { HackWarningStep(rs); });
    Enter(rs, Trap::kBarfing);
  }

  // The destination line, under the trap in force (text extraction's, or
  // the one after a hack warning).
  bool addressed = true;
  c = Protected(rs, [&] {
    EndText(m.body);
    addressed = HasDestinationLine(rs.text.firstLine);
    if (addressed) DestinationStep(rs);
  });
  if (c != C::kGoOn) return Ended(c);
  if (!addressed) {
    Enter(rs, Trap::kBarfing);
    Protected(rs, [&] { FailureLetterStep(rs); });
    return IsPelidor(rs.scan.header.FromName) ? PassEnd::kOwnLetter : PassEnd::kNotExported;
  }

  struct Step {
    Trap trap;
    void (*run)(RunState&);
  };
  static const Step kSteps[] = {
      {Trap::kOriginHex,
       [](RunState& s) {
         ParseAddress(s.msg.originText, s.msg.working);
         s.msg.origin = s.msg.working;
       }},
      {Trap::kDestinationHex,
       [](RunState& s) {
         ParseAddress(s.msg.destinationText, s.msg.working);
         s.msg.destination = s.msg.working;
       }},
      {Trap::kAttributes, [](RunState& s) { AttributeStep(s.msg, s.scan.header); }},
      {Trap::kTimeDate, [](RunState& s) { DateFieldsStep(s.msg, s.scan.header); }},
      {Trap::kTruncate, [](RunState& s) { PointTruncationStep(s.msg); }},
      {Trap::kSerialReserve,
       [](RunState& s) {
         // A block of serials is on disk before any of them is used.
         SerialBlock block{s.msg.serial, s.serialReservedUpTo};
         if (NeedsReservation(block)) {
           uint32_t end = ReservationEnd(s.msg.serial);
           WriteSerialState(kSerialStateName, end);
           s.serialReservedUpTo = end;
         }
       }},
      {Trap::kKludge,
       [](RunState& s) {
         s.msg.intl = s.settings.intl;
         KludgeStep(s.msg);
       }},
  };
  for (const Step& step : kSteps) {
    Enter(rs, step.trap);
    c = Protected(rs, [&] { step.run(rs); });
    if (c != C::kGoOn) return Ended(c);
  }

  return rs.settings.storedMessages() ? StoredMessagePhase(rs) : PacketPhase(rs);
}

// The marking step; a failure in it is tried once more, then the run stops.
bool MarkingStep(RunState& rs) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    Enter(rs, Trap::kMarking);
    C c = Protected(rs, [&] { MarkMessageSent(rs.held.messageBase, rs.scan); });
    if (c == C::kGoOn) {
      rs.scan.currentRecord = rs.scan.nextHeaderRecord;
      rs.msg.body.clear();
      rs.msg.serial += 2;
      rs.scan.searchFloor = static_cast<int16_t>(rs.scan.foundHeaderRecord + 1);
      return true;
    }
  }
  return false;
}

}  // namespace

int RunPelidor(RunState& rs) {
  ShowTitleScreen(rs.held.screen);
  Enter(rs, Trap::kConfig);
  C c = Protected(rs, [&] {
    OpenRunLog(rs.held.log);
    WriteLogLine(rs.held.log, ShortPrefix() + kBeginLine);
    rs.settings = ReadSettings(ReadConfigFile());
  });
  if (c != C::kGoOn) return AbortEnd(rs);

  Enter(rs, Trap::kCheckpoint);
  c = Protected(rs, [&] {
    if (CheckpointStep(rs.held.messageBase, rs.settings.messageBasePath, rs.scan)) {
      ShowMultitaskingWarning(rs.held.screen);
    }
    // One run at a time on a message file. What the screen shows stands
    // while this run waits for another.
    PresentScreenNow(rs.held.screen);
    if (!LockWithin(rs.held.messageBase.fd, kLockWaitSeconds, rs.held.messageBase.path)) {
      if (StopRequested()) Raise(kPathFileAccess, "stopped on request while waiting for the message file");
      Raise(kPathFileAccess, "another run of Pelidor holds " + rs.held.messageBase.path);
    }
    for (const std::string& line : RemoveLeftovers(rs.settings)) WriteLogLine(rs.held.log, line);
    rs.ownZone = NumberValue16(BeforeColon(rs.settings.mainAddress));
    ClockTexts now = ReadClock();
    SerialState stored = ReadSerialState(kSerialStateName);
    if (stored.status == SerialState::kDamaged) {
      WriteLogLine(rs.held.log, std::string("* Pelidor found ") + kSerialStateName +
                                    " damaged; the MSGID serial starts from the clock");
    }
    rs.msg.serial = StartSerial(SeedMsgidSerial(now.date, now.time), stored);
    rs.serialReservedUpTo = rs.msg.serial;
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
    if (end == PassEnd::kNoNewMail) return NormalEnd(rs);
    if (end == PassEnd::kAbort) return AbortEnd(rs);
    if (end == PassEnd::kExported) ++rs.exportCount;
    if (end == PassEnd::kNotExported) ++rs.notExportedCount;
    if (!MarkingStep(rs)) return AbortEnd(rs);
    if (rs.scan.currentRecord == rs.scan.endRecord) return NormalEnd(rs);
  }
}

}  // namespace pel
