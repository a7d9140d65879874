// The hack warning and the failure letter, with a stand-in MSGFORM that
// records its arguments and the letter file, and with the project's own
// MSGFORM in a round trip through the message file.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "board.h"

namespace e2e {
namespace {

const char* const kNoNewMail = "No New Mail to Export.";

// A stand-in MSGFORM in the board: each call leaves root/calls/args.N (one
// argument a line) and root/calls/letter.N (a copy of PELIDOR.LTR), then runs
// `more` (shell commands, in the board directory). Under wine it is a
// Windows program that records the same (tests/e2e/wine/programs/), as
// MSGFORM.EXE; it runs no further commands.
void InstallStandIn(const Board& board, const std::string& name = "MSGFORM",
                    const std::string& more = "") {
  const std::string calls = board.root + "/calls";
  MakeDir(calls);
  if (kUnderWine) {
    if (!more.empty()) ADD_FAILURE() << "a stand-in running shell commands is Linux only";
    WriteFile(board.Path(ProgramName(name)), ReadFile(kStandinBinary));
    return;
  }
  WriteFile(board.Path(name),
            "#!/bin/sh\n"
            "n=1\n"
            "while [ -e '" + calls + "/args.'$n ]; do n=$((n+1)); done\n"
            ": > '" + calls + "/args.'$n\n"
            "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + calls + "/args.'$n; done\n"
            "cp PELIDOR.LTR '" + calls + "/letter.'$n\n" + more);
  MakeExecutable(board.Path(name));
}

struct Call {
  std::string args;
  std::string letter;
};

std::vector<Call> Calls(const Board& board) {
  std::vector<Call> calls;
  for (int n = 1; Exists(board.root + "/calls/args." + std::to_string(n)); ++n)
    calls.push_back({ReadFile(board.root + "/calls/args." + std::to_string(n)),
                     ReadFile(board.root + "/calls/letter." + std::to_string(n))});
  return calls;
}

std::string Args(const std::string& recipient) {
  return "/LTR:PELIDOR.LTR\n/MSG:MSGS\n/PRI\n/NET\n/TO:" + recipient + "\n";
}

std::string Rows(const std::vector<std::string>& rows) {
  std::string text;
  for (const std::string& row : rows) text += row + "\r\n";
  return text;
}

std::string HackLetter(const std::string& from, const std::string& to, const std::string& subject,
                       const std::string& firstLine, const std::string& body) {
  return Rows({"Pelidor",
               "Possible Hack Attempt",
               "A message with control characters was detected by Pelidor - these control "
               "characters have the potential to CAUSE YOU HARM!  Pelidor has attempted to strip "
               "out these control characters in the resulting netmail.",
               " ",
               "- - Q u e s t i o n a b l e   M e s s a g e   F o l l o w s - -",
               " ",
               "By:  " + from,
               "To:  " + to,
               "Re:  " + subject,
               " ",
               firstLine,
               body});
}

// The failure letter: the quote (`body`) ends at the caller's last line, and
// a message with no text after its first line quotes none.
std::vector<std::string> FailureLetterRows(const std::string& from, const std::string& to,
                                           const std::string& subject,
                                           const std::string& firstLine,
                                           const std::string& body) {
  std::vector<std::string> rows = {"Pelidor",
               "Failed Netmail Attempt",
               "I am sorry, [FIRST], but it appears something was not proper with your netmail "
               "message addressed to " + to + ".  Please try resending it if you can readily "
               "determine why the message failed.",
               " ",
               "Remember that line one MUST contain the Address Kludge!",
               "(TO:  Zone:Network/Node.Point)",
               " ",
               "Below is the unsent message.",
               " ",
               "- - - - - M e s s a g e   T e x t   F o l l o w s - - - - -",
               " ",
               "By:  " + from,
               "To:  " + to,
               "Re:  " + subject,
               "",
               firstLine};
  if (!body.empty()) rows.push_back(body);
  return rows;
}

std::string FailureLetter(const std::string& from, const std::string& to,
                          const std::string& subject, const std::string& firstLine,
                          const std::string& body) {
  return Rows(FailureLetterRows(from, to, subject, firstLine, body));
}

std::string HackLine(const std::string& from) {
  return std::string(kShortPrefix) + " WARNING:  Attempt to hack system made by " + from + "\r\n";
}

std::string BarfLine(const std::string& from, const std::string& number, const std::string& to) {
  return "* Pelidor barfed all over " + from + " with message #" + number + " to " + to + "\r\n";
}

const std::string kSubject = Fixed("HELLO THERE", 25);

std::string Stored(int file, const std::string& from = "John Smith") {
  return StoredExportLine(from, "1:234/56", "BOB JONES", "1:100/1",
                          std::to_string(file + 1) + ".MSG");
}

std::string NotPostedLine(const std::string& to, const std::string& why) {
  return "* Pelidor could not post the letter to " + to + ": MSGFORM " + why + "\r\n";
}

// Control-A in a caller's text: warning on screen and in the log always; a
// letter to the operator only when ELVISMODE reads 1; the message is still
// exported with the control-A bytes as blanks.
struct HackCase {
  const char* name;
  std::string elvisMode;
  std::vector<std::string> lines;
  bool letter;
  std::string firstLineInLetter;
};

TEST(Notices, HackWarning) {
  E2E_REQUIRE_FAKETIME();
  const std::vector<HackCase> cases = {
      {"in the text, ELVISMODE 0", "ELVISMODE 0", {"TO: 1:100/1", "Hi \x01INTL 9:9/9 9:9/9", "bye"},
       false, ""},
      {"in the text, ELVISMODE 1", "ELVISMODE 1", {"TO: 1:100/1", "Hi \x01INTL 9:9/9 9:9/9", "bye"},
       true, "TO: 1:100/1"},
      {"in the text, ELVISMODE 01", "ELVISMODE 01", {"TO: 1:100/1", "\x01\x01PATH: 1/1", "bye"},
       true, "TO: 1:100/1"},
      {"in the text, ELVISMODE YES reads 0", "ELVISMODE YES", {"TO: 1:100/1", "\x01X"}, false, ""},
      {"in the first line only", "ELVISMODE 1", {"TO: 1:100/1 \x01" "AREA", "Hi"}, true,
       "TO: 1:100/1  AREA"},
      {"in both, one warning", "ELVISMODE 1", {"TO: 1:100/1\x01", "\x01" "a\x01", "\x01"}, true,
       "TO: 1:100/1 "},
  };
  for (const HackCase& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    InstallStandIn(board);
    Message message;
    message.lines = c.lines;
    MessageFile file;
    file.messages = {message};
    PrepareBoard(board, With(BaseConfig(), c.elvisMode), file);
    RunResult run = RunPelidor(board);

    EXPECT_TRUE(RanWith(run, 0));
    EXPECT_TRUE(SameBytes(BeginLine() + HackLine("JOHN SMITH") + Stored(1) + EndLine(),
                          ReadFile(board.Path("PELIDOR.LOG"))));
    EXPECT_TRUE(HasLine(run.output, "WARNING:  Attempt to hack system made by JOHN SMITH!!!"));
    StoredMessage stored;
    EXPECT_EQ(DecodeStoredMessage(ReadFile(board.Path("netmail/2.msg")), &stored), "");
    EXPECT_TRUE(SameBytes(ExpectedBody({"1:234/56", 0}, ExtractedText(message)),
                          stored.body));
    std::vector<Call> calls = Calls(board);
    if (c.letter) {
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].args, Args("Joe Sysop"));
      std::string body = ExtractedText(message);
      body.pop_back();  // the letter has the text before its final CR
      EXPECT_TRUE(SameBytes(HackLetter("JOHN SMITH", "BOB JONES", kSubject, c.firstLineInLetter, body),
                            calls[0].letter));
    } else {
      EXPECT_TRUE(calls.empty());
    }
    EXPECT_FALSE(Exists(board.Path("PELIDOR.LTR")));
  }
}

