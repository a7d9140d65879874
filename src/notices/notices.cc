#include "notices/notices.h"

#include "platform/files.h"
#include "platform/program.h"
#include "platform/terminal.h"
#include "text/rules.h"

namespace pel {

namespace {

const char kLetterFile[] = "PELIDOR.LTR";
const char kHackWarning[] = "WARNING:  Attempt to hack system made by ";
const char kHackExplanation[] =
    "A message with control characters was detected by Pelidor - these control characters "
    "have the potential to CAUSE YOU HARM!  Pelidor has attempted to strip out these control "
    "characters in the resulting netmail.";

bool IsPelidor(const std::string& name) { return UpperAscii(name) == "PELIDOR"; }

// Writes the letter file, runs MSGFORM on it without any shell and removes
// the file again. A MSGFORM that cannot be started does not change the
// message's fate, but the operator is told.
void PostLetter(RunState& rs, const std::vector<std::string>& rows, const std::string& recipient) {
  std::string text;
  for (const std::string& row : rows) text += row + "\r\n";
  CreateOrReplace(rs.output, kLetterFile);
  WriteOutput(rs.output, text);
  CommitOutput(rs.output);

  std::string program = FindProgram("MSGFORM");
  std::string whyNot;
  if (program.empty()) {
    whyNot = "no program of that name in the board directory or on PATH";
  } else {
    std::vector<std::string> args = {"MSGFORM"};
    for (std::string& a : MsgformArguments(rs.MessageBasePath, recipient)) args.push_back(a);
    FlushTranscript(rs.screen);
    ProgramRun run = RunAndWait(program, args);
    if (!run.started) whyNot = run.error;
  }
  if (!whyNot.empty()) {
    WriteLine(rs.screen, "MSGFORM could not be run: " + whyNot);
    PresentScreen(rs.screen);
  }
  RemoveFile(kLetterFile);
}

}  // namespace

std::vector<std::string> MsgformArguments(const std::string& messageBasePath,
                                          const std::string& recipient) {
  return {"/LTR:PELIDOR.LTR", "/MSG:" + messageBasePath, "/PRI", "/NET", "/TO:" + recipient};
}

std::vector<std::string> HackWarningRows(const RunState& rs) {
  const HeaderRecord& h = rs.CurrentHeader;
  return {
      "Pelidor",
      "Possible Hack Attempt",
      kHackExplanation,
      " ",
      "- - Q u e s t i o n a b l e   M e s s a g e   F o l l o w s - -",
      " ",
      "By:  " + h.FromName,
      "To:  " + h.ToName,
      "Re:  " + h.Subject,
      " ",
      rs.FirstLine,
      rs.MessageBody,
  };
}

std::vector<std::string> FailureLetterRows(const RunState& rs) {
  const HeaderRecord& h = rs.CurrentHeader;
  return {
      "Pelidor",
      "Failed Netmail Attempt",
      "I am sorry, [FIRST], but it appears something was not proper with your netmail message "
      "addressed to " +
          h.ToName +
          ".  Please try resending it if you can readily determine why the message failed.",
      " ",
      "Remember that line one MUST contain the Address Kludge!",
      "(TO:  Zone:Network/Node.Point)",
      " ",
      "Below is the unsent message.",
      " ",
      "- - - - - M e s s a g e   T e x t   F o l l o w s - - - - -",
      " ",
      "By:  " + h.FromName,
      "To:  " + h.ToName,
      "Re:  " + h.Subject,
      "",
      rs.FirstLine,
      rs.MessageBody,
  };
}

void HackWarning(RunState& rs) {
  InstallTrap(rs, Trap::kBarfing);
  const std::string& from = rs.CurrentHeader.FromName;
  if (IsPelidor(TrimBlanks(from))) return;
  Locate(rs.screen, 5, 1);
  SetColours(rs.screen, kBrightWhite, kRed);
  WriteLine(rs.screen, kHackWarning + from + "!!!");
  WriteLogLine(rs.log, LongPrefix() + kHackWarning + from);
  Bell(rs.screen);
  PresentScreen(rs.screen);
  PauseOneSecond();
  if (rs.NoticesMode == 1) PostLetter(rs, HackWarningRows(rs), rs.SysopName);
}

void FailureLetter(RunState& rs) {
  InstallTrap(rs, Trap::kBarfing);
  if (rs.NoticesMode != 1) return;
  const HeaderRecord& h = rs.CurrentHeader;
  if (IsPelidor(h.FromName)) return;
  PostLetter(rs, FailureLetterRows(rs), h.FromName);
  WriteLogLine(rs.log, "* Pelidor barfed all over " + h.FromName + " with message #" +
                           h.MsgNumber + " to " + h.ToName);
}

}  // namespace pel
