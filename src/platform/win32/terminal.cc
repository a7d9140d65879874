#include "platform/terminal.h"

#include "platform/win32/native.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/shared.h"
#include "platform/signals.h"

namespace pel {

namespace {

// The C runtime's standard streams in binary mode from the start, so that
// the program alone decides how its lines end: its texts (--help, --check,
// the transcript) come with CR LF already, and no second CR is put before
// their LF. A console needs no CR: it starts a new line at a LF by itself.
const bool g_binaryStreams = [] {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  return true;
}();

HANDLE StdOut() { return GetStdHandle(STD_OUTPUT_HANDLE); }
HANDLE StdIn() { return GetStdHandle(STD_INPUT_HANDLE); }

// A real console, not a file, a pipe or NUL (which _isatty takes for a
// character device, and so for a terminal).
bool IsConsole(HANDLE h) {
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

// The console output's mode before the program switched on escape
// sequences; put back at exit.
DWORD g_savedOutputMode = 0;
bool g_outputModeChanged = false;

void RestoreOutputMode() {
  if (g_outputModeChanged) SetConsoleMode(StdOut(), g_savedOutputMode);
}

// UTF-8 bytes of a character cut off at the end of the last write, kept
// for the next: the console is written in UTF-16, whole characters only.
std::string g_pendingUtf8;

// How many bytes at the end of `bytes` begin a character that is not
// complete yet (0 to 3).
size_t IncompleteTail(std::string_view bytes) {
  size_t n = bytes.size();
  for (size_t back = 1; back <= 3 && back <= n; ++back) {
    auto c = static_cast<unsigned char>(bytes[n - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return length > back ? back : 0;
  }
  return 0;
}

void WriteConsoleText(HANDLE h, std::string_view bytes) {
  std::string text = g_pendingUtf8;
  text.append(bytes.data(), bytes.size());
  size_t keep = IncompleteTail(text);
  g_pendingUtf8 = text.substr(text.size() - keep);
  text.resize(text.size() - keep);
  std::wstring wide = win::Wide(text);
  size_t done = 0;
  while (done < wide.size()) {
    DWORD n = 0;
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(wide.size() - done, 16384));
    if (!WriteConsoleW(h, wide.data() + done, chunk, &n, nullptr) || n == 0) return;
    done += n;
  }
}

}  // namespace

bool StdoutIsTerminal() {
  // TERM means nothing to a Windows console, and is rarely set; when it is
  // (a POSIX-like shell, or a sysop's choice), "dumb" and the like are
  // honoured as on POSIX: such a terminal gets the plain transcript.
  const char* term = std::getenv("TERM");
  if (term != nullptr && !TerminalTakesEscapes(term)) return false;
  HANDLE h = StdOut();
  DWORD mode = 0;
  if (!IsConsole(h) || !GetConsoleMode(h, &mode)) return false;
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
  // A console that cannot take escape sequences (before Windows 10) gets
  // the transcript.
  if (!SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return false;
  if (!g_outputModeChanged) {
    g_savedOutputMode = mode;
    g_outputModeChanged = true;
    std::atexit(RestoreOutputMode);
  }
  return true;
}

bool PausesEnabled() { return PausesAllowed() && IsConsole(StdIn()) && IsConsole(StdOut()); }

void WriteStdout(std::string_view bytes) {
  HANDLE h = StdOut();
  // What standard output is does not change while it is the same handle:
  // asked once, not at every write of the screen.
  static HANDLE known = INVALID_HANDLE_VALUE;
  static bool knownIsConsole = false;
  if (h != known) {
    known = h;
    knownIsConsole = IsConsole(h);
  }
  if (knownIsConsole) {
    // The screen's glyphs are UTF-8; the console takes them as UTF-16,
    // whatever its code page.
    WriteConsoleText(h, bytes);
    return;
  }
  // A file, a pipe or NUL: the bytes as they are.
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD n = 0;
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
    if (!WriteFile(h, bytes.data() + done, chunk, &n, nullptr) || n == 0) {
      return;  // a closed output is no reason to stop the run
    }
    done += n;
  }
}

void PauseOneSecond() {
  if (!PausesEnabled()) return;
  HANDLE in = StdIn();
  const ULONGLONG end = GetTickCount64() + 1000;
  for (;;) {
    ULONGLONG now = GetTickCount64();
    // A stop request ends the pause early, as a signal does on POSIX.
    if (now >= end || StopRequested()) return;
    DWORD slice = static_cast<DWORD>(std::min<ULONGLONG>(end - now, 50));
    if (WaitForSingleObject(in, slice) != WAIT_OBJECT_0) continue;
    // Something waits in the console's input: a key press ends the pause
    // (and is consumed); mouse, focus and key-release events are only
    // taken away.
    INPUT_RECORD records[16];
    DWORD got = 0;
    if (!ReadConsoleInputW(in, records, 16, &got)) return;
    for (DWORD i = 0; i < got; ++i) {
      if (records[i].EventType == KEY_EVENT && records[i].Event.KeyEvent.bKeyDown) return;
    }
  }
}

}  // namespace pel