// A first line without "TO:": a letter to the sender in ELVISMODE 1 only,
// found as MSGFORM in any letter case in the board directory.
struct NoAddressCase {
  const char* name;
  std::string elvisMode;
  std::string standIn;
  bool letter;
};

TEST(Notices, FailureLetterForAMessageWithoutDestination) {
  E2E_REQUIRE_FAKETIME();
  const std::vector<NoAddressCase> cases = {
      {"ELVISMODE 0", "ELVISMODE 0", "MSGFORM", false},
      {"ELVISMODE 1", "ELVISMODE 1", "MSGFORM", true},
      {"ELVISMODE 1.0", "ELVISMODE 1.0", "MSGFORM", true},
      {"ELVISMODE 2", "ELVISMODE 2", "MSGFORM", false},
      {"ELVISMODE alone on its line", "ELVISMODE", "MSGFORM", true},
      {"stand-in named in lower case", "ELVISMODE 1", "msgform", true},
  };
  for (const NoAddressCase& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    InstallStandIn(board, c.standIn);
    Message message;
    message.header.msgNumber = "  17";
    message.lines = {"HELLO BOB", "How are you?", "John"};
    MessageFile file;
    file.messages = {message};
    PrepareBoard(board, With(BaseConfig(), c.elvisMode), file);
    RunResult run = RunPelidor(board);

    EXPECT_TRUE(RanWith(run, 2));
    EXPECT_TRUE(SameBytes(AllMarked(file), ReadFile(board.Path("MSGS"))));
    EXPECT_TRUE(ListDir(board.Path("netmail")).empty());
    EXPECT_TRUE(HasLine(run.output, kNoNewMail));
    std::vector<Call> calls = Calls(board);
    // With or without a letter, one line names the message and why.
    const std::string trace =
        "* Pelidor did not export message 17 (record 2, from JOHN SMITH to BOB JONES): its first "
        "line \"HELLO BOB\" does not begin with TO:\r\n";
    if (c.letter) {
      EXPECT_TRUE(SameBytes(BeginLine() + trace + BarfLine("JOHN SMITH", "  17", "BOB JONES") +
                                EndLine(),
                            ReadFile(board.Path("PELIDOR.LOG"))));
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].args, Args("JOHN SMITH"));
      EXPECT_TRUE(SameBytes(FailureLetter("JOHN SMITH", "BOB JONES", kSubject, "HELLO BOB",
                                          "How are you?\rJohn"),
                            calls[0].letter));
    } else {
      EXPECT_TRUE(SameBytes(BeginLine() + trace + EndLine(), ReadFile(board.Path("PELIDOR.LOG"))));
      EXPECT_TRUE(calls.empty());
    }
    EXPECT_FALSE(Exists(board.Path("PELIDOR.LTR")));
  }
}

