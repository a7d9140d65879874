// The 80x25 text screen.
//
// The program writes to a model of the screen: one byte and a foreground
// and background colour per cell, a cursor and the current colours, with
// the writing and wrapping rules of a DOS text screen. The screen never
// scrolls. The model is shown in one of three ways:
//  - on a terminal: the cells that changed are sent with ANSI sequences,
//    each byte as its code page 437 glyph. While messages flow the picture
//    is sent at most once every `presentEvery` seconds; at every stop (a
//    pause, a problem report, another program taking the terminal, the end)
//    it is sent at once, so what a person sees while the program stands
//    still is always the whole current screen;
//  - as a transcript (standard output is not a terminal): every text but
//    the status bar becomes a plain line, in the order written, with no
//    escape sequence at all (the status bar is not drawn in this mode, so
//    lines that reach rows 23 to 25 at the cursor are kept too). A text
//    stays one line however many rows it takes on the screen, and so does a
//    line written piece by piece: the transcript is read by grep and mail
//    filters, which must find a text whole. Nothing shows the cells then,
//    so they are not kept;
//  - not at all (tests).
#pragma once

#include <cstdint>
#include <string>
#include <initializer_list>
#include <string_view>

namespace pel {

constexpr int kScreenRows = 25;
constexpr int kScreenCols = 80;

enum Colour : uint8_t { kBlack = 0, kGreen = 2, kRed = 4, kGrey = 7, kBrightWhite = 15 };

struct Cell {
  unsigned char ch = ' ';
  uint8_t fg = kGrey;
  uint8_t bg = kBlack;
};

inline bool operator==(const Cell& a, const Cell& b) {
  return a.ch == b.ch && a.fg == b.fg && a.bg == b.bg;
}
inline bool operator!=(const Cell& a, const Cell& b) { return !(a == b); }

enum class ScreenOutput { kNone, kTerminal, kTranscript };

struct Screen {
  Cell cells[kScreenRows][kScreenCols];
  int row = 1;  // cursor, 1-based
  int col = 1;
  uint8_t fg = kGrey;
  uint8_t bg = kBlack;
  ScreenOutput output = ScreenOutput::kNone;

  // Terminal renderer: what the terminal shows now.
  Cell shown[kScreenRows][kScreenCols];
  bool dirty[kScreenRows] = {};
  bool started = false;
  bool bellPending = false;
  // PresentScreen sends the picture only when this long (seconds on the
  // monotonic clock) has passed since it was last sent.
  double presentEvery = 0.040;
  double lastPresent = 0;

  // On a terminal, the status bar waiting to be drawn: its text, and the
  // function that draws it (console/status), called before anything else
  // is written to the cells and before the picture is sent. nullptr: no
  // bar waits.
  std::string barWaiting;
  void (*drawBar)(Screen&, std::string_view) = nullptr;
  // The status bar's row 24 as last composed, and the two figures it shows
  // (kilobytes), so that it is composed again only when they change.
  std::string barRow24;
  long long barMemory = -1;
  long long barStack = -1;

  // A line (WriteLine, WritePieces) is being written: the rows it reaches
  // are blanked first, and in the transcript its pieces make one line.
  bool inLine = false;

  // Transcript: the text written since the last line, the row where it
  // goes on, and the finished lines not yet sent, each already with the
  // line end of this system's text files.
  std::string pending;
  int pendingRow = 0;
  std::string transcript;
  std::string_view lineEnd = "\n";
};

void StartScreen(Screen& s, ScreenOutput output);
// Restores the terminal (cursor below the picture, default colours).
void FinishScreen(Screen& s);

void ClearScreen(Screen& s);
void Locate(Screen& s, int row, int col);
void SetColours(Screen& s, int fg, int bg);
// Writes at the cursor. A text longer than what is left of the row starts
// on the next row unless the cursor is at column 1; writing column 80 moves
// the cursor to column 1 of the next row.
void WriteText(Screen& s, std::string_view text);
// Moves the cursor to column 1 of the next row.
void NewLine(Screen& s);
// A line at the cursor, then its line end. What is left of the row from
// the cursor, and every further row the line reaches, is blanked first (in
// the current colours), so that nothing of a longer text that stood there
// before is left beside it.
void WriteLine(Screen& s, std::string_view text);
// A line printed piece by piece, then its line end: each piece that does
// not fit on what is left of the row starts on the next row. Rows are
// blanked as for WriteLine; in the transcript the pieces make one line.
void WritePieces(Screen& s, std::initializer_list<std::string_view> pieces);
// A number as the screen prints it: sign or blank, digits, one blank.
void WriteNumber(Screen& s, long long value);
// Byte 7: sounds the bell, shows nothing.
void Bell(Screen& s);
// Draws the status bar that waits to be drawn (on a terminal), leaving the
// cursor, the colours and the line being written as they were.
void DrawWaitingBar(Screen& s);
// Sends what changed to the terminal, unless the picture was sent less
// than `presentEvery` ago: then the changes wait for the next call. For the
// steps of the run, where the next change follows within microseconds.
void PresentScreen(Screen& s);
// Sends what changed now: on a terminal the whole current picture, in a
// transcript the finished lines. Called before everything that stops the
// program or hands the output to someone else: a pause, a problem report,
// running another program, the end.
void PresentScreenNow(Screen& s);
// Sends the finished transcript lines (they are held in bunches; this is
// called before another program may write to the same output, and at the
// end).
void FlushTranscript(Screen& s);

// The text of one row (1-based), for tests.
std::string RowText(const Screen& s, int row);

}  // namespace pel
