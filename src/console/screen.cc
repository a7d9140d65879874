#include "console/screen.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "console/cp437.h"
#include "platform/system.h"
#include "platform/terminal.h"
#include "text/bytes.h"
#include "text/rules.h"

namespace pel {

namespace {

// DOS colour numbers to ANSI colour numbers (blue and red, cyan and brown
// swap places).
const int kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Finished transcript lines go out in bunches of about this many bytes: a
// run of thousands of messages makes a few writes, not one per line.
constexpr size_t kTranscriptBunch = 65536;

std::string Sgr(uint8_t fg, uint8_t bg) {
  int f = (fg & 8) ? 90 + kAnsiOf[fg & 7] : 30 + kAnsiOf[fg & 7];
  int b = (bg & 8) ? 100 + kAnsiOf[bg & 7] : 40 + kAnsiOf[bg & 7];
  return "\x1b[0;" + std::to_string(f) + ";" + std::to_string(b) + "m";
}

// Whether every byte is printable ASCII (0x20 to 0x7e). In a word, a byte
// below 0x20 or above 0x7e sets its top bit in one of the two words below
// (the usual tests for a byte less than or more than n in a word), which
// are exact for these bounds.
bool UnprintableInWord(uint64_t x) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kTops = 0x8080808080808080ull;
  const uint64_t below = (x - kOnes * 0x20) & ~x & kTops;
  const uint64_t above = ((x + kOnes) | x) & kTops;
  return (below | above) != 0;
}
bool Unprintable(unsigned char byte) { return byte < 0x20 || byte >= 0x7f; }
bool PrintableAscii(std::string_view text) {
  return !AnyByteIn(text, [](uint64_t x) { return UnprintableInWord(x); },
                    [](unsigned char b) { return Unprintable(b); });
}

void FlushTranscriptLine(Screen& s, bool always) {
  if (s.output != ScreenOutput::kTranscript) return;
  if (s.pendingRow != 0 && (always || !s.pending.empty())) {
    size_t end = LengthWithoutTrailingBlanks(s.pending);  // trailing blanks go
    // Most lines are printable ASCII only: they go out whole.
    if (PrintableAscii(std::string_view(s.pending).substr(0, end))) {
      s.transcript.append(s.pending, 0, end);
      end = 0;
    }
    // Printable ASCII is its own glyph and goes out in runs; a control byte
    // (a caller's, in a name) is a blank, as in the log; a byte from 128 up
    // is its glyph.
    size_t i = 0;
    while (i < end) {
      size_t run = i;
      while (run < end && s.pending[run] >= 0x20 && s.pending[run] < 0x7f) ++run;
      s.transcript.append(s.pending, i, run - i);
      if (run < end) {
        auto byte = static_cast<unsigned char>(s.pending[run++]);
        if (byte < 0x20 || byte == 0x7f) {
          s.transcript.push_back(' ');
        } else {
          s.transcript += Cp437Glyph(byte);
        }
      }
      i = run;
    }
    s.transcript.append(s.lineEnd.data(), s.lineEnd.size());
    if (s.transcript.size() >= kTranscriptBunch) FlushTranscript(s);
  }
  s.pending.clear();
  s.pendingRow = 0;
}

}  // namespace

void DrawWaitingBar(Screen& s) {
  if (s.drawBar == nullptr) return;
  void (*draw)(Screen&, std::string_view) = s.drawBar;
  s.drawBar = nullptr;
  const int row = s.row;
  const int col = s.col;
  const uint8_t fg = s.fg;
  const uint8_t bg = s.bg;
  const bool inLine = s.inLine;
  s.inLine = false;
  draw(s, s.barWaiting);
  s.row = row;
  s.col = col;
  s.fg = fg;
  s.bg = bg;
  s.inLine = inLine;
}

