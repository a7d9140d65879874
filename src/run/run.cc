#include "run/run.h"

#include <cstddef>

#include "address/routing.h"
#include "config/config.h"
#include "console/status.h"
#include "msgbase/scan.h"
#include "netmail/assembly.h"
#include "netmail/writers.h"
#include "notices/notices.h"
#include "platform/clock.h"
#include "platform/signals.h"
#include "run/traps.h"
#include "text/rules.h"

namespace pel {

namespace {

enum class PassEnd { kNoNewMail, kMarking, kStop };

const char kBeginLine[] = "Pelidor (1.01) Begin";
const char kEndLine[] = "Pelidor (1.01) End ";

// Looks the nineteen keys up in their fixed order.
void ReadSettings(RunState& rs) {
  ConfigFile cfg = ReadConfigFile();
  auto text = [&](const char* key, std::string& into) {
    into = LookupConfigKey(cfg, key, static_cast<int>(std::char_traits<char>::length(key)));
  };
  auto number = [&](const char* key, int16_t& into) {
    std::string value;
    text(key, value);
    into = NumberValue16(value);
  };
  text("SYSOP", rs.SysopName);
  text("MSGBASE", rs.MessageBasePath);
  number("ELVISMODE", rs.NoticesMode);
  text("EXPLETIVE", rs.Expletive);
  number("KILLSENT", rs.KillSentFlag);
  text("NETMAIL", rs.NetmailDir);
  text("ADDRESS", rs.MainAddress);
  text("FLAVOR", rs.Flavor);
  text("OUTBOUND", rs.OutboundDir);
  static const char* const kAkaKeys[9] = {"AKA1", "AKA2", "AKA3", "AKA4", "AKA5",
                                          "AKA6", "AKA7", "AKA8", "AKA9"};
  for (size_t i = 0; i < 9; ++i) text(kAkaKeys[i], rs.AkaAddresses[i]);
  number("INTL", rs.IntlFlag);
}

void CloseEverything(RunState& rs) {
  AbandonOutput(rs.output);
  ReleaseBusyFlag(rs);
  CloseRunLog(rs.log);
  CloseRecordFile(rs.messageBase);
  CloseNumbers(rs.numbering);
  CloseOutboundListings(rs);
}

int NormalEnd(RunState& rs) {
  int exitCode = 0;
  if (rs.ExportCount == 0) ShowNoNewMail(rs.screen);
  try {
    WriteLogLine(rs.log, ShortPrefix() + kEndLine);
  } catch (const Failure& f) {
    // Nothing is left to continue with; say so and make the batch file see it.
    const TrapRow& row = TrapRowOf(rs.trap);
    ProblemReport(rs, ReportWord(rs, row), row.label, f.code);
    exitCode = 1;
  }
  CloseEverything(rs);
  ShowEndScreen(rs.screen);
  return exitCode;
}

int AbortEnd(RunState& rs) {
  SoundAbortBell(rs.screen);
  if (RunLogOpen(rs.log)) {
    try {
      WriteLogLine(rs.log, ShortPrefix() + kEndLine);
    } catch (const Failure&) {
      // Already stopping; the screen shows what went wrong before.
    }
  }
  CloseEverything(rs);
  ShowEndScreen(rs.screen);
  return 1;
}

void Phase(RunState& rs, const char* status, Trap trap) {
  ShowStatus(rs.screen, status);
  InstallTrap(rs, trap);
}

// Destination line and zone test, under the trap in force (text
// extraction's, or the hack warning's when it ran).
void DestinationStep(RunState& rs) {
  rs.FirstLine = DestinationText(rs.FirstLine);
  if (ZoneValue(rs.FirstLine) != ZoneValue(rs.OriginAddressText)) {
    Phase(rs, kStatusAka, Trap::kAkaMatching);
    rs.OriginAddressText = ChooseOrigin(rs.FirstLine, rs.MainAddress, rs.AkaAddresses);
  }
}

PassEnd RunPass(RunState& rs) {
  rs.headerFound = false;
  rs.markedThisPass = false;
  try {
    Phase(rs, kStatusSearch, Trap::kMessageHeader);
    rs.KludgeLines.clear();
    rs.OriginAddressText = rs.MainAddress;
    if (!SearchStep(rs)) return PassEnd::kNoNewMail;

    Phase(rs, kStatusExtract, Trap::kTextExtract);
    ExtractText(rs);
    if (!HasDestinationLine(rs.FirstLine)) {
      FailureLetter(rs);
      return PassEnd::kMarking;
    }
    DestinationStep(rs);

    Phase(rs, kStatusOriginHex, Trap::kOriginHex);
    ParseAddress(rs.OriginAddressText, rs.WorkingAddress);
    rs.OriginAddress = rs.WorkingAddress;

    Phase(rs, kStatusDestinationHex, Trap::kDestinationHex);
    ParseAddress(rs.FirstLine, rs.WorkingAddress);
    rs.DestinationAddress = rs.WorkingAddress;

    ShowStatus(rs.screen, kStatusAttributes);
    AttributeStep(rs);

    Phase(rs, kStatusTimeDate, Trap::kTimeDate);
    DateFieldsStep(rs);

    ShowStatus(rs.screen, kStatusTruncate);
    PointTruncationStep(rs);

    Phase(rs, kStatusKludge, Trap::kKludge);
    KludgeStep(rs);

    if (rs.Flavor == "MSG") {
      WriteStoredMessage(rs);
    } else {
      WritePacketMessage(rs);
    }
    ++rs.ExportCount;
  } catch (const Failure& f) {
    HandleTrap(rs, f);
    // With no message found in this pass there is nothing to mark, and the
    // search would only fail again at the same place.
    if (!rs.headerFound) return PassEnd::kStop;
  }
  return PassEnd::kMarking;
}

// The marking step; a failure in it is tried once more, then the run stops.
bool MarkingStep(RunState& rs) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      Phase(rs, kStatusMarking, Trap::kMarking);
      if (!rs.markedThisPass) {
        MarkMessageSent(rs);
        rs.markedThisPass = true;
      }
      rs.CurrentRecord = rs.NextHeaderRecord;
      rs.MessageBody.clear();
      rs.MsgidSerial += 2;
      rs.searchFloor = static_cast<int16_t>(rs.foundHeaderRecord + 1);
      return true;
    } catch (const Failure& f) {
      HandleTrap(rs, f);
    }
  }
  return false;
}

}  // namespace

