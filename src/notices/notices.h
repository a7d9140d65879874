// Notices about messages: the hack warning and the failure letter.
//
// Letters are written to PELIDOR.LTR and handed to the letter poster
// MSGFORM, which places them into the message file as private netmail.
// A notice never decides a message's fate: what it could not do is told on
// the screen and in the log, and the run goes on.
#pragma once

#include <string>
#include <vector>

#include "console/screen.h"
#include "msgbase/records.h"
#include "platform/files.h"

namespace pel {

// What a letter is about: the message's header and text.
struct LetterSubject {
  const HeaderRecord& header;
  const std::string& firstLine;
  const std::string& body;
};

// The rows of the two letters, as they are written to the letter file. The
// failure letter's quote ends at the caller's last line that holds more than
// blanks: the blank fill of the text's last record is not quoted.
std::vector<std::string> HackWarningRows(const LetterSubject& s);
std::vector<std::string> FailureLetterRows(const LetterSubject& s);

// The arguments MSGFORM is started with (after its own name); the
// recipient's name is one argument, whatever it holds.
std::vector<std::string> MsgformArguments(const std::string& messageBasePath,
                                          const std::string& recipient);

// A message held control-A bytes: the warning is drawn on the screen, then
// logged (HackWarningLine, under the log's long prefix) by the run, then
// sounded: the bell, the screen shown and a pause. DrawHackWarning returns
// false when the sender is the program itself: nothing is drawn, logged or
// sounded then.
bool DrawHackWarning(const HeaderRecord& header, Screen& screen);
std::string HackWarningLine(const HeaderRecord& header);
void SoundHackWarning(Screen& screen);

// Writes the letter file, runs MSGFORM on it and removes the file again,
// also after a failure. Returns "" when MSGFORM ran and exited with status
// 0, otherwise why the letter did not go (also shown on the screen). A
// letter file that cannot be written raises; one that cannot be removed
// after MSGFORM ran is left for the next run's start-up (`leftBehind` gets
// the words).
std::string PostLetter(const std::vector<std::string>& rows, const std::string& recipient,
                       const std::string& messageBasePath, OutputFile& letterFile, Screen& screen,
                       std::string* leftBehind = nullptr);

// Why MSGFORM could not be run now, in the words PostLetter gives ("" when
// it is found and may be run). Looks only: nothing is written or run.
std::string WhyMsgformCannotRun();

// Removes a letter file a run that stopped half-way left behind; returns
// its path ("" when there was none).
std::string RemoveLeftoverLetter();

// The log lines after a letter.
std::string LetterSentLine(const HeaderRecord& header);
std::string LetterNotSentLine(const std::string& recipient, const std::string& why);

}  // namespace pel
