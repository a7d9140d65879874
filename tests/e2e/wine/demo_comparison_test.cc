// The demo board, made and run by the Linux programs and by the Windows
// programs under wine under the same fixed clock, then given the demo's
// reply (make-demo-board --reply) and imported, ends with the same bytes in
// every file: message file, log, stored messages, packets, the dupe base and
// the state files, MSGID serials aside, and "\" in the log's paths taken
// as "/".
//
// The serials are masked before the comparison: in every file the
// hexadecimal digits after the address in a "^AMSGID: <address> <serial>"
// line, and in PELIDOR.MID the decimal digits of the line after its
// version line (the next serial). The serial comes from the clock and so is the same as well; the
// test says whether the files were equal before masking too.
#include <cstdlib>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "../board.h"

namespace e2e {
namespace {

std::string MaskSerials(const std::string& name, const std::string& bytes) {
  static const std::regex msgid("(\x01MSGID: [^ \r\n]+ )[0-9A-Fa-f]{1,8}");
  std::string masked = std::regex_replace(bytes, msgid, "$1<serial>");
  if (name == "PELIDOR.MID" || name == "pelidor.mid") {
    static const std::regex next("^(PELIDOR\\.MID [0-9]+\r?\n)?[0-9]+");
    masked = std::regex_replace(masked, next, "$1<next serial>",
                                std::regex_constants::format_first_only);
  }
  return masked;
}

// "\" as "/": the separator a Windows path is shown with, taken as the one
// Linux shows.
std::string SlashesForward(std::string text) {
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  return text;
}

struct DemoRun {
  RunResult made;
  RunResult ran;
  RunResult replied;
  RunResult imported;
  std::string dir;
};

// The Windows program `name`: from the unpacked ZIP when
// PELIDOR_WINDOWS_PROGRAMS names its folder (scripts/windows_tests.sh sets
// it, so that what a sysop unzips is what is compared), else as built.
std::string WindowsProgram(const std::string& name, const std::string& built) {
  const char* unzipped = std::getenv("PELIDOR_WINDOWS_PROGRAMS");
  if (unzipped == nullptr || *unzipped == '\0') return built;
  return std::string(unzipped) + "/" + name;
}

// make-demo-board DIR in the board, then the program inside DIR; then
// make-demo-board --reply there, and the program's import.
DemoRun RunDemo(Board& board, const std::string& maker, const std::string& program, bool wine) {
  DemoRun demo;
  demo.made = RunProgram(board, maker, {"demo"}, wine);
  const std::string boardDir = board.dir;
  board.dir = board.Path("demo");
  demo.ran = RunProgram(board, program, {}, wine);
  demo.replied = RunProgram(board, maker, {"--reply", "."}, wine);
  demo.imported = RunProgram(board, program, {"--import"}, wine);
  demo.dir = board.dir;
  board.dir = boardDir;
  return demo;
}

TEST(DemoComparison, WindowsRunUnderWineGivesTheLinuxBytes) {
  E2E_REQUIRE_FAKETIME();
  Board linuxBoard;
  DemoRun onLinux = RunDemo(linuxBoard, LINUX_DEMO_BINARY, LINUX_PELIDOR_BINARY, false);
  Board windowsBoard;
  const std::string maker = WindowsProgram("make-demo-board.exe", DEMO_BINARY);
  const std::string program = WindowsProgram("pelidor.exe", PELIDOR_BINARY);
  ASSERT_TRUE(Exists(maker) && Exists(program)) << maker << ", " << program;
  std::cout << "[  demo    ] Windows programs: " << program << "\n";
  DemoRun onWindows = RunDemo(windowsBoard, maker, program, true);

  ASSERT_TRUE(RanWith(onLinux.made, 0)) << onLinux.made.errors;
  ASSERT_TRUE(RanWith(onWindows.made, 0)) << onWindows.made.errors;
  // The demo holds one message that is refused: exit 2 on both.
  EXPECT_TRUE(RanWith(onLinux.ran, 2)) << onLinux.ran.errors;
  EXPECT_TRUE(RanWith(onWindows.ran, 2)) << onWindows.ran.errors;
  EXPECT_EQ(onWindows.ran.exitCode, onLinux.ran.exitCode);
  // The reply is posted on both (exit 0), the import's screen alike.
  ASSERT_TRUE(RanWith(onLinux.replied, 0)) << onLinux.replied.errors;
  ASSERT_TRUE(RanWith(onWindows.replied, 0)) << onWindows.replied.errors;
  EXPECT_TRUE(RanWith(onLinux.imported, 0)) << onLinux.imported.output;
  EXPECT_TRUE(RanWith(onWindows.imported, 0)) << onWindows.imported.output;
  EXPECT_TRUE(HasLine(onWindows.imported.output,
                      "From:  Bob Jones @ 1:100/200 To:  JOHN SMITH @ 1:234/567 (#7, 0badcafe.pkt)"))
      << onWindows.imported.output;
  EXPECT_EQ(OutputLines(onWindows.imported.output), OutputLines(onLinux.imported.output));

  const std::vector<std::string> files = ListTree(onLinux.dir);
  ASSERT_EQ(ListTree(onWindows.dir), files);
  int compared = 0, sameUnmasked = 0;
  std::string names;
  for (const std::string& name : files) {
    if (name.back() == '/') continue;
    SCOPED_TRACE(name);
    const std::string expected = ReadFile(onLinux.dir + "/" + name);
    const std::string actual = ReadFile(onWindows.dir + "/" + name);
    const std::string base = name.substr(name.rfind('/') + 1);
    // Paths in the log's words are written with "\" on Windows.
    const bool log = base == "PELIDOR.LOG" || base == "pelidor.log";
    EXPECT_TRUE(SameBytes(MaskSerials(base, expected),
                          MaskSerials(base, log ? SlashesForward(actual) : actual)));
    ++compared;
    names += " " + name;
    if (expected == actual) ++sameUnmasked;
  }
  EXPECT_GT(compared, 4);
  // The screen: the same lines, whatever line ends the console gives.
  EXPECT_EQ(OutputLines(SlashesForward(onWindows.ran.output)), OutputLines(onLinux.ran.output));
  std::cout << "[  demo    ] " << compared << " files compared; " << sameUnmasked
            << " equal before masking the MSGID serials:" << names << "\n";
}

}  // namespace
}  // namespace e2e
