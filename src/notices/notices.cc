#include "notices/notices.h"

#include "platform/paths.h"
#include "platform/program.h"
#include "text/bytes.h"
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

std::vector<std::string> MsgformArguments(const std::string& messageBasePath,
                                          const std::string& recipient) {
  // A byte 0 would end the argument early, and the letter would go to
  // whoever the name's first part names.
  return {"/LTR:PELIDOR.LTR", "/MSG:" + messageBasePath, "/PRI", "/NET",
          "/TO:" + ZeroToBlank(recipient)};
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

namespace {

// The caller's text as a letter quotes it: to the end of its last line that
// holds more than blanks. The blank fill of its last text record (lines of
// blanks, or blanks after the last line end) is not the caller's.
std::string QuotedText(const std::string& body) {
  const size_t last = body.find_last_not_of(" \r");
  return last == std::string::npos ? std::string() : body.substr(0, last + 1);
}

}  // namespace

std::vector<std::string> FailureLetterRows(const LetterSubject& s) {
  const HeaderRecord& h = s.header;
  std::vector<std::string> rows = {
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
  };
  // The quote ends at the caller's last line.
  std::string quoted = QuotedText(s.body);
  if (!quoted.empty()) rows.push_back(std::move(quoted));
  return rows;
}

bool DrawHackWarning(const HeaderRecord& header, Screen& screen) {
  const std::string& from = header.FromName;
  if (IsPelidor(TrimBlanks(from))) return false;
  Locate(screen, 5, 1);
  SetColours(screen, kBrightWhite, kRed);
  WritePieces(screen, {kHackWarning, from, "!!!"});
  return true;
}

std::string HackWarningLine(const HeaderRecord& header) { return kHackWarning + header.FromName; }

void SoundHackWarning(Screen& screen) {
  Bell(screen);
  PresentScreenNow(screen);
  PauseOneSecond();
}

std::string PostLetter(const std::vector<std::string>& rows, const std::string& recipient,
                       const std::string& messageBasePath, OutputFile& letterFile, Screen& screen,
                       std::string* leftBehind) {
  std::string text;
  for (const std::string& row : rows) text += row + "\r\n";
  std::string whyNot;
  // A letter file left by a run that was killed is ours to remove, but only
  // a regular file: anything else at the name is somebody's, and a failure.
  RemoveLeftoverFile(kLetterFile);
  if (!CreateExclusive(letterFile, kLetterFile, NewFileAccess::kOwnerOnly)) {
    Raise(kFileAlreadyExists,
          std::string("cannot create ") + kLetterFile + ": a file of that name appeared meanwhile");
  }
  try {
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
    // Ours from here on: created exclusively above.
    AbandonOutput(letterFile);
    try {
      RemoveLeftoverFile(kLetterFile);
    } catch (const Failure&) {
    }
    throw;
  }
  if (!whyNot.empty()) {
    WriteLine(screen, "Letter not posted: MSGFORM " + whyNot);
    PresentScreen(screen);
  }
  try {
    RemoveLeftoverFile(kLetterFile);
  } catch (const Failure& f) {
    // MSGFORM has had the letter; one that is still there is removed by
    // the next run's start-up.
    if (leftBehind != nullptr) *leftBehind = f.what;
  }
  return whyNot;
}

std::string WhyMsgformCannotRun() {
  const std::string program = FindProgram("MSGFORM");
  return program.empty() ? "was not found in the board directory or on PATH"
                         : WhyNotRunnable(program, "MSGFORM");
}

std::string RemoveLeftoverLetter() {
  // Only a regular file; anything else at the name is not ours.
  if (LookAtEntry(kLetterFile).kind != EntryKind::kRegular) return std::string();
  RemoveLeftoverFile(kLetterFile);
  return kLetterFile;
}

std::string LetterSentLine(const HeaderRecord& h) {
  return "* Pelidor barfed all over " + h.FromName + " with message #" + h.MsgNumber + " to " +
         h.ToName;
}

std::string LetterNotSentLine(const std::string& recipient, const std::string& why) {
  return "* Pelidor could not post the letter to " + recipient + ": MSGFORM " + why;
}

}  // namespace pel
