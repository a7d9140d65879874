#include "run/traps.h"

#include <gtest/gtest.h>

#include <string>

namespace pel {
namespace {

std::string Pad(const std::string& text) {
  std::string out = text;
  out.resize(80, ' ');
  return out;
}

TEST(TrapTable, EveryRow) {
  struct Case {
    Trap trap;
    const char* label;
    bool fixedWord;
    bool letter;
    Continuation continuation;
  };
  const Continuation mark = Continuation::kMarking;
  const Case cases[] = {
      {Trap::kConfig, "Pelidor.Cfg", true, false, Continuation::kAbortEnd},
      {Trap::kCheckpoint, "Checkpoint record", false, false, mark},
      {Trap::kMessageHeader, "Message header", false, false, mark},
      {Trap::kTextExtract, "Message text extract", false, false, mark},
      {Trap::kBarfing, "Barfing (MsgForm)", false, false, mark},
      {Trap::kAkaMatching, "AKA matching", false, false, mark},
      {Trap::kOriginHex, "Origin to Hex conversion", false, true, mark},
      {Trap::kDestinationHex, "Destination to Hex conversion", false, true, mark},
      {Trap::kTimeDate, "Time/date fields", false, true, mark},
      {Trap::kKludge, "Kludge", false, true, mark},
      {Trap::kAllCaps, "ALL CAPS", false, false, mark},
      {Trap::kNetmailArea, "Netmail area", false, true, mark},
      {Trap::kOutboundArea, "Outbound area", false, true, mark},
      {Trap::kMarking, "Marking message as sent", false, false, mark},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const TrapRow& row = TrapRowOf(c.trap);
    EXPECT_EQ(row.trap, c.trap);
    EXPECT_EQ(std::string(row.label), c.label);
    EXPECT_EQ(row.fixedWord, c.fixedWord);
    EXPECT_EQ(row.letter, c.letter);
    EXPECT_EQ(row.continuation == Continuation::kAbortEnd, c.continuation == Continuation::kAbortEnd);
  }
}

RunState Quiet() {
  RunState rs;
  StartScreen(rs.screen, ScreenOutput::kNone);
  SetColours(rs.screen, kBrightWhite, kBlack);
  ClearScreen(rs.screen);
  return rs;
}

struct ReportCase {
  const char* name;
  std::string word;
  std::string label;
  int code;
  std::string msgNumber;
  std::string row5;
  std::string row6;
};

// The two report lines on rows 5 and 6, bright white on red, with no log
// open.
TEST(ProblemReport, ScreenRows) {
  const ReportCase cases[] = {
      {"the worked example", "Rats!", "Netmail area", 53, "  12",
       "Rats! Error was  53  on message   12", "Rats! Netmail area"},
      {"configuration file missing", "Drats! ", "Pelidor.Cfg", 53, "",
       "Drats!  Error was  53  on message ", "Drats!  Pelidor.Cfg"},
      {"empty expletive", "", "Message header", 63, "   7",
       " Error was  63  on message    7", " Message header"},
      {"overflow", "Oops", "Origin to Hex conversion", 6, "1234",
       "Oops Error was  6  on message 1234", "Oops Origin to Hex conversion"},
  };
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunState rs = Quiet();
    rs.CurrentHeader.MsgNumber = c.msgNumber;
    Locate(rs.screen, 14, 30);
    ProblemReport(rs, c.word, c.label, c.code);
    EXPECT_EQ(RowText(rs.screen, 5), Pad(c.row5));
    EXPECT_EQ(RowText(rs.screen, 6), Pad(c.row6));
    EXPECT_EQ(RowText(rs.screen, 7), std::string(80, ' '));
    for (int row : {4, 5}) {
      for (size_t col = 0; col < (row == 4 ? c.row5 : c.row6).size(); ++col) {
        ASSERT_EQ(rs.screen.cells[row][col], (Cell{rs.screen.cells[row][col].ch, kBrightWhite, kRed}))
            << "row " << row + 1 << " column " << col + 1;
      }
    }
    // The cursor stays below the report, in the report's colours.
    EXPECT_EQ(rs.screen.row, 7);
    EXPECT_EQ(rs.screen.col, 1);
    EXPECT_EQ(rs.screen.fg, kBrightWhite);
    EXPECT_EQ(rs.screen.bg, kRed);
  }
}

// Trap handling: the report with the trap's word, the failure-letter step
// only for the traps marked for it (it installs "Barfing (MsgForm)"), and
// the continuation point.
TEST(HandleTrap, ReportLetterStepAndContinuation) {
  struct Case {
    Trap trap;
    const char* row6;
    Trap trapAfter;
    Continuation continuation;
  };
  const Case cases[] = {
      {Trap::kConfig, "Drats!  Pelidor.Cfg", Trap::kConfig, Continuation::kAbortEnd},
      {Trap::kMessageHeader, "Rats! Message header", Trap::kMessageHeader, Continuation::kMarking},
      {Trap::kAllCaps, "Rats! ALL CAPS", Trap::kAllCaps, Continuation::kMarking},
      {Trap::kOriginHex, "Rats! Origin to Hex conversion", Trap::kBarfing, Continuation::kMarking},
      {Trap::kKludge, "Rats! Kludge", Trap::kBarfing, Continuation::kMarking},
      {Trap::kNetmailArea, "Rats! Netmail area", Trap::kBarfing, Continuation::kMarking},
      {Trap::kOutboundArea, "Rats! Outbound area", Trap::kBarfing, Continuation::kMarking},
      {Trap::kMarking, "Rats! Marking message as sent", Trap::kMarking, Continuation::kMarking},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row6);
    RunState rs = Quiet();
    rs.Expletive = "Rats!";
    rs.NoticesMode = 0;  // the letter step posts nothing
    rs.CurrentHeader.MsgNumber = "  12";
    InstallTrap(rs, c.trap);
    Continuation next = HandleTrap(rs, Failure{kOverflow});
    EXPECT_EQ(next == Continuation::kAbortEnd, c.continuation == Continuation::kAbortEnd);
    EXPECT_EQ(rs.trap, c.trapAfter);
    EXPECT_EQ(RowText(rs.screen, 6), Pad(c.row6));
    const std::string word = c.trap == Trap::kConfig ? "Drats! " : "Rats!";
    EXPECT_EQ(RowText(rs.screen, 5), Pad(word + " Error was  6  on message   12"));
  }
}

}  // namespace
}  // namespace pel