namespace {

double MonotonicSeconds() {
  using Clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

}  // namespace

void StartScreen(Screen& s, ScreenOutput output) {
  s = Screen{};
  s.output = output;
  s.lineEnd = SystemLineEnd();
  // The room for a bunch of lines is taken once, not grown into line by line.
  if (output == ScreenOutput::kTranscript) s.transcript.reserve(kTranscriptBunch + kTranscriptBunch / 4);
}

void FlushTranscript(Screen& s) {
  WriteStdout(s.transcript);
  s.transcript.clear();
}

void FinishScreen(Screen& s) {
  PresentScreenNow(s);
  FlushTranscriptLine(s, false);
  FlushTranscript(s);
  if (s.output == ScreenOutput::kTerminal && s.started) {
    // Leave the shell's cursor below the last row the program used.
    WriteStdout("\x1b[0m\x1b[?7h\x1b[" + std::to_string(s.row) + ";1H\n");
  }
}

void ClearScreen(Screen& s) {
  FlushTranscriptLine(s, false);
  s.drawBar = nullptr;  // nothing of a bar waiting would be left
  for (auto& r : s.cells) {
    for (Cell& c : r) c = Cell{' ', s.fg, s.bg};
  }
  for (bool& d : s.dirty) d = true;
  s.row = 1;
  s.col = 1;
}

void Locate(Screen& s, int row, int col) {
  if (row < 1) row = 1;
  if (row > kScreenRows) row = kScreenRows;
  if (col < 1) col = 1;
  if (col > kScreenCols) col = kScreenCols;
  // Only a transcript holds a line to end (every status bar moves the
  // cursor twice, mostly with none held).
  if (row != s.pendingRow && (s.pendingRow != 0 || !s.pending.empty())) FlushTranscriptLine(s, false);
  s.row = row;
  s.col = col;
}

void SetColours(Screen& s, int fg, int bg) {
  s.fg = static_cast<uint8_t>(fg & 15);
  s.bg = static_cast<uint8_t>(bg & 15);
}

// Blanks the row from the cursor to column 80 in the current colours.
// A transcript never shows the cells, so they are not kept there: only the
// cursor moves.
void BlankRestOfRow(Screen& s) {
  if (s.output == ScreenOutput::kTranscript) return;
  DrawWaitingBar(s);
  for (int c = s.col; c <= kScreenCols; ++c) s.cells[s.row - 1][c - 1] = Cell{' ', s.fg, s.bg};
  s.dirty[s.row - 1] = true;
}

// The cursor moves on to column 1 of the next row within one text: the
// transcript's line goes on there, and a line being written blanks it.
void ContinueOnNextRow(Screen& s) {
  s.col = 1;
  if (s.row < kScreenRows) ++s.row;  // the screen never scrolls
  if (s.output == ScreenOutput::kTranscript && s.pendingRow != 0) s.pendingRow = s.row;
  if (s.inLine) BlankRestOfRow(s);
}

void WriteText(Screen& s, std::string_view text) {
  DrawWaitingBar(s);
  if (s.col != 1 && static_cast<int>(text.size()) > kScreenCols - s.col + 1) {
    // The text does not fit: it starts on the next row. A text of its own
    // is a line of its own in the transcript; a piece of a line is not.
    if (!s.inLine) FlushTranscriptLine(s, false);
    ContinueOnNextRow(s);
  }
  // A row's worth at a time: the cells, the transcript's line, and on to
  // column 1 of the next row when column 80 was written.
  size_t at = 0;
  while (at < text.size()) {
    size_t n = std::min(text.size() - at, static_cast<size_t>(kScreenCols - s.col + 1));
    if (s.output == ScreenOutput::kTranscript) {
      if (s.pendingRow != s.row) {
        FlushTranscriptLine(s, false);
        s.pendingRow = s.row;
      }
      s.pending.append(text.data() + at, n);
    } else {
      // Locals, so the compiler need not reload them after every cell.
      Cell* cell = &s.cells[s.row - 1][s.col - 1];
      const char* from = text.data() + at;
      const uint8_t fg = s.fg;
      const uint8_t bg = s.bg;
      for (size_t i = 0; i < n; ++i) cell[i] = Cell{static_cast<unsigned char>(from[i]), fg, bg};
      s.dirty[s.row - 1] = true;
    }
    at += n;
    s.col += static_cast<int>(n);
    if (s.col > kScreenCols) ContinueOnNextRow(s);
  }
}

void NewLine(Screen& s) {
  if (s.output == ScreenOutput::kTranscript) {
    if (s.pendingRow == 0) s.pendingRow = s.row;
    FlushTranscriptLine(s, true);
  }
  s.col = 1;
  if (s.row < kScreenRows) ++s.row;
}

void WriteLine(Screen& s, std::string_view text) { WritePieces(s, {text}); }

namespace {

// The cursor moves over a piece of a line as on the screen: a piece that
// does not fit on what is left of the row starts on the next row, and
// writing column 80 moves on to column 1 of the next row.
void MoveOverPiece(Screen& s, size_t size) {
  if (static_cast<int>(size) < kScreenCols + 1 - s.col) {
    s.col += static_cast<int>(size);  // the piece ends before column 80
    return;
  }
  if (s.col != 1 && static_cast<int>(size) > kScreenCols - s.col + 1) ContinueOnNextRow(s);
  for (size_t left = size; left != 0;) {
    const size_t n = std::min(left, static_cast<size_t>(kScreenCols - s.col + 1));
    left -= n;
    s.col += static_cast<int>(n);
    if (s.col > kScreenCols) ContinueOnNextRow(s);
  }
}

// A piece of a line in a transcript: what WriteText does, with no cells
// to fill. The piece joins the line held; the cursor moves as on the
// screen, so what is written after the line lands where it would.
void AddTranscriptPiece(Screen& s, std::string_view text) {
  if (s.col != 1 && static_cast<int>(text.size()) > kScreenCols - s.col + 1) ContinueOnNextRow(s);
  if (text.empty()) return;
  if (s.pendingRow != s.row) {
    FlushTranscriptLine(s, false);
    s.pendingRow = s.row;
  }
  s.pending.append(text.data(), text.size());
  MoveOverPiece(s, text.size());
}

// A whole line in a transcript that holds no line: the cursor moves over
// its pieces as on the screen, and the pieces, their trailing blanks left
// out, are copied straight into the finished lines with their line end,
// the finished lines grown once. A line with a byte that is no printable
// ASCII is then finished the usual way, as NewLine finishes a held one.
// Every message's writer lines come here.
void WriteTranscriptLine(Screen& s, std::initializer_list<std::string_view> pieces) {
  size_t length = 0;
  for (std::string_view text : pieces) {
    MoveOverPiece(s, text.size());
    length += text.size();
  }
  // The pieces up to the last that holds more than blanks, that one cut
  // before its trailing blanks.
  const std::string_view* end = pieces.end();
  size_t lastKept = 0;
  for (; end != pieces.begin(); --end) {
    lastKept = LengthWithoutTrailingBlanks(end[-1]);
    length -= end[-1].size() - lastKept;
    if (lastKept != 0) break;
  }
  const size_t at = s.transcript.size();
  s.transcript.resize(at + length + s.lineEnd.size());
  char* out = &s.transcript[at];
  for (const std::string_view* p = pieces.begin(); p != end; ++p) {
    const size_t n = p + 1 == end ? lastKept : p->size();
    if (n != 0) std::memcpy(out, p->data(), n);
    out += n;
  }
  for (char c : s.lineEnd) *out++ = c;
  if (PrintableAscii(std::string_view(s.transcript).substr(at, length))) {
    if (s.transcript.size() >= kTranscriptBunch) FlushTranscript(s);
  } else {
    s.pending.assign(s.transcript, at, length);
    s.transcript.resize(at);
    s.pendingRow = s.row;
    FlushTranscriptLine(s, true);
  }
  s.col = 1;
  if (s.row < kScreenRows) ++s.row;
}

}  // namespace

void WritePieces(Screen& s, std::initializer_list<std::string_view> pieces) {
  if (s.output == ScreenOutput::kTranscript && s.pendingRow == 0 && s.pending.empty()) {
    s.inLine = true;
    WriteTranscriptLine(s, pieces);
    s.inLine = false;
    return;
  }
  if (s.output == ScreenOutput::kTranscript) {
    s.inLine = true;
    for (std::string_view piece : pieces) AddTranscriptPiece(s, piece);
    s.inLine = false;
    NewLine(s);
    return;
  }
  s.inLine = true;
  BlankRestOfRow(s);
  for (std::string_view piece : pieces) WriteText(s, piece);
  s.inLine = false;
  NewLine(s);
}

void WriteNumber(Screen& s, long long value) { WriteText(s, PrintedNumber(value)); }

void Bell(Screen& s) {
  if (s.output == ScreenOutput::kTerminal) s.bellPending = true;
  NewLine(s);
}

void PresentScreen(Screen& s) {
  if (s.output != ScreenOutput::kTerminal) return;
  if (s.started && MonotonicSeconds() - s.lastPresent < s.presentEvery) return;
  PresentScreenNow(s);
}

void PresentScreenNow(Screen& s) {
  if (s.output == ScreenOutput::kTranscript) FlushTranscript(s);
  if (s.output != ScreenOutput::kTerminal) return;
  DrawWaitingBar(s);
  std::string out;
  if (!s.started) {
    // Autowrap off: writing the last column of row 25 must not scroll.
    out += "\x1b[?7l\x1b[H";
    for (auto& r : s.shown) {
      for (Cell& c : r) c.ch = 0;  // unknown: forces every cell out once
    }
    s.started = true;
  }
  int curFg = -1;
  int curBg = -1;
  int termRow = -1;
  int termCol = -1;
  for (int r = 0; r < kScreenRows; ++r) {
    if (!s.dirty[r]) continue;
    s.dirty[r] = false;
    for (int c = 0; c < kScreenCols; ++c) {
      const Cell& want = s.cells[r][c];
      if (want == s.shown[r][c]) continue;
      if (termRow != r || termCol != c) {
        out += "\x1b[" + std::to_string(r + 1) + ";" + std::to_string(c + 1) + "H";
      }
      if (want.fg != curFg || want.bg != curBg) {
        out += Sgr(want.fg, want.bg);
        curFg = want.fg;
        curBg = want.bg;
      }
      out += Cp437Glyph(want.ch);
      s.shown[r][c] = want;
      termRow = r;
      termCol = c + 1;
    }
  }
  if (s.bellPending) {
    out.push_back('\a');
    s.bellPending = false;
  }
  out += "\x1b[" + std::to_string(s.row) + ";" + std::to_string(s.col) + "H";
  WriteStdout(out);
  s.lastPresent = MonotonicSeconds();
}

std::string RowText(const Screen& s, int row) {
  std::string out;
  for (const Cell& c : s.cells[row - 1]) out.push_back(static_cast<char>(c.ch));
  return out;
}

}  // namespace pel
