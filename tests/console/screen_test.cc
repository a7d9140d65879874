#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/cp437.h"
#include "console/screen.h"
#include "console/status.h"
#include "platform/system.h"
#include "../support/captured_stdout.h"

namespace pel {
namespace {

std::string Pad(const std::string& text, size_t width) {
  std::string out = text;
  out.resize(width, ' ');
  return out;
}

// Whether the terminal shows every cell of the model.
bool TerminalShowsModel(const Screen& s) {
  for (int r = 0; r < kScreenRows; ++r) {
    for (int c = 0; c < kScreenCols; ++c) {
      if (s.shown[r][c] != s.cells[r][c]) return false;
    }
  }
  return true;
}

Screen Blank() {
  Screen s;
  StartScreen(s, ScreenOutput::kNone);
  SetColours(s, kBrightWhite, kBlack);
  ClearScreen(s);
  return s;
}

struct WrapCase {
  const char* name;
  int row, col;      // cursor before
  std::string text;  // written with WriteText
  int startRow, startCol;  // where the first byte landed
  int endRow, endCol;      // cursor after
};

// A text longer than what is left of the row starts at column 1 of the next
// row unless the cursor is at column 1; reaching column 80 moves on to the
// next row.
TEST(WriteText, WrappingRules) {
  const WrapCase cases[] = {
      {"short text", 3, 1, "Hello", 3, 1, 3, 6},
      {"fills the row to column 80", 3, 1, std::string(80, 'a'), 3, 1, 4, 1},
      {"ends exactly at column 80", 3, 75, "123456", 3, 75, 4, 1},
      {"one byte too long for the rest of the row", 3, 75, "1234567", 4, 1, 4, 8},
      {"longer than a row, from column 1", 3, 1, std::string(100, 'b'), 3, 1, 4, 21},
      {"longer than a row, from column 2", 3, 2, std::string(100, 'c'), 4, 1, 5, 21},
      {"a single byte at column 80", 3, 80, "z", 3, 80, 4, 1},
      {"two bytes at column 80", 3, 80, "zy", 4, 1, 4, 3},
      {"empty text", 3, 40, "", 3, 40, 3, 40},
  };
  for (const WrapCase& c : cases) {
    SCOPED_TRACE(c.name);
    Screen s = Blank();
    Locate(s, c.row, c.col);
    WriteText(s, c.text);
    EXPECT_EQ(s.row, c.endRow);
    EXPECT_EQ(s.col, c.endCol);
    if (!c.text.empty()) {
      EXPECT_EQ(s.cells[c.startRow - 1][c.startCol - 1].ch, static_cast<unsigned char>(c.text[0]));
      if (c.startRow != c.row) {
        // Nothing was written on the row the cursor left.
        EXPECT_EQ(RowText(s, c.row), std::string(80, ' '));
      }
    }
  }
}

TEST(WriteText, NewLineNumbersAndClear) {
  Screen s = Blank();
  Locate(s, 4, 30);
  NewLine(s);
  EXPECT_EQ(s.row, 5);
  EXPECT_EQ(s.col, 1);

  // A number: sign or blank, digits, one trailing blank; it wraps like text.
  WriteNumber(s, 53);
  WriteNumber(s, -7);
  EXPECT_EQ(RowText(s, 5).substr(0, 8), " 53 -7  ");
  Locate(s, 6, 78);
  WriteNumber(s, 123);
  EXPECT_EQ(RowText(s, 6), std::string(80, ' '));
  EXPECT_EQ(RowText(s, 7).substr(0, 5), " 123 ");

  // Text takes the current colours; clearing blanks the screen in the
  // current background colour and homes the cursor.
  SetColours(s, kBrightWhite, kRed);
  Locate(s, 9, 1);
  WriteLine(s, "X");
  EXPECT_EQ(s.cells[8][0], (Cell{'X', kBrightWhite, kRed}));
  EXPECT_EQ(s.row, 10);
  EXPECT_EQ(s.col, 1);
  SetColours(s, kBrightWhite, kGreen);
  ClearScreen(s);
  EXPECT_EQ(s.row, 1);
  EXPECT_EQ(s.col, 1);
  for (int r = 0; r < kScreenRows; ++r) {
    for (int c = 0; c < kScreenCols; ++c) {
      ASSERT_EQ(s.cells[r][c].ch, ' ');
      ASSERT_EQ(s.cells[r][c].bg, kGreen);
    }
  }

  // The bell shows nothing and ends the line.
  Locate(s, 3, 10);
  Bell(s);
  EXPECT_EQ(RowText(s, 3), std::string(80, ' '));
  EXPECT_EQ(s.row, 4);
  EXPECT_EQ(s.col, 1);
}

// A line written at the cursor clears what is left of its row, and every
// further row it reaches, so nothing of a longer text that stood there is
// left beside it; a text written without a line end (the title, the bar)
// overwrites only its own cells.
TEST(WriteLine, ClearsEveryRowItReusesToTheEnd) {
  Screen s = Blank();
  Locate(s, 5, 1);
  WriteLine(s, std::string(100, 'L'));  // rows 5 and 6
  WritePieces(s, {std::string(70, 'M'), "tail", std::string(30, 'N')});  // rows 7 and 8
  Locate(s, 5, 1);
  WriteLine(s, "short");
  EXPECT_EQ(RowText(s, 5), Pad("short", 80));
  EXPECT_EQ(RowText(s, 6), Pad(std::string(20, 'L'), 80));  // not reached: left alone
  // A piece that does not fit leaves the rest of its row blank, and the row
  // it starts on holds only what this line wrote.
  Locate(s, 6, 1);
  WritePieces(s, {std::string(60, 'a'), std::string(30, 'b')});
  EXPECT_EQ(RowText(s, 6), Pad(std::string(60, 'a'), 80));
  EXPECT_EQ(RowText(s, 7), Pad(std::string(30, 'b'), 80));
  EXPECT_EQ(RowText(s, 8), Pad(std::string(30, 'N'), 80));
  // From the middle of a row: the cells before the cursor stay.
  Locate(s, 8, 3);
  WriteLine(s, "x");
  EXPECT_EQ(RowText(s, 8), Pad("NNx", 80));
  // Blanked in the current colours, as the line's own cells are.
  SetColours(s, kBrightWhite, kRed);
  Locate(s, 8, 1);
  WriteLine(s, "red");
  EXPECT_EQ(s.cells[7][79], (Cell{' ', kBrightWhite, kRed}));
  // Without a line end nothing else is touched.
  Locate(s, 7, 1);
  WriteText(s, "T");
  EXPECT_EQ(RowText(s, 7), Pad("T" + std::string(29, 'b'), 80));
}

// In a transcript a screen text is one line, whatever rows it takes on the
// screen: a line longer than a row, a line whose piece moved to the next
// row, a line wrapping on row 25 where the screen does not scroll. Texts
// written without a line end that do not fit one row (the title, then the
// banner) are lines of their own.
TEST(Transcript, EachScreenTextIsOneLine) {
  const std::string longWords =
      "FLAVOR \"crash\" is not a flavour a mailer sends: set MSG for stored messages, or "
      "OUT, CUT, HUT, DUT or IUT for packets";
  struct Case {
    const char* name;
    int row;
    std::function<void(Screen&)> write;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"a line longer than a row", 5, [&](Screen& s) { WriteLine(s, longWords); }, {longWords}},
      {"pieces, one moved to the next row", 5,
       [](Screen& s) { WritePieces(s, {std::string(60, 'h'), ": ", std::string(30, 'w')}); },
       {std::string(60, 'h') + ": " + std::string(30, 'w')}},
      {"a long line on row 25", 25, [&](Screen& s) { WriteLine(s, longWords); }, {longWords}},
      {"a line joining the text held on its row, one piece moved to the next row", 5,
       [](Screen& s) {
         WriteText(s, "Name: ");
         WritePieces(s, {std::string(70, 'n'), " and", "   "});
         WriteLine(s, "next");
       },
       {"Name: " + std::string(70, 'n') + " and", "next"}},
      {"two lines, each longer than a row", 4,
       [&](Screen& s) {
         WriteLine(s, longWords);
         WriteLine(s, longWords);
       },
       {longWords, longWords}},
      {"texts without a line end that do not share a row", 1,
       [](Screen& s) {
         WriteText(s, kTitleLine);
         WriteText(s, kBannerLine);
         NewLine(s);
       },
       {kTitleLine, kBannerLine}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedStdout out;
    Screen s;
    StartScreen(s, ScreenOutput::kTranscript);
    Locate(s, c.row, 1);
    c.write(s);
    FinishScreen(s);
    // Lines end as text files do on this system.
    const std::string nl = ThisSystem() == HostSystem::kWindows ? "\r\n" : "\n";
    std::string want;
    for (const std::string& line : c.lines) want += line + nl;
    EXPECT_EQ(out.Bytes(), want);
  }
}

// A transcript keeps no cells, but its cursor moves as the screen's does,
// with a line held on the row or none: what is written next lands where it
// would on the screen.
TEST(Transcript, CursorMovesAsOnTheScreen) {
  struct Case {
    const char* name;
    int row, col;
    const char* held;  // written first, with no line end
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"short pieces", 5, 1, "", {"ab", "cd"}},
      {"a piece that does not fit moves on", 5, 1, "", {std::string(60, 'a'), std::string(30, 'b')}},
      {"a row's worth that does not fit moves on", 5, 1, "", {std::string(60, 'a'), std::string(80, 'b')}},
      {"exactly a row", 7, 1, "", {std::string(80, 'a')}},
      {"three rows", 3, 1, "", {std::string(200, 'a'), "b"}},
      {"from column 40", 9, 40, "", {std::string(41, 'a')}},
      {"from column 40 to column 80, then a piece that fits the next row", 9, 40, "",
       {std::string(41, 'a'), std::string(40, 'b')}},
      {"on row 25", 25, 1, "", {std::string(170, 'a')}},
      {"no pieces", 4, 1, "", {}},
      {"joining a held text", 5, 1, "Name: ", {std::string(70, 'n'), " and"}},
      {"joining a held text, a row's worth moved on", 5, 1, "Name: ", {std::string(70, 'n'), std::string(80, 'm')}},
      {"held text on row 25", 25, 10, "x", {std::string(100, 'n')}},
  };
  // The line ends at column 1 of the row after it: the rows it took show.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int where[2][2];
    for (int k = 0; k < 2; ++k) {
      CapturedStdout out;
      Screen s;
      StartScreen(s, k == 0 ? ScreenOutput::kNone : ScreenOutput::kTranscript);
      Locate(s, c.row, c.col);
      WriteText(s, c.held);
      const std::vector<std::string_view> views(c.pieces.begin(), c.pieces.end());
      switch (views.size()) {
        case 0: WritePieces(s, {}); break;
        case 1: WritePieces(s, {views[0]}); break;
        default: WritePieces(s, {views[0], views[1]}); break;
      }
      where[k][0] = s.row;
      where[k][1] = s.col;
      FinishScreen(s);
    }
    EXPECT_EQ(where[1][0], where[0][0]);
    EXPECT_EQ(where[1][1], where[0][1]);
  }
}

