#include "console/status.h"

#include <string>

#include "platform/memory.h"
#include "platform/terminal.h"

namespace pel {

const char kStatusConfig[] =
    "STATUS:  Initializing Pelidor Configuration                                     ";
const char kStatusCheckpoint[] =
    "STATUS:  Initializing RBBS's Checkpoint Record                                  ";
const char kStatusSearch[] =
    "STATUS:  Looking for NEW mail to export                                         ";
const char kStatusExtract[] =
    "STATUS:  Extracting message text from Netmail Message Base                      ";
const char kStatusAka[] =
    "STATUS:  Attempting to make an AKA match                                       ";
const char kStatusOriginHex[] =
    "STATUS:  Converting Origin Address to Hex Equivalent                            ";
const char kStatusDestinationHex[] =
    "STATUS:  Converting Destination Address to Hex Equivalent                       ";
const char kStatusAttributes[] =
    "STATUS:  Setting Attributes                                                     ";
const char kStatusTimeDate[] =
    "STATUS:  Setting up Time & Date fields                                          ";
const char kStatusTruncate[] =
    "STATUS:  Truncating off point portion of address                                ";
const char kStatusKludge[] =
    "STATUS:  Computing those wild and crazy Kludges                                 ";
const char kStatusCapitalise[] =
    "STATUS:  Attempting to PROPERLY capitalize Name Fields....                      ";
const char kStatusNetmail[] =
    "STATUS:  Writing to the Netmail subdirectory                                    ";
const char kStatusOutbound[] =
    "STATUS:  Writing to OUTBOUND Area                                               ";
const char kStatusInbound[] =
    "STATUS:  Reading inbound netmail                                                ";
const char kStatusPosting[] =
    "STATUS:  Posting to the Netmail Message Base                                    ";
const char kStatusMarking[] =
    "STATUS:  Marking message as sent                                                ";

const char kTitleLine[] = "Pelidor - Netmail for RBBS (1.01)";
const char kBannerLine[] = "Turns RBBS-PC netmail into FidoNet .MSG and packets";

namespace {
const char kFreeMemoryLabel[] = "Free Memory:  ";
const char kFreeStackLabel[] = "                                 Free Stack Space:  ";
const char kTitleBar[] =
    "                                  Pelidor 1.01                                  ";
const char kNoNewMail[] = "No New Mail to Export.                                          ";
const char kThanks[] = "Thank you for using Pelidor - Netmail for RBBS-PC";
const char kFineProgram[] = "       Another FINE User-Developed Program";

// Columns of row 24 the figures share, and the most the stack figure takes
// (five digits and the unit: up to 97 MB of stack in kilobytes).
constexpr int kFigureColumns = kScreenCols - 14 - 52;
constexpr int kStackFigureWidth = 6;
}  // namespace

std::string MemoryFigureText(long long kilobytes, int width) {
  static const char kUnits[] = {'K', 'M', 'G', 'T', 'P', 'E', 'Z'};
  if (kilobytes < 0) kilobytes = 0;
  size_t unit = 0;
  std::string digits = std::to_string(kilobytes);
  while (static_cast<int>(digits.size()) + 1 > width && unit + 1 < sizeof kUnits) {
    kilobytes /= 1024;
    ++unit;
    digits = std::to_string(kilobytes);
  }
  return digits + kUnits[unit];
}

Row24Figures Row24FigureTexts(long long memoryKilobytes, long long stackKilobytes) {
  Row24Figures f;
  f.stack = MemoryFigureText(stackKilobytes, kStackFigureWidth);
  f.memory = MemoryFigureText(memoryKilobytes, kFigureColumns - static_cast<int>(f.stack.size()));
  return f;
}

namespace {

// The bar's three rows in the cells, the cursor and the colours left where
// the drawing leaves them.
void DrawStatusBar(Screen& s, std::string_view statusText) {
  Locate(s, 23, 1);
  SetColours(s, kBrightWhite, kGreen);
  WriteText(s, statusText);
  SetColours(s, kBlack, kBrightWhite);
  long long memory = AvailableMemoryKilobytes();
  long long stack = FreeStackKilobytes();
  if (s.barRow24.empty() || memory != s.barMemory || stack != s.barStack) {
    Row24Figures figures = Row24FigureTexts(memory, stack);
    s.barRow24 = kFreeMemoryLabel + figures.memory + kFreeStackLabel + figures.stack;
    // A full row: it starts at column 1 of row 24 also after the AKA text,
    // which leaves the cursor on column 80 of row 23, and leaves nothing of
    // the last bar's figures behind.
    s.barRow24.resize(kScreenCols, ' ');
    s.barMemory = memory;
    s.barStack = stack;
  }
  WriteText(s, s.barRow24);
  Locate(s, 25, 1);
  WriteText(s, kTitleBar);
}

}  // namespace

void ShowStatus(Screen& s, std::string_view statusText) {
  int noted = s.row;
  if (s.output == ScreenOutput::kTranscript) {
    // The bar is never part of the transcript: only its effect on the
    // cursor and the colours matters, and the figures need not be taken.
    Locate(s, 23, 1);
    SetColours(s, kBrightWhite, kBlack);
    Locate(s, noted <= 22 ? noted : 6, 1);
    return;
  }
  if (s.output == ScreenOutput::kTerminal) {
    // Drawn when its rows are next needed: before anything else is written
    // to the cells, or the picture is sent. The steps of a message show a
    // bar each; only the last before a line or a picture is drawn. A bar
    // that waits is passed over only for one that covers its three rows
    // (a text of the row's width): what a shorter text leaves on row 23
    // is the waiting bar's.
    if (statusText.size() != static_cast<size_t>(kScreenCols)) DrawWaitingBar(s);
    s.barWaiting.assign(statusText.data(), statusText.size());
    s.drawBar = DrawStatusBar;
  } else {
    DrawStatusBar(s, statusText);
  }
  SetColours(s, kBrightWhite, kBlack);
  Locate(s, noted <= 22 ? noted : 6, 1);
  PresentScreen(s);
}

namespace {
constexpr std::string_view kBlanks15("               ");
constexpr std::string_view kBlanks23("                       ");
}  // namespace

void ShowWriterLines(Screen& s, std::string_view first, std::string_view destination,
                     std::string_view fromName, std::string_view toName) {
  WritePieces(s, {first, " for ", destination, kBlanks15});
  WritePieces(s, {"From:  ", fromName, "     ", "To:  ", toName, kBlanks23});
  PresentScreen(s);
}

void ShowStoredWriterLines(Screen& s, std::string_view fileName, std::string_view destination,
                           std::string_view fromName, std::string_view toName) {
  WritePieces(s, {"Creating Netmail as ", fileName, " for ", destination, kBlanks15});
  WritePieces(s, {"From:  ", fromName, "     ", "To:  ", toName, kBlanks23});
  PresentScreen(s);
}

void ShowTitleScreen(Screen& s) {
  ClearScreen(s);
  SetColours(s, kBrightWhite, kBlack);
  Locate(s, 1, 1);
  WriteText(s, kTitleLine);
  WriteText(s, kBannerLine);
  PresentScreen(s);
}

void ShowNoNewMail(Screen& s) {
  WriteLine(s, kNoNewMail);
  PresentScreen(s);
}

void SoundAbortBell(Screen& s) {
  Bell(s);
  PresentScreen(s);
}

void ShowEndScreen(Screen& s) {
  PresentScreenNow(s);
  PauseOneSecond();
  ClearScreen(s);
  Locate(s, 12, 15);
  WriteLine(s, kThanks);
  Locate(s, 13, 15);
  WriteLine(s, kFineProgram);
  PresentScreenNow(s);
}

}  // namespace pel