// The failure letter quotes the caller's text to its last line: the blank
// fill of the last text record (a line of blanks after the last line end)
// and blank lines at the end are not quoted; blank lines between the
// caller's lines are.
TEST(Notices, FailureLetterQuotesTheTextToItsLastLine) {
  E2E_REQUIRE_FAKETIME();
  const std::string longLine(100, 'x');
  struct QuoteCase {
    const char* name;
    std::vector<std::string> lines;
    std::string quote;  // "": no row after the first line
  };
  const std::vector<QuoteCase> cases = {
      {"short text, one record", {"HELLO BOB", "How are you?", "John"}, "How are you?\rJohn"},
      {"blank lines between the lines", {"HELLO BOB", "How", "", "   ", "are you?"},
       "How\r\r   \rare you?"},
      {"blank lines at the end", {"HELLO BOB", "Hi", "", "  ", ""}, "Hi"},
      {"text over three records", {"HELLO BOB", longLine, longLine, longLine, "bye"},
       longLine + "\r" + longLine + "\r" + longLine + "\rbye"},
      {"nothing after the first line", {"HELLO BOB"}, ""},
  };
  for (const QuoteCase& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    InstallStandIn(board);
    Message message;
    message.lines = c.lines;
    MessageFile file;
    file.messages = {message};
    PrepareBoard(board, With(BaseConfig(), "ELVISMODE 1"), file);
    RunResult run = RunPelidor(board);

    EXPECT_TRUE(RanWith(run, 2));
    std::vector<Call> calls = Calls(board);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(SameBytes(FailureLetter("JOHN SMITH", "BOB JONES", kSubject, "HELLO BOB", c.quote),
                          calls[0].letter));
  }
}