// A transcript line shows printable ASCII as it is, a control byte or 127
// as a blank and a byte from 128 up as its glyph, wherever the byte lies
// in a line shorter than, as long as, or longer than the eight bytes
// looked at in one turn; the text's trailing blanks go.
TEST(Transcript, EveryByteShownAtEveryPlace) {
  const unsigned char bytes[] = {0, 7, 27, 31, 32, 33, 65, 126, 127, 128, 176, 227, 255};
  const std::string nl = ThisSystem() == HostSystem::kWindows ? "\r\n" : "\n";
  for (size_t length : {1, 7, 8, 9, 16, 19})
  for (unsigned char b : bytes) {
    for (size_t at = 0; at < length; ++at) {
      std::string text(length, 'x');
      text[at] = static_cast<char>(b);
      // Trailing blanks of the text go (a control byte made a blank stays).
      size_t end = text.size();
      while (end > 0 && text[end - 1] == ' ') --end;
      std::string want;
      for (size_t i = 0; i < end; ++i) {
        if (i != at) {
          want += 'x';
        } else if (b < 32 || b == 127) {
          want += ' ';
        } else if (b < 127) {
          want += static_cast<char>(b);
        } else {
          want += Cp437Glyph(b);
        }
      }
      std::string got;
      {
        CapturedStdout out;
        Screen s;
        StartScreen(s, ScreenOutput::kTranscript);
        Locate(s, 5, 1);
        WritePieces(s, {text.substr(0, at), text.substr(at)});
        WriteLine(s, text);
        FinishScreen(s);
        got = out.Bytes();
      }
      EXPECT_EQ(got, want + nl + want + nl) << "byte " << int(b) << " at " << at << " of " << length;
    }
  }
}

