// The status bar (rows 23 to 25) and the screens of the start and the end
// of a run.
#pragma once

#include <string>
#include <string_view>

#include "console/screen.h"

namespace pel {

// Status texts, filled with blanks to their full width (80 characters; the
// AKA text is 79, so column 80 of row 23 keeps what was there).
extern const char kStatusConfig[];
extern const char kStatusCheckpoint[];
extern const char kStatusSearch[];
extern const char kStatusExtract[];
extern const char kStatusAka[];
extern const char kStatusOriginHex[];
extern const char kStatusDestinationHex[];
extern const char kStatusAttributes[];
extern const char kStatusTimeDate[];
extern const char kStatusTruncate[];
extern const char kStatusKludge[];
extern const char kStatusCapitalise[];
extern const char kStatusNetmail[];
extern const char kStatusOutbound[];
extern const char kStatusMarking[];
extern const char kStatusInbound[];
extern const char kStatusPosting[];

extern const char kTitleLine[];
extern const char kBannerLine[];

// Rewrites the bar and sends the cursor back to its row (row 6 when it
// stood in the bar), in bright white on black. Row 24 holds the available
// memory and the free stack (platform/memory.h), each as a figure with its
// unit, and is filled with blanks to column 80.
void ShowStatus(Screen& s, std::string_view statusText);
// The same for a text of the status table; it is measured only where the
// bar is drawn. Every step of every message shows one: in a transcript
// that holds no line the bar's two moves leave only the cursor and the
// colours changed, and that is all it costs there.
inline void ShowStatus(Screen& s, const char* statusText);
// The two figures of row 24 as they are written there: kilobytes with "K"
// ("123456K"); a figure with more digits than the row has room for is
// written in the next larger unit ("M", then "G", "T" and so on). Together they take
// at most 14 columns, what the two labels leave of the row.
std::string MemoryFigureText(long long kilobytes, int width);
struct Row24Figures {
  std::string memory;
  std::string stack;
};
Row24Figures Row24FigureTexts(long long memoryKilobytes, long long stackKilobytes);
void ShowTitleScreen(Screen& s);
// The two lines of a writer at the cursor: what it does and for which
// address, then the names.
void ShowWriterLines(Screen& s, std::string_view first, std::string_view destination,
                     std::string_view fromName, std::string_view toName);
// The same for a stored message named `fileName` ("Creating Netmail as
// 2.MSG for ..."): the words and the name are two pieces, which stand on
// one row together since the writers show their lines from column 1.
void ShowStoredWriterLines(Screen& s, std::string_view fileName, std::string_view destination,
                           std::string_view fromName, std::string_view toName);
void ShowNoNewMail(Screen& s);
// Byte 7 and a line end at the cursor.
void SoundAbortBell(Screen& s);
// Shows the screen as it stands and pauses; then clears in the current
// colours and writes the two closing lines.
void ShowEndScreen(Screen& s);

inline void ShowStatus(Screen& s, const char* statusText) {
  if (s.output == ScreenOutput::kTranscript && s.pendingRow == 0 && s.pending.empty()) {
    if (s.row > 22) s.row = 6;
    s.col = 1;
    s.fg = kBrightWhite;
    s.bg = kBlack;
    return;
  }
  ShowStatus(s, s.output == ScreenOutput::kTranscript ? std::string_view() : std::string_view(statusText));
}

}  // namespace pel