// Failure letters from the phase traps: the first line is by then the
// destination text.
TEST(Notices, FailureLetterFromAPhaseTrap) {
  E2E_REQUIRE_FAKETIME();
  struct TrapCase {
    const char* name;
    std::vector<std::string> config;
    std::string code;
    std::string label;
    std::string words;
  };
  const std::vector<TrapCase> cases = {
      {"destination node 99999", With(BaseConfig(), "AKA1 2:1/1"), "6",
       "Destination to Hex conversion",
       "the TO: line: node 99999 of \"1:100/99999\" is above 32767"},
  };
  for (const TrapCase& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    InstallStandIn(board);
    Message message;
    message.lines = {c.label[0] == 'D' ? "TO: 1:100/99999 Bob" : "TO: 1:100/1 Bob", "Hi"};
    MessageFile file;
    file.messages = {message};
    PrepareBoard(board, With(c.config, "ELVISMODE 1"), file);
    RunResult run = RunPelidor(board);

    EXPECT_TRUE(RanWith(run, 2));
    EXPECT_TRUE(SameBytes(BeginLine() + ProblemLines("Rats!", c.code, "   1", c.label) +
                              WordsLine(c.words) + BarfLine("JOHN SMITH", "   1", "BOB JONES") +
                              EndLine(),
                          ReadFile(board.Path("PELIDOR.LOG"))));
    std::vector<Call> calls = Calls(board);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, Args("JOHN SMITH"));
    const std::string destination = c.label[0] == 'D' ? "1:100/99999" : "1:100/1";
    EXPECT_TRUE(SameBytes(
        FailureLetter("JOHN SMITH", "BOB JONES", kSubject, destination, "Hi"),
        calls[0].letter));
    EXPECT_FALSE(Exists(board.Path("PELIDOR.LTR")));
    EXPECT_TRUE(SameBytes(AllMarked(file), ReadFile(board.Path("MSGS"))));
  }
}

// A failure while the message is written out is the system's, not the
// sender's: no letter goes to the sender, the message waits unmarked for the
// next run, and the run stops.
TEST(Notices, WriterFailuresSendNoLetter) {
  E2E_REQUIRE_FAKETIME();
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {With(BaseConfig(), "NETMAIL nodir"), "Netmail area"},
      {With(With(BaseConfig(), "FLAVOR OUT"), "OUTBOUND nodir"), "Outbound area"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second);
    Board board;
    InstallStandIn(board);
    MessageFile file;
    file.messages = {Message{}};
    PrepareBoard(board, With(c.first, "ELVISMODE 1"), file);
    RunResult run = RunPelidor(board);

    EXPECT_TRUE(RanWith(run, 1));
    EXPECT_TRUE(Calls(board).empty());
    std::string log = ReadFile(board.Path("PELIDOR.LOG"));
    std::string report = BeginLine() + ProblemLines("Rats!", "76", "   1", c.second);
    EXPECT_EQ(log.compare(0, report.size(), report), 0) << Printable(log);
    EXPECT_NE(log.find("nodir: directory not found"), std::string::npos) << Printable(log);
    EXPECT_EQ(log.find("barfed"), std::string::npos);
    EXPECT_TRUE(SameBytes(BuildMessageFile(file), ReadFile(board.Path("MSGS"))));
    EXPECT_FALSE(Exists(board.Path("PELIDOR.LTR")));
  }
}