// The trailing blanks of a line go, however its pieces share them: a
// piece of blanks only, blanks at the end of a piece before it, blanks
// within the line (which stay), a line of blanks only. A line joining a
// text held on its row loses the same blanks.
TEST(Transcript, TrailingBlanksGoAcrossPieces) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::string line;
  };
  const std::string b7(7, ' '), b8(8, ' '), b9(9, ' '), b15(15, ' '), b23(23, ' ');
  const Case cases[] = {
      {"a piece of blanks", {"Bob Jones", b23}, "Bob Jones"},
      {"blanks ending the piece before", {"ab  ", b15}, "ab"},
      {"an empty piece between", {"ab" + b7, "", b8}, "ab"},
      {"blanks within stay", {"a   ", "b", b9}, "a   b"},
      {"a word after eight blanks", {b8 + "x" + b7}, b8 + "x"},
      {"the text's first byte kept", {"x" + b15}, "x"},
      {"after blanks only", {b9, "y", b15}, b9 + "y"},
      {"blanks only", {b15, b8}, ""},
      {"no pieces", {}, ""},
  };
  const std::string nl = ThisSystem() == HostSystem::kWindows ? "\r\n" : "\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string held : {"", ">"}) {
      CapturedStdout out;
      Screen s;
      StartScreen(s, ScreenOutput::kTranscript);
      Locate(s, 5, 1);
      WriteText(s, held);
      std::vector<std::string_view> v(c.pieces.begin(), c.pieces.end());
      v.resize(3);
      switch (c.pieces.size()) {
        case 0: WritePieces(s, {}); break;
        case 1: WritePieces(s, {v[0]}); break;
        case 2: WritePieces(s, {v[0], v[1]}); break;
        default: WritePieces(s, {v[0], v[1], v[2]}); break;
      }
      FinishScreen(s);
      EXPECT_EQ(out.Bytes(), held + c.line + nl) << "held \"" << held << "\"";
    }
  }
}

