// Starting MSGFORM on Windows: found as DOS finds a command, started without
// any shell, every argument arriving whole; a batch file refused in words.
#include "platform/win32/native.h"

#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../support/in_words.h"
#include "platform/command_line.h"
#include "platform/flags.h"
#include "platform/program.h"
#include "win_test_support.h"

namespace pel {
namespace {

using wintest::ScratchDir;

// Argument lists that a careless quoting would split, join or change.
const std::vector<std::vector<std::string>> kArgumentLists = {
    {"MSGFORM", "/LTR:PELIDOR.LTR", "/MSG:C:\\RBBS\\MESSAGES", "/PRI", "/NET", "/TO:Bob Smith"},
    {"MSGFORM", "", "two  blanks", "", "tab\tand\nnewline"},
    {"MSGFORM", "say \"hi\"", "\"", "\"\"", "a\"b\"c"},
    {"MSGFORM", "C:\\My Board\\", "C:\\board\\", "\\\\server\\share\\dir\\", "x\\\\"},
    {"MSGFORM", "a\\\"b", "a\\\\\"b", "\\\"", "end\\ \\"},
    {"MSGFORM", "/TO:Bob; del *.* & echo pwned | more > x ^ %PATH% !x!"},
    {"C:\\Program Files\\Board\\MSGFORM.EXE", "/TO:Jos\xc3\xa9 Ortiz"},
};

// The system's own splitter (CommandLineToArgvW) gives every argument back.
TEST(WindowsCommandLine, CommandLineToArgvWSplitsItBack) {
  for (const auto& args : kArgumentLists) {
    std::string line;
    ASSERT_TRUE(MakeCommandLine(args, line));
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(win::Wide(line).c_str(), &count);
    ASSERT_NE(argv, nullptr);
    std::vector<std::string> back;
    for (int i = 0; i < count; ++i) back.push_back(win::Utf8(argv[i]));
    LocalFree(argv);
    EXPECT_EQ(back, args) << line;
  }
}

// A real program's C runtime gets the same arguments through RunAndWait,
// and its exit status is seen.
TEST(WindowsProgram, ArgumentsArriveWholeAndTheExitStatusIsSeen) {
  ScratchDir dir;
  const std::string out = dir.At("args.out");
  for (const auto& list : kArgumentLists) {
    if (list[0] != "MSGFORM") continue;  // the child reads its own arguments only
    std::vector<std::string> args = {"pelidor_test_child", "exit", "0", out};
    std::vector<std::string> expected;
    for (size_t i = 1; i < list.size(); ++i) {
      args.push_back(list[i]);
      expected.push_back(list[i]);
    }
    ProgramRun run = RunAndWait(wintest::ChildProgram(), args);
    EXPECT_TRUE(run.started);
    EXPECT_TRUE(run.succeeded) << run.error;
    EXPECT_EQ(wintest::SplitAtZero(wintest::ReadBytes(out)), expected);
  }

  // Bytes beyond ASCII reach the program's argv as they are, as on POSIX:
  // a caller's name in the board's DOS bytes, a path in UTF-8 (where the
  // ANSI code page has one byte a character, as in the West).
  CPINFO ansi{};
  if (GetCPInfo(CP_ACP, &ansi) && ansi.MaxCharSize == 1) {
    std::string every;
    for (int b = 1; b < 256; ++b) every.push_back(static_cast<char>(b));
    const std::vector<std::string> bytes = {"/TO:M\x81ller \x8e\x99", every,
                                            "/MSG:C:\\B\xc3\xb6rse\\MSGS"};
    std::vector<std::string> args = {"pelidor_test_child", "exit", "0", out};
    args.insert(args.end(), bytes.begin(), bytes.end());
    ProgramRun run = RunAndWait(wintest::ChildProgram(), args);
    EXPECT_TRUE(run.succeeded) << run.error;
    EXPECT_EQ(wintest::SplitAtZero(wintest::ReadBytes(out)), bytes);
  }

  ProgramRun three = RunAndWait(wintest::ChildProgram(), {"child", "exit", "3"});
  EXPECT_TRUE(three.started);
  EXPECT_FALSE(three.succeeded);
  EXPECT_EQ(three.error, "exited with status 3");

  ProgramRun missing = RunAndWait(dir.At("missing.exe"), {"missing"});
  EXPECT_FALSE(missing.started);
  EXPECT_EQ(missing.error, "could not be started: file not found");
}

// Runs `body` with `dir` as the current directory and `path` as PATH.
template <typename Body>
void InDirectoryWithPath(const std::string& dir, const std::string& path, Body body) {
  wchar_t savedDir[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, savedDir);
  const wchar_t* oldPath = _wgetenv(L"PATH");
  std::wstring savedPath = oldPath ? oldPath : L"";
  SetCurrentDirectoryW(win::Wide(dir).c_str());
  _wputenv_s(L"PATH", win::Wide(path).c_str());
  body();
  _wputenv_s(L"PATH", savedPath.c_str());
  SetCurrentDirectoryW(savedDir);
}

// MSGFORM is found in any case, with the extensions Windows runs by a bare
// name (.COM, .EXE before .BAT and .CMD), in the current directory first
// and then along PATH (";"-separated, a directory in quotes too). A batch
// file is never run: only a shell could, and a shell would read a caller's
// name as commands.
TEST(WindowsProgram, FoundAsDosFindsItAndBatchFilesRefused) {
  ScratchDir board;
  ScratchDir onPath;
  const std::string child = wintest::ChildProgram();
  ASSERT_TRUE(CopyFileW(win::Wide(child).c_str(), win::Wide(onPath.At("Msgform.Exe")).c_str(),
                        TRUE));
  const std::string path = "C:\\no-such-dir;\"" + onPath.path + "\";C:\\also-not-there";
  InDirectoryWithPath(board.path, path, [&] {
    EXPECT_EQ(FindProgram("MSGFORM"), onPath.At("Msgform.Exe"));
    EXPECT_EQ(FindProgram("NO-SUCH-PROGRAM-ANYWHERE"), "");

    for (const char* batch : {"msgform.bat", "MSGFORM.CMD"}) {
      ASSERT_TRUE(wintest::WriteBytes(board.At(batch), "@echo ran> RAN.TXT\r\n"));
      const std::string found = FindProgram("MSGFORM");
      EXPECT_EQ(found, board.At(batch));
      ProgramRun run = RunAndWait(found, {"MSGFORM", "/TO:Bob & echo pwned"});
      EXPECT_FALSE(run.started);
      EXPECT_FALSE(run.succeeded);
      EXPECT_EQ(run.error, "is a batch file (" + InWords(board.At(batch)) +
                               "); Pelidor starts programs without a command shell, so it "
                               "cannot run it: use MSGFORM.EXE");
      EXPECT_EQ(WhyNotRunnable(found, "MSGFORM"), run.error);  // what --check says
      EXPECT_FALSE(wintest::Exists(board.At("RAN.TXT")));
      DeleteFileW(win::Wide(board.At(batch)).c_str());
    }

    // A program beside a batch file of the same name is the one taken.
    ASSERT_TRUE(wintest::WriteBytes(board.At("MSGFORM.BAT"), "@echo ran> RAN.TXT\r\n"));
    ASSERT_TRUE(CopyFileW(win::Wide(child).c_str(), win::Wide(board.At("msgform.exe")).c_str(),
                          TRUE));
    EXPECT_EQ(FindProgram("MSGFORM"), board.At("msgform.exe"));
    EXPECT_EQ(FindProgram("msgform.BAT"), board.At("MSGFORM.BAT"));
    EXPECT_EQ(WhyNotRunnable(board.At("msgform.exe"), "MSGFORM"), "");
    ProgramRun run = RunAndWait(FindProgram("MSGFORM"), {"MSGFORM", "exit", "0"});
    EXPECT_TRUE(run.succeeded) << run.error;
    // A directory of that name is no program.
    ASSERT_TRUE(CreateDirectoryW(win::Wide(board.At("OTHER.EXE")).c_str(), nullptr));
    EXPECT_EQ(FindProgram("OTHER"), "");
  });
}

// A process is gone when it has ended, even while a handle keeps its
// object; a live one, this one, and ids below 1 are not.
TEST(WindowsProcess, GoneOnlyWhenEnded) {
  PROCESS_INFORMATION live = wintest::StartChild("child sleep 20000");
  ASSERT_NE(live.hProcess, nullptr);
  const long pid = static_cast<long>(live.dwProcessId);
  EXPECT_FALSE(ProcessIsGone(pid));
  EXPECT_FALSE(ProcessIsGone(static_cast<long>(GetCurrentProcessId())));
  EXPECT_FALSE(ProcessIsGone(0));
  EXPECT_FALSE(ProcessIsGone(-1));
  TerminateProcess(live.hProcess, 0);
  WaitForSingleObject(live.hProcess, 10000);
  EXPECT_TRUE(ProcessIsGone(pid));  // ended, its object still held here
  ::CloseHandle(live.hThread);
  ::CloseHandle(live.hProcess);
  EXPECT_TRUE(ProcessIsGone(pid));
}

// Ctrl-Break asks for a stop as Ctrl-C does (SIGINT on POSIX): noted, not
// fatal. In a child of its own process group, so that this test program
// gets no event.
TEST(WindowsSignals, CtrlBreakRequestsAStop) {
  PROCESS_INFORMATION child = wintest::StartChild("child break", CREATE_NEW_PROCESS_GROUP);
  ASSERT_NE(child.hProcess, nullptr);
  ASSERT_EQ(WaitForSingleObject(child.hProcess, 20000), WAIT_OBJECT_0);
  DWORD code = 99;
  GetExitCodeProcess(child.hProcess, &code);
  ::CloseHandle(child.hThread);
  ::CloseHandle(child.hProcess);
  if (code == 2) GTEST_SKIP() << "no console to send Ctrl-Break in";
  EXPECT_EQ(code, 0u) << "1: the stop was not noted; other: the child died of the event";
}

}  // namespace
}  // namespace pel