// Traps that send no letter, even in ELVISMODE 1; after a hack warning the
// destination line runs under the warning's trap.
TEST(Notices, TrapsWithoutLetter) {
  E2E_REQUIRE_FAKETIME();
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::string log;
  };
  const std::vector<Case> cases = {
      {"destination without a colon", {"TO: 1234", "Hi"},
       BeginLine() + ProblemLines("Rats!", "5", "   1", "Message text extract") +
           WordsLine("the TO: line \"1234\" has no zone") + EndLine()},
      {"destination without a colon after a hack warning", {"TO: 1234", "\x01Hi"},
       BeginLine() + HackLine("JOHN SMITH") +
           ProblemLines("Rats!", "5", "   1", "Barfing (MsgForm)") +
           WordsLine("the TO: line \"1234\" has no zone") + EndLine()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    InstallStandIn(board);
    Message message;
    message.lines = c.lines;
    MessageFile file;
    file.messages = {message};
    // ELVISMODE 1 with an operator letter for the hack warning; the trap
    // itself posts nothing.
    PrepareBoard(board, With(BaseConfig(), "ELVISMODE 1"), file);
    RunResult run = RunPelidor(board);

    EXPECT_TRUE(RanWith(run, 2));
    EXPECT_TRUE(SameBytes(c.log, ReadFile(board.Path("PELIDOR.LOG"))));
    std::vector<Call> calls = Calls(board);
    for (const Call& call : calls) EXPECT_EQ(call.args, Args("Joe Sysop"));
    EXPECT_EQ(calls.size(), c.log.find("WARNING") != std::string::npos ? 1u : 0u);
    EXPECT_TRUE(SameBytes(AllMarked(file), ReadFile(board.Path("MSGS"))));
  }
}

// The program's own user name: no hack warning for it with blanks around;
// no failure letter for it in any letter case, but one when a blank
// precedes it.
struct SelfNameCase {
  const char* name;
  std::string from;
  bool controlA;
  std::string log;        // between the begin and the end line
  std::string recipient;  // of the one letter; empty: no letter
};

// The line that names a message without "TO:" (record 2, to BOB JONES).
std::string NoAddressLine(const std::string& number, const std::string& from,
                          const std::string& record = "2") {
  return "* Pelidor did not export message " + number + " (record " + record + ", from " + from +
         " to BOB JONES): its first line \"NO ADDRESS\" does not begin with TO:\r\n";
}

TEST(Notices, PelidorSelfNameExemptions) {
  E2E_REQUIRE_FAKETIME();
  const std::vector<SelfNameCase> cases = {
      {"hack warning, PELIDOR", "PELIDOR", true, Stored(1, "Pelidor"), ""},
      {"hack warning, blank before pelidor", " pelidor", true, Stored(1, " Pelidor"), ""},
      {"hack warning, PeLiDoR with blanks both sides", "  PeLiDoR  ", true,
       Stored(1, "  Pelidor"), ""},
      {"hack warning, PELIDOR BOT is warned about", "PELIDOR BOT", true,
       HackLine("PELIDOR BOT") + Stored(1, "Pelidor Bot"), "Joe Sysop"},
      {"failure letter, Pelidor", "Pelidor", false, "", ""},
      {"failure letter, pelidor with a trailing blank", "pelidor ", false, "", ""},
      {"failure letter, blank before Pelidor", " Pelidor", false,
       NoAddressLine("1", "Pelidor") + BarfLine(" Pelidor", "   1", "BOB JONES"), " Pelidor"},
  };
  for (const SelfNameCase& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    InstallStandIn(board);
    Message message;
    message.header.from = c.from;
    message.lines = c.controlA ? std::vector<std::string>{"TO: 1:100/1", "\x01Hi"}
                               : std::vector<std::string>{"NO ADDRESS", "Hi"};
    MessageFile file;
    file.messages = {message};
    PrepareBoard(board, With(BaseConfig(), "ELVISMODE 1"), file);
    RunResult run = RunPelidor(board);

    EXPECT_TRUE(RanWith(run, c.controlA || c.recipient.empty() ? 0 : 2));
    EXPECT_TRUE(SameBytes(BeginLine() + c.log + EndLine(), ReadFile(board.Path("PELIDOR.LOG"))));
    std::vector<Call> calls = Calls(board);
    if (c.recipient.empty()) {
      EXPECT_TRUE(calls.empty());
    } else {
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].args, Args(c.recipient));
    }
    EXPECT_FALSE(Exists(board.Path("PELIDOR.LTR")));
  }
}