// The screen never scrolls: writing past column 80 of row 25, or a line end
// on row 25, leaves every row where it was.
TEST(WriteText, NoScrollingAtRow25) {
  Screen s = Blank();
  Locate(s, 1, 1);
  WriteText(s, "top row");
  Locate(s, 24, 1);
  WriteText(s, "row 24");
  Locate(s, 25, 1);
  WriteText(s, std::string(80, '5'));
  EXPECT_EQ(s.row, 25);
  EXPECT_EQ(s.col, 1);
  NewLine(s);
  EXPECT_EQ(s.row, 25);
  WriteText(s, "more");
  EXPECT_EQ(s.row, 25);
  EXPECT_EQ(RowText(s, 1), Pad("top row", 80));
  EXPECT_EQ(RowText(s, 24), Pad("row 24", 80));
  EXPECT_EQ(RowText(s, 25), "more" + std::string(76, '5'));
}

// Every status text at its full width, byte for byte.
TEST(StatusTexts, ExactTextsAndWidths) {
  struct Case {
    const char* constant;
    const char* text;
    size_t width;
  };
  const Case cases[] = {
      {kStatusConfig, "STATUS:  Initializing Pelidor Configuration", 80},
      {kStatusCheckpoint, "STATUS:  Initializing RBBS's Checkpoint Record", 80},
      {kStatusSearch, "STATUS:  Looking for NEW mail to export", 80},
      {kStatusExtract, "STATUS:  Extracting message text from Netmail Message Base", 80},
      {kStatusAka, "STATUS:  Attempting to make an AKA match", 79},
      {kStatusOriginHex, "STATUS:  Converting Origin Address to Hex Equivalent", 80},
      {kStatusDestinationHex, "STATUS:  Converting Destination Address to Hex Equivalent", 80},
      {kStatusAttributes, "STATUS:  Setting Attributes", 80},
      {kStatusTimeDate, "STATUS:  Setting up Time & Date fields", 80},
      {kStatusTruncate, "STATUS:  Truncating off point portion of address", 80},
      {kStatusKludge, "STATUS:  Computing those wild and crazy Kludges", 80},
      {kStatusCapitalise, "STATUS:  Attempting to PROPERLY capitalize Name Fields....", 80},
      {kStatusNetmail, "STATUS:  Writing to the Netmail subdirectory", 80},
      {kStatusOutbound, "STATUS:  Writing to OUTBOUND Area", 80},
      {kStatusMarking, "STATUS:  Marking message as sent", 80},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::string(c.constant), Pad(c.text, c.width));
  }
  EXPECT_EQ(std::string(kTitleLine), "Pelidor - Netmail for RBBS (1.01)");
  EXPECT_EQ(std::string(kBannerLine).size(), 51u);
}

