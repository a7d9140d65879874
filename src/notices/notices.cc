#include "notices/notices.h"

#include "platform/paths.h"
#include "platform/program.h"
#include "platform/terminal.h"
#include "text/failure.h"
#include "text/rules.h"

namespace pel {

namespace {

const char kLetterFile[] = "PELIDOR.LTR";
const char kHackWarning[] = "WARNING:  Attempt to hack system made by ";
const char kHackExplanation[] =
    "A message with control characters was detected by Pelidor - these control characters "
    "have the potential to CAUSE YOU HARM!  Pelidor has attempted to strip out these control "
    "characters in the resulting netmail.";

}  // namespace

bool IsPelidor(const std::string& name) { return UpperAscii(name) == "PELIDOR"; }

std::vector<std::string> MsgformArguments(const std::string& messageBasePath,
                                          const std::string& recipient) {
  return {"/LTR:PELIDOR.LTR", "/MSG:" + messageBasePath, "/PRI", "/NET", "/TO:" + recipient};
}

std::vector<std::string> HackWarningRows(const LetterSubject& s) {
  const HeaderRecord& h = s.header;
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
      s.firstLine,
      s.body,
  };
}

std::vector<std::string> FailureLetterRows(const LetterSubject& s) {
  const HeaderRecord& h = s.header;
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
      s.firstLine,
      s.body,
  };
}

bool ShowHackWarning(const HeaderRecord& header, Screen& screen, RunLog& log) {
  const std::string& from = header.FromName;
  if (IsPelidor(TrimBlanks(from))) return false;
  Locate(screen, 5, 1);
  SetColours(screen, kBrightWhite, kRed);
  WritePieces(screen, {kHackWarning, from, "!!!"});
  WriteLogLine(log, LongPrefix() + kHackWarning + from);
  Bell(screen);
  PresentScreenNow(screen);
  PauseOneSecond();
  return true;
}

std::string PostLetter(const std::vector<std::string>& rows, const std::string& recipient,
                       const std::string& messageBasePath, OutputFile& letterFile, Screen& screen,
                       bool dry, std::string* leftBehind) {
  if (dry) {
    return FindProgram("MSGFORM").empty() ? "was not found in the board directory or on PATH"
                                          : std::string();
  }
  std::string text;
  for (const std::string& row : rows) text += row + "\r\n";
  std::string whyNot;
  try {
    CreateOrReplace(letterFile, kLetterFile);
    WriteOutput(letterFile, text);
    CommitOutput(letterFile);

    std::string program = FindProgram("MSGFORM");
    if (program.empty()) {
      whyNot = "was not found in the board directory or on PATH";
    } else {
      std::vector<std::string> args = {"MSGFORM"};
      for (std::string& a : MsgformArguments(messageBasePath, recipient)) args.push_back(a);
      PresentScreenNow(screen);
      FlushTranscript(screen);
      ProgramRun run = RunAndWait(program, args);
      if (!run.succeeded) whyNot = run.error;
    }
  } catch (...) {
    AbandonOutput(letterFile);
    RemoveFileIfPresent(kLetterFile);
    throw;
  }
  if (!whyNot.empty()) {
    WriteLine(screen, "Letter not posted: MSGFORM " + whyNot);
    PresentScreen(screen);
  }
  try {
    RemoveFile(kLetterFile);
  } catch (const Failure& f) {
    // MSGFORM has had the letter (and may have removed the file itself);
    // one that is still there is removed by the next run's start-up.
    if (leftBehind != nullptr && ResolvePath(kLetterFile).exists) *leftBehind = f.what;
  }
  return whyNot;
}

std::string RemoveLeftoverLetter() {
  ResolvedPath r = ResolvePath(kLetterFile);
  // Only a file of the letter's own kind; anything else is not ours.
  if (!r.exists || r.isDirectory) return std::string();
  RemoveFile(r.path);
  return r.path;
}

std::string LetterSentLine(const HeaderRecord& h) {
  return "* Pelidor barfed all over " + h.FromName + " with message #" + h.MsgNumber + " to " +
         h.ToName;
}

std::string LetterNotSentLine(const std::string& recipient, const std::string& why) {
  return "* Pelidor could not post the letter to " + recipient + ": MSGFORM " + why;
}

}  // namespace pel