// A sender name full of shell syntax reaches MSGFORM as one argument and
// runs nothing.
TEST(Notices, ShellMetacharactersInTheSenderRunNothing) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  InstallStandIn(board);
  const std::vector<std::string> names = {
      "B;touch X1&touch X2$(touch X3)",  // 30 characters
      "`touch X4`|'q' \"d\" * >X5 <X6",
  };
  MessageFile file;
  for (size_t i = 0; i < names.size(); ++i) {
    Message message;
    message.header.msgNumber = "   " + std::to_string(i + 1);
    message.header.from = names[i];
    message.lines = {"NO ADDRESS", "Hi"};
    file.messages.push_back(message);
  }
  PrepareBoard(board, With(BaseConfig(), "ELVISMODE 1"), file);
  RunResult run = RunPelidor(board);

  EXPECT_TRUE(RanWith(run, 2));
  std::vector<Call> calls = Calls(board);
  ASSERT_EQ(calls.size(), 2u);
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(calls[i].args, Args(names[i]));
    EXPECT_TRUE(SameBytes(FailureLetter(names[i], "BOB JONES", kSubject, "NO ADDRESS", "Hi"),
                          calls[i].letter));
  }
  EXPECT_TRUE(SameBytes(BeginLine() + NoAddressLine("1", names[0]) +
                            BarfLine(names[0], "   1", "BOB JONES") +
                            NoAddressLine("2", names[1], "4") +
                            BarfLine(names[1], "   2", "BOB JONES") + EndLine(),
                        ReadFile(board.Path("PELIDOR.LOG"))));
  for (const char* planted : {"X1", "X2", "X3", "X4", "X5", "X6"}) {
    EXPECT_FALSE(Exists(board.Path(planted))) << planted;
    EXPECT_FALSE(Exists(board.root + "/" + planted)) << planted;
  }
  EXPECT_EQ(ListDir(board.dir),
            (std::vector<std::string>{ProgramName("MSGFORM"), "MSGS", "PELIDOR.CFG", "PELIDOR.LOG",
                                      "netmail", "outbound"}));
}

// A MSGFORM that cannot be started changes nothing for the message; the
// letter file is removed all the same.
TEST(Notices, MissingLetterPosterIsNotAFailureOfTheRun) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  Message message;
  message.lines = {"NO ADDRESS", "Hi"};
  MessageFile file;
  file.messages = {message};
  PrepareBoard(board, With(BaseConfig(), "ELVISMODE 1"), file);
  // PATH is an empty directory: an msgform installed on the machine must not
  // be found.
  const std::string emptyPath = board.root + "/empty-path";
  MakeDir(emptyPath);
  RunResult run = RunPelidor(board, emptyPath);

  EXPECT_TRUE(RanWith(run, 2));
  EXPECT_TRUE(SameBytes(BeginLine() + NoAddressLine("1", "JOHN SMITH") +
                            NotPostedLine("JOHN SMITH",
                                          "was not found in the board directory or on PATH") +
                            EndLine(),
                        ReadFile(board.Path("PELIDOR.LOG"))));
  EXPECT_TRUE(SameBytes(AllMarked(file), ReadFile(board.Path("MSGS"))));
  EXPECT_EQ(ListDir(board.dir), (std::vector<std::string>{"MSGS", "PELIDOR.CFG", "PELIDOR.LOG",
                                                          "netmail", "outbound"}));
  // The operator is told (the wording is the program's own).
  EXPECT_NE(run.output.find("MSGFORM"), std::string::npos) << run.output;
}