// The bar on rows 23 to 25, its colours, and where the cursor goes after it.
TEST(ShowStatus, BarColoursAndCursorReturn) {
  struct Case {
    int row, col;  // cursor before
    int backRow;   // cursor row after (column 1)
  };
  const Case cases[] = {{1, 1, 1}, {2, 52, 2}, {7, 1, 7}, {22, 40, 22},
                        {23, 1, 6}, {24, 10, 6}, {25, 80, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "cursor on row " << c.row);
    Screen s = Blank();
    SetColours(s, kBrightWhite, kRed);
    Locate(s, c.row, c.col);
    ShowStatus(s, kStatusSearch);
    EXPECT_EQ(s.row, c.backRow);
    EXPECT_EQ(s.col, 1);
    EXPECT_EQ(s.fg, kBrightWhite);
    EXPECT_EQ(s.bg, kBlack);

    EXPECT_EQ(RowText(s, 23), std::string(kStatusSearch));
    for (int col = 0; col < 80; ++col) {
      ASSERT_EQ(s.cells[22][col].fg, kBrightWhite) << col;
      ASSERT_EQ(s.cells[22][col].bg, kGreen) << col;
    }
    const std::string row24 = RowText(s, 24);
    EXPECT_EQ(row24.substr(0, 14), "Free Memory:  ");
    EXPECT_NE(row24.find("                                 Free Stack Space:  "), std::string::npos);
    EXPECT_EQ(s.cells[23][0].fg, kBlack);
    EXPECT_EQ(s.cells[23][0].bg, kBrightWhite);
    EXPECT_EQ(RowText(s, 25),
              "                                  Pelidor 1.01                                  ");
    for (int col = 0; col < 80; ++col) {
      ASSERT_EQ(s.cells[24][col].fg, kBlack) << col;
      ASSERT_EQ(s.cells[24][col].bg, kBrightWhite) << col;
    }
  }
}

// In a transcript the bar is not drawn, but the cursor and the colours go
// where they go on the screen, with a text held on the cursor's row (it
// is finished as a line of its own, as the bar's move finishes it) or
// none.
TEST(ShowStatus, TranscriptCursorAndColoursAsOnTheScreen) {
  struct Case {
    int row, col;
    const char* held;
  };
  const Case cases[] = {{1, 1, ""},   {7, 30, ""},   {22, 80, ""},  {23, 1, ""}, {25, 40, ""},
                        {4, 1, "ab"}, {22, 5, "ab"}, {24, 1, "ab"}, {25, 79, "ab"}};
  const std::string nl = ThisSystem() == HostSystem::kWindows ? "\r\n" : "\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << c.row << " col " << c.col << " held \"" << c.held << "\"");
    Screen screen = Blank();
    CapturedStdout out;
    Screen s;
    StartScreen(s, ScreenOutput::kTranscript);
    for (Screen* each : {&screen, &s}) {
      SetColours(*each, kBrightWhite, kRed);
      Locate(*each, c.row, c.col);
      WriteText(*each, c.held);
      ShowStatus(*each, kStatusSearch);
    }
    EXPECT_EQ(s.row, screen.row);
    EXPECT_EQ(s.col, screen.col);
    EXPECT_EQ(s.fg, screen.fg);
    EXPECT_EQ(s.bg, screen.bg);
    WriteLine(s, "next");
    FinishScreen(s);
    EXPECT_EQ(out.Bytes(), *c.held ? std::string(c.held) + nl + "next" + nl : "next" + nl);
  }
}

// Row 24: the label, the memory figure, the second label and the stack
// figure, each figure digits and a unit, the rest of the row blank; all of
// it on row 24, in the bar's colours.
TEST(ShowStatus, Row24HoldsBothFiguresWithinTheRow) {
  Screen s = Blank();
  ShowStatus(s, kStatusConfig);
  const std::string row = RowText(s, 24);
  const std::string label2 = "                                 Free Stack Space:  ";
  ASSERT_EQ(row.substr(0, 14), "Free Memory:  ");
  size_t at = row.find(label2);
  ASSERT_NE(at, std::string::npos);
  const std::string memory = row.substr(14, at - 14);
  const std::string rest = row.substr(at + label2.size());
  const std::string stack = rest.substr(0, rest.find(' '));
  for (const std::string& figure : {memory, stack}) {
    SCOPED_TRACE(figure);
    ASSERT_GE(figure.size(), 2u);
    EXPECT_EQ(figure.find_first_not_of("0123456789"), figure.size() - 1);
    EXPECT_NE(std::string("KMGTPEZ").find(figure.back()), std::string::npos);
  }
  EXPECT_EQ(rest.find_first_not_of(' ', stack.size()), std::string::npos) << rest;
  for (int col = 0; col < 80; ++col) {
    ASSERT_EQ(s.cells[23][col].fg, kBlack) << col;
    ASSERT_EQ(s.cells[23][col].bg, kBrightWhite) << col;
  }
  EXPECT_EQ(RowText(s, 25),
            "                                  Pelidor 1.01                                  ");

  // A shorter figure leaves nothing of a longer one behind.
  Locate(s, 24, 1);
  WriteText(s, std::string(80, '#'));
  ShowStatus(s, kStatusSearch);
  EXPECT_EQ(RowText(s, 24).find('#'), std::string::npos);
}