int RunPelidor(RunState& rs) {
  ShowTitleScreen(rs.screen);
  ShowStatus(rs.screen, kStatusConfig);
  InstallTrap(rs, Trap::kConfig);
  try {
    OpenRunLog(rs.log);
    WriteLogLine(rs.log, ShortPrefix() + kBeginLine);
    ReadSettings(rs);
  } catch (const Failure& f) {
    HandleTrap(rs, f);
    return AbortEnd(rs);
  }

  Phase(rs, kStatusCheckpoint, Trap::kCheckpoint);
  try {
    CheckpointStep(rs);
    rs.OwnZone = NumberValue16(BeforeColon(rs.MainAddress));
    ClockTexts now = ReadClock();
    rs.MsgidSerial = SeedMsgidSerial(now.date, now.time);
  } catch (const Failure& f) {
    // No message has been found: nothing to mark, the run stops.
    HandleTrap(rs, f);
    return AbortEnd(rs);
  }

  for (;;) {
    if (StopRequested()) {
      // Between two messages: everything handled so far is complete.
      WriteLine(rs.screen, "Stopped on request; the remaining messages wait for the next run.");
      return AbortEnd(rs);
    }
    PassEnd end = RunPass(rs);
    if (end == PassEnd::kNoNewMail) return NormalEnd(rs);
    if (end == PassEnd::kStop) return AbortEnd(rs);
    if (!MarkingStep(rs)) return AbortEnd(rs);
    if (rs.CurrentRecord == rs.EndRecord) return NormalEnd(rs);
  }
}

}  // namespace pel