// A letter poster that removes the letter file itself: the letter went, and
// there is nothing left to remove. A failure letter's message is marked as
// it would have been; a hack warning costs the message nothing: it goes
// out, and its letter is posted after the message is marked.
TEST(Notices, LetterFileRemovedByThePosterIsNoFailure) {
  E2E_REQUIRE_FAKETIME();
  struct Case {
    const char* name;
    std::vector<std::string> config;
    std::vector<std::string> lines;
    std::string log;
    std::string recipient;
    bool exported;
  };
  const std::vector<std::string> config = With(BaseConfig(), "ELVISMODE 1");
  const std::vector<Case> cases = {
      {"hack warning letter", config, {"TO: 1:100/1", "\x01Hi"},
       HackLine("JOHN SMITH") + Stored(1), "Joe Sysop", true},
      {"failure letter for a message without TO:", config, {"NO ADDRESS", "Hi"},
       NoAddressLine("1", "JOHN SMITH") + BarfLine("JOHN SMITH", "   1", "BOB JONES"),
       "JOHN SMITH", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    InstallStandIn(board, "MSGFORM", "rm -f PELIDOR.LTR\n");
    Message message;
    message.lines = c.lines;
    MessageFile file;
    file.messages = {message};
    PrepareBoard(board, c.config, file);
    RunResult run = RunPelidor(board);

    EXPECT_TRUE(RanWith(run, c.exported ? 0 : 2));
    EXPECT_TRUE(SameBytes(BeginLine() + c.log + EndLine(), ReadFile(board.Path("PELIDOR.LOG"))));
    std::vector<Call> calls = Calls(board);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, Args(c.recipient));
    EXPECT_EQ(ListDir(board.Path("netmail")),
              c.exported ? std::vector<std::string>{"2.msg"} : std::vector<std::string>{});
    EXPECT_TRUE(SameBytes(AllMarked(file), ReadFile(board.Path("MSGS"))));
    EXPECT_EQ(HasLine(run.output, kNoNewMail), !c.exported);
  }
}