// Kilobytes with "K"; a figure with more digits than its room goes to the
// next larger unit. The two together never take more than the 14 columns
// the labels leave, so row 24 never runs into row 25.
TEST(ShowStatus, FigureTextsFitTheRow) {
  struct Case {
    long long memory, stack;
    const char* memoryText;
    const char* stackText;
  };
  const Case cases[] = {
      {412345, 1952, "412345K", "1952K"},
      {0, 0, "0K", "0K"},
      {-5, -1, "0K", "0K"},                           // never negative
      {20123456, 8180, "20123456K", "8180K"},         // 8 + 4 digits: exactly the row
      {123456789, 8180, "120563M", "8180K"},          // too many digits: megabytes
      {20123456, 65536, "19651M", "65536K"},          // a larger stack leaves less room
      {20123456, 200000, "20123456K", "195M"},        // the stack takes at most six columns
      {9223372036854775807LL, 9223372036854775807LL, "8388607P", "8191E"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.memoryText);
    Row24Figures f = Row24FigureTexts(c.memory, c.stack);
    EXPECT_EQ(f.memory, c.memoryText);
    EXPECT_EQ(f.stack, c.stackText);
    EXPECT_LE(f.memory.size() + f.stack.size(), 14u);
  }
}

// The AKA text is one character short: column 80 of row 23 keeps what the
// previous status text left there, and the rest of the bar starts on row 24.
TEST(ShowStatus, AkaTextLeavesColumn80OfRow23) {
  Screen s = Blank();
  Locate(s, 23, 80);
  SetColours(s, kRed, kBlack);
  WriteText(s, "#");
  Locate(s, 10, 1);
  ShowStatus(s, kStatusAka);
  EXPECT_EQ(RowText(s, 23), std::string(kStatusAka) + "#");
  EXPECT_EQ(s.cells[22][79], (Cell{'#', kRed, kBlack}));
  EXPECT_EQ(RowText(s, 24).substr(0, 14), "Free Memory:  ");
  EXPECT_EQ(s.row, 10);

  // After a full-width text, the AKA text leaves that text's last cell.
  ShowStatus(s, kStatusSearch);
  const Cell last = s.cells[22][79];
  ShowStatus(s, kStatusAka);
  EXPECT_EQ(s.cells[22][79], last);
  EXPECT_EQ(RowText(s, 24).substr(0, 14), "Free Memory:  ");
}

TEST(ShowTitleScreen, TitleOnRow1BannerOnRow2) {
  Screen s;
  StartScreen(s, ScreenOutput::kNone);
  Locate(s, 12, 5);
  WriteText(s, "left over");
  ShowTitleScreen(s);
  EXPECT_EQ(RowText(s, 1), Pad("Pelidor - Netmail for RBBS (1.01)", 80));
  EXPECT_EQ(RowText(s, 2), Pad(kBannerLine, 80));
  EXPECT_EQ(RowText(s, 12), std::string(80, ' '));
  EXPECT_EQ(s.cells[0][0].fg, kBrightWhite);
  EXPECT_EQ(s.cells[0][0].bg, kBlack);
  EXPECT_EQ(s.cells[1][0].fg, kBrightWhite);
  EXPECT_EQ(s.row, 2);
  EXPECT_EQ(s.col, 52);

  // The first status text sends the cursor back to row 2, column 1.
  ShowStatus(s, kStatusConfig);
  EXPECT_EQ(s.row, 2);
  EXPECT_EQ(s.col, 1);
}

// A writer's two lines at the cursor, each ending with its blanks; a
// stored message's name follows its words on the row.
TEST(ShowWriterLines, WhatForWhomThenTheNames) {
  for (bool stored : {false, true}) {
    SCOPED_TRACE(stored ? "stored" : "packed");
    Screen s;
    StartScreen(s, ScreenOutput::kNone);
    Locate(s, 7, 1);
    std::string first;
    if (stored) {
      ShowStoredWriterLines(s, "13.MSG", "2:5020/1.3", "John Smith", "Bob Jones");
      first = "Creating Netmail as 13.MSG for 2:5020/1.3";
    } else {
      ShowWriterLines(s, "Creating FTSC-0001 Netmail Packet", "2:5020/1.3 via 2:5020/1", "John Smith",
                      "Bob Jones");
      first = "Creating FTSC-0001 Netmail Packet for 2:5020/1.3 via 2:5020/1";
    }
    EXPECT_EQ(RowText(s, 7), Pad(first + std::string(15, ' '), 80));
    EXPECT_EQ(RowText(s, 8), Pad("From:  John Smith     To:  Bob Jones" + std::string(23, ' '), 80));
    EXPECT_EQ(s.row, 9);
    EXPECT_EQ(s.col, 1);
  }
}

