// The console, the clock and the memory figures on Windows.
#include "platform/win32/native.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/clock.h"
#include "platform/memory.h"
#include "platform/terminal.h"
#include "win_test_support.h"

namespace pel {
namespace {

using wintest::ScratchDir;

// Standard output pointed elsewhere for the test's length.
struct StdoutTo {
  HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE now;
  explicit StdoutTo(HANDLE h) : now(h) { SetStdHandle(STD_OUTPUT_HANDLE, h); }
  ~StdoutTo() {
    SetStdHandle(STD_OUTPUT_HANDLE, saved);
    ::CloseHandle(now);
  }
};

// What is no console gets the transcript, and its bytes exactly as the
// program made them: UTF-8 glyphs, LF without CR. NUL, a character device
// that _isatty takes for a terminal, is no console either.
TEST(WindowsTerminal, FilesAndNulGetTheBytesAsTheyAre) {
  ScratchDir dir;
  const std::string path = dir.At("out.txt");
  const std::string bytes = "\xe2\x95\x94\xe2\x95\x90 Pelidor\n\x1b[0m\nline 2\r\nend";
  {
    HANDLE file = CreateFileW(win::Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    StdoutTo redirect(file);
    EXPECT_FALSE(StdoutIsTerminal());
    WriteStdout(bytes.substr(0, 5));  // a character cut in two between writes
    WriteStdout(bytes.substr(5));
  }
  EXPECT_EQ(wintest::ReadBytes(path), bytes);
  {
    HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(nul, INVALID_HANDLE_VALUE);
    StdoutTo redirect(nul);
    EXPECT_FALSE(StdoutIsTerminal());
    AllowPauses(true);
    EXPECT_FALSE(PausesEnabled());
    WriteStdout(bytes);
    AllowPauses(false);
  }
}

// A TERM that takes no escapes keeps even a console on the transcript; on
// Windows an unset TERM leaves it to the console.
TEST(WindowsTerminal, DumbTermMeansTranscript) {
  const char* old = std::getenv("TERM");
  std::string saved = old ? old : "";
  _putenv_s("TERM", "dumb");
  EXPECT_FALSE(StdoutIsTerminal());
  _putenv_s("TERM", saved.c_str());  // "" removes it
}

struct ZoneCase {
  const char* tz;
  int year, month, day, hour;
  int minutes;
};

// The offset of the local zone from UTC, with a POSIX-form TZ as the C
// runtime reads it, in winter and in summer.
TEST(WindowsClock, OffsetFollowsTzInWinterAndSummer) {
  const char* old = std::getenv("TZ");
  std::string saved = old ? old : "";
  const ZoneCase cases[] = {
      {"UTC", 2024, 1, 15, 12, 0},     {"UTC", 2024, 7, 15, 12, 0},
      {"EST5EDT", 2024, 1, 15, 12, -300}, {"EST5EDT", 2024, 7, 15, 12, -240},
      {"EST5EDT", 1995, 1, 2, 0, -300},   {"EST5EDT", 2038, 7, 4, 23, -240},
      {"CET-1", 2024, 1, 15, 12, 60},
  };
  for (const ZoneCase& c : cases) {
    _putenv_s("TZ", c.tz);
    EXPECT_EQ(LocalUtcOffsetMinutes(c.year, c.month, c.day, c.hour, 0, 0), c.minutes)
        << c.tz << " " << c.year << "-" << c.month << "-" << c.day;
  }
  _putenv_s("TZ", "UTC");
  ClockTexts now = ReadClock();
  SYSTEMTIME utc;
  GetSystemTime(&utc);
  char date[16];
  snprintf(date, sizeof date, "%02d-%02d-%04d", utc.wMonth, utc.wDay, utc.wYear);
  if (utc.wHour != 0 || utc.wMinute != 0) {
    EXPECT_EQ(now.date, date);  // not at midnight
  }
  ASSERT_EQ(now.time.size(), 8u);
  EXPECT_EQ(now.time.substr(0, 2), (utc.wHour < 10 ? "0" : "") + std::to_string(utc.wHour));
  _putenv_s("TZ", saved.c_str());
  _tzset();
}

// The figures of the status bar: memory the system has free, and the stack
// left below the base noted here.
TEST(WindowsMemory, FiguresOfThisProcess) {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  ASSERT_TRUE(GlobalMemoryStatusEx(&status));
  const int64_t available = AvailableMemoryKilobytes();
  EXPECT_GT(available, 0);
  EXPECT_LE(available, static_cast<int64_t>(status.ullTotalPhys / 1024));

  ULONG_PTR low = 0;
  ULONG_PTR high = 0;
  GetCurrentThreadStackLimits(&low, &high);
  int base = 0;
  NoteStackBase(&base);
  const int64_t free = FreeStackKilobytes();
  const int64_t whole = static_cast<int64_t>(high - low) / 1024;
  EXPECT_GT(free, 0);
  EXPECT_LE(free, whole);
  EXPECT_GE(free, whole - 64);  // measured from here: next to nothing used
}

}  // namespace
}  // namespace pel