// Another program changes the message's header while the run waits for the
// letter poster. The marking applies its two changes to the header as it
// then stands, and leaves a header alone that no longer holds the message.
TEST(Notices, HeaderChangedDuringTheRunIsNotUndone) {
  E2E_REQUIRE_FAKETIME();
  struct Case {
    const char* name;
    size_t offset;  // within the header record (record 2)
    std::string bytes;
    bool marked;
  };
  const std::vector<Case> cases = {
      {"a field without meaning to Pelidor changed", 100, "K", true},
      {"the message killed (header flag blank)", 115, " ", false},
      {"another message in its place (other number)", 1, "9999", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    InstallStandIn(board, "MSGFORM",
                   "printf '" + c.bytes + "' | dd of=MSGS bs=1 seek=" +
                       std::to_string(128 + c.offset) + " conv=notrunc 2>/dev/null\n");
    Message message;
    message.lines = {"NO ADDRESS", "Hi"};
    MessageFile file;
    file.messages = {message};
    PrepareBoard(board, With(BaseConfig(), "ELVISMODE 1"), file);
    RunResult run = RunPelidor(board);

    EXPECT_TRUE(RanWith(run, 2));
    EXPECT_EQ(Calls(board).size(), 1u);
    std::string expected = BuildMessageFile(file);
    expected.replace(128 + c.offset, c.bytes.size(), c.bytes);
    if (c.marked) expected.replace(128, 128, MarkHeaderRecord(expected.substr(128, 128)));
    EXPECT_TRUE(SameBytes(expected, ReadFile(board.Path("MSGS"))));
  }
}

// The letter poster of the project: run 1 posts a failure letter into the
// message file; run 2 finds it, does not export it (no "TO:"), writes no
// letter back to "Pelidor", and marks it.
TEST(Notices, RoundTripThroughTheProjectsMsgform) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  ASSERT_EQ(access(kMsgformBinary, X_OK), 0) << "MSGFORM is not built: " << kMsgformBinary;
  ASSERT_EQ(symlink(kMsgformBinary, board.Path(ProgramName("MSGFORM")).c_str()), 0);
  Message message;
  message.header.msgNumber = "   1";
  message.lines = {"HELLO BOB", "Hi"};
  MessageFile file;
  file.messages = {message};  // records 2 and 3; the end record is 4
  PrepareBoard(board, With(BaseConfig(), "ELVISMODE 1"), file);
  const std::string before = ReadFile(board.Path("MSGS"));

  RunResult run1 = RunPelidor(board);
  EXPECT_TRUE(RanWith(run1, 2));
  const std::string afterFirst = ReadFile(board.Path("MSGS"));
  EXPECT_TRUE(SameBytes(BeginLine() +
                            "* Pelidor did not export message 1 (record 2, from JOHN SMITH to BOB "
                            "JONES): its first line \"HELLO BOB\" does not begin with TO:\r\n" +
                            BarfLine("JOHN SMITH", "   1", "BOB JONES") + EndLine(),
                        ReadFile(board.Path("PELIDOR.LOG"))));
  EXPECT_FALSE(Exists(board.Path("PELIDOR.LTR")));
  ASSERT_GT(afterFirst.size(), before.size());
  ASSERT_EQ(afterFirst.size() % 128, 0u);

  // The original message: marked; its text record untouched.
  EXPECT_TRUE(SameBytes(AllMarked(file).substr(128), afterFirst.substr(128, 2 * 128)));
  // The checkpoint: only its end record moved, past the letter.
  const int records = static_cast<int>(afterFirst.size() / 128);
  std::string checkpoint = afterFirst.substr(0, 128);
  EXPECT_EQ(std::atoi(checkpoint.substr(81, 7).c_str()), records + 1) << Printable(checkpoint);
  checkpoint.replace(81, 7, before.substr(81, 7));
  EXPECT_TRUE(SameBytes(before.substr(0, 128), checkpoint));

  // The letter at the old end record: a private, unsent netmail message from
  // Pelidor to the sender, dated by the clock.
  const std::string header = afterFirst.substr(3 * 128, 128);
  EXPECT_EQ(header.substr(0, 1), "*");
  EXPECT_EQ(header.substr(5, 31), Fixed("Pelidor", 31));
  EXPECT_EQ(header.substr(36, 22), Fixed("JOHN SMITH", 22));
  EXPECT_EQ(header.substr(58, 8), "10:30:00");
  EXPECT_EQ(header.substr(67, 8), "01-15-92");
  EXPECT_EQ(header.substr(75, 25), Fixed("Failed Netmail Attempt", 25));
  EXPECT_EQ(static_cast<unsigned char>(header[115]), kHeaderFlag);
  EXPECT_EQ(std::atoi(header.substr(116, 4).c_str()), records - 3) << Printable(header);
  // Its text: rows 3 to 16 of the letter, "[FIRST]" filled in, each row a
  // line ended by byte 227. Where the poster wraps a long row at a blank is
  // its own choice, so a row may span several stored lines.
  const std::string text = afterFirst.substr(4 * 128);
  std::vector<std::string> stored;
  for (size_t at = 0;;) {
    size_t end = text.find(kLineEnd, at);
    if (end == std::string::npos) break;
    stored.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  // Rows 3 to 16 of the letter (the body row is the poster's to store).
  std::vector<std::string> letter =
      FailureLetterRows("JOHN SMITH", "BOB JONES", kSubject, "HELLO BOB", "(the body)");
  std::vector<std::string> rows(letter.begin() + 2, letter.end() - 1);
  rows[0].replace(rows[0].find("[FIRST]"), 7, "JOHN");
  size_t line = 0;
  for (const std::string& row : rows) {
    ASSERT_LT(line, stored.size()) << "text ends before the row \"" << row << "\"";
    std::string joined = stored[line++];
    while (joined.size() < row.size() && line < stored.size()) joined += " " + stored[line++];
    EXPECT_EQ(row, joined) << Printable(text);
  }
  size_t lastEnd = text.rfind(kLineEnd);
  ASSERT_NE(lastEnd, std::string::npos);
  EXPECT_EQ(text.find_first_not_of(' ', lastEnd + 1), std::string::npos)
      << "the last text record is not filled out with blanks: " << Printable(text);

  RunResult run2 = RunPelidor(board);
  EXPECT_TRUE(RanWith(run2, 0));
  std::string expectedAfter = afterFirst;
  expectedAfter.replace(3 * 128, 128, MarkHeaderRecord(header));
  EXPECT_TRUE(SameBytes(expectedAfter, ReadFile(board.Path("MSGS"))));
  EXPECT_TRUE(SameBytes(BeginLine() +
                            "* Pelidor did not export message 1 (record 2, from JOHN SMITH to BOB "
                            "JONES): its first line \"HELLO BOB\" does not begin with TO:\r\n" +
                            BarfLine("JOHN SMITH", "   1", "BOB JONES") + EndLine() +
                            BeginLine() + EndLine(),
                        ReadFile(board.Path("PELIDOR.LOG"))));
  EXPECT_TRUE(HasLine(run2.output, kNoNewMail));
  EXPECT_TRUE(ListDir(board.Path("netmail")).empty());
}

}  // namespace
}  // namespace e2e