TEST(EndScreens, NoNewMailAndEndScreen) {
  Screen s = Blank();
  Locate(s, 4, 1);
  ShowNoNewMail(s);
  EXPECT_EQ(RowText(s, 4), Pad("No New Mail to Export.", 80));
  EXPECT_EQ(s.row, 5);
  EXPECT_EQ(s.col, 1);

  // The end screen is cleared in the colours last set: red after a
  // problem report.
  SetColours(s, kBrightWhite, kRed);
  ShowEndScreen(s);
  EXPECT_EQ(RowText(s, 12), Pad(std::string(14, ' ') + "Thank you for using Pelidor - Netmail for RBBS-PC", 80));
  EXPECT_EQ(RowText(s, 13), Pad(std::string(14, ' ') + "       Another FINE User-Developed Program", 80));
  EXPECT_EQ(RowText(s, 1), std::string(80, ' '));
  EXPECT_EQ(s.cells[0][0].bg, kRed);
  EXPECT_EQ(s.cells[11][14], (Cell{'T', kBrightWhite, kRed}));
}

// On a terminal the picture goes out at most once every `presentEvery`
// while the steps run; PresentScreenNow, the end screen and FinishScreen
// always send the whole current picture, bell included.
TEST(PresentScreen, DefersWhileRunningAndSendsAtEveryStop) {
  CapturedStdout out;
  Screen s;
  StartScreen(s, ScreenOutput::kTerminal);
  s.presentEvery = 3600;  // nothing is due during the test
  ShowTitleScreen(s);     // the first picture always goes out
  size_t first = out.Bytes().size();
  EXPECT_GT(first, 0u);
  EXPECT_TRUE(TerminalShowsModel(s));

  ShowStatus(s, kStatusSearch);
  ShowStatus(s, kStatusExtract);
  SetColours(s, kBrightWhite, kRed);
  Locate(s, 5, 1);
  WriteLine(s, "Rats! Error was  53  on message");
  Bell(s);
  PresentScreen(s);
  EXPECT_EQ(out.Bytes().size(), first);
  EXPECT_FALSE(TerminalShowsModel(s));

  PresentScreenNow(s);
  std::string sent = out.Bytes();
  EXPECT_GT(sent.size(), first);
  EXPECT_TRUE(TerminalShowsModel(s));
  EXPECT_NE(sent.find("Rats! Error was  53  on message", first), std::string::npos);
  EXPECT_NE(sent.find('\a', first), std::string::npos);
  // The cursor is left where the model has it: row 7 (after the bell's
  // line end), column 1.
  EXPECT_EQ(sent.substr(sent.size() - 6), "\x1b[7;1H");

  // Nothing changed: a second "now" sends only the cursor position.
  PresentScreenNow(s);
  EXPECT_EQ(out.Bytes().size(), sent.size() + 6);

  // The end screen shows what stood before its pause, then the end lines.
  ShowNoNewMail(s);
  EXPECT_FALSE(TerminalShowsModel(s));
  ShowEndScreen(s);
  EXPECT_TRUE(TerminalShowsModel(s));
  std::string all = out.Bytes();
  EXPECT_NE(all.find("No New Mail to Export.", sent.size()), std::string::npos);
  EXPECT_NE(all.find("Another FINE User-Developed Program", sent.size()), std::string::npos);
  EXPECT_LT(all.find("No New Mail to Export.", sent.size()),
            all.find("Another FINE User-Developed Program", sent.size()));

  // With no interval every call sends.
  s.presentEvery = 0;
  size_t before = out.Bytes().size();
  ShowStatus(s, kStatusMarking);
  EXPECT_GT(out.Bytes().size(), before);
  EXPECT_TRUE(TerminalShowsModel(s));
}

// On a terminal a status bar is drawn only when its rows are next needed,
// yet every picture sent is the one the same steps leave on a screen that
// draws each bar at once: bars passed over, a shorter bar over a waiting
// one, a line written over a waiting bar, a clear. Row 24's figures are
// taken when the bar is drawn, so only its labels are compared.
TEST(PresentScreen, TerminalBarsAsDrawnAtOnce) {
  struct Case {
    const char* name;
    std::function<void(Screen&)> steps;
  };
  const Case cases[] = {
      {"bars passed over",
       [](Screen& s) {
         ShowStatus(s, kStatusSearch);
         ShowStatus(s, kStatusExtract);
         ShowStatus(s, kStatusMarking);
       }},
      {"the AKA text over a waiting bar, over a byte on column 80 of row 23",
       [](Screen& s) {
         Locate(s, 23, 80);
         SetColours(s, kRed, kBlack);
         WriteText(s, "#");
         Locate(s, 10, 1);
         ShowStatus(s, kStatusSearch);
         ShowStatus(s, kStatusAka);
       }},
      {"the AKA text first",
       [](Screen& s) {
         Locate(s, 23, 80);
         WriteText(s, "#");
         ShowStatus(s, kStatusAka);
       }},
      {"a text over a waiting bar",
       [](Screen& s) {
         ShowStatus(s, kStatusNetmail);
         Locate(s, 25, 70);
         WriteText(s, "x");
       }},
      {"a line over a waiting bar, then a report",
       [](Screen& s) {
         ShowStatus(s, kStatusOutbound);
         Locate(s, 24, 1);
         SetColours(s, kBrightWhite, kRed);
         WriteLine(s, "over the bar");
         Locate(s, 5, 1);
         WritePieces(s, {"Rats! Error was ", " 53 ", " on message ", "  12"});
       }},
      {"a writer's lines between bars, the cursor in the bar's rows",
       [](Screen& s) {
         Locate(s, 21, 1);
         ShowStatus(s, kStatusExtract);
         ShowWriterLines(s, "Creating FTSC-0001 Netmail Packet", "1:100/1", "John Smith", "Bob Jones");
         ShowStatus(s, kStatusMarking);
         ShowWriterLines(s, "Creating FTSC-0001 Netmail Packet", "1:100/2", "John Smith", "Bob Jones");
         ShowStatus(s, kStatusSearch);
       }},
      {"a clear after a waiting bar",
       [](Screen& s) {
         ShowStatus(s, kStatusKludge);
         SetColours(s, kBrightWhite, kRed);
         ClearScreen(s);
         ShowStatus(s, kStatusAka);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen = Blank();
    c.steps(screen);
    CapturedStdout out;
    Screen s;
    StartScreen(s, ScreenOutput::kTerminal);
    s.presentEvery = 3600;  // nothing is due during the test
    SetColours(s, kBrightWhite, kBlack);
    ClearScreen(s);
    PresentScreenNow(s);
    c.steps(s);
    PresentScreenNow(s);
    EXPECT_TRUE(TerminalShowsModel(s));
    EXPECT_EQ(s.row, screen.row);
    EXPECT_EQ(s.col, screen.col);
    EXPECT_EQ(s.fg, screen.fg);
    EXPECT_EQ(s.bg, screen.bg);
    for (int row = 1; row <= kScreenRows; ++row) {
      if (row != 24) {
        EXPECT_EQ(RowText(s, row), RowText(screen, row)) << "row " << row;
      }
      for (int col = 1; col <= kScreenCols; ++col) {
        const Cell& want = screen.cells[row - 1][col - 1];
        const Cell& got = s.cells[row - 1][col - 1];
        ASSERT_TRUE(got.fg == want.fg && got.bg == want.bg) << "colours of row " << row << " col " << col;
      }
    }
    const bool barOn24 = RowText(screen, 24).substr(0, 14) == "Free Memory:  ";
    EXPECT_EQ(RowText(s, 24).substr(0, 14) == "Free Memory:  ", barOn24);
    if (!barOn24) {
      EXPECT_EQ(RowText(s, 24), RowText(screen, 24));
    }
  }
}

// In a transcript, "now" sends the finished lines that are held back, and
// not the line still being written; the bytes are those of the transcript.
TEST(PresentScreen, NowSendsTheFinishedTranscriptLines) {
  CapturedStdout out;
  Screen s;
  StartScreen(s, ScreenOutput::kTranscript);
  ShowTitleScreen(s);
  ShowStatus(s, kStatusConfig);
  Locate(s, 5, 1);
  WriteLine(s, "Rats! Error was  53  on message");
  WriteText(s, "Rats! Netmail");
  PresentScreen(s);
  EXPECT_EQ(out.Bytes(), "");
  PresentScreenNow(s);
  // Lines end as the system's text files do, as the log's lines.
  const std::string nl = ThisSystem() == HostSystem::kWindows ? "\r\n" : "\n";
  EXPECT_EQ(out.Bytes(), std::string(kTitleLine) + nl + kBannerLine + nl +
                             "Rats! Error was  53  on message" + nl);
  WriteLine(s, " area");
  FinishScreen(s);
  EXPECT_EQ(out.Bytes(), std::string(kTitleLine) + nl + kBannerLine + nl +
                             "Rats! Error was  53  on message" + nl + "Rats! Netmail area" + nl);
}

}  // namespace
}  // namespace pel
