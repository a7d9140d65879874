// The command line: --check, the sysop's dry run, which must change nothing
// anywhere; --help and --version; and the refusal of any other argument.
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "board.h"
#include "netmail/packet_walk.h"

namespace e2e {
namespace {

const char* const kGoodVerdict = "Verdict: a run would export every message it meets (exit 0)";

// Every entry below the board: its kind, its bytes and its modification
// time. A file written with the same bytes, or a directory in which
// something was created and removed again, shows up as a change.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> entries;
  for (const std::string& name : ListTree(dir)) {
    std::string full = dir + "/" + name;
    struct stat st;
    if (lstat(full.c_str(), &st) != 0) continue;
    std::string mtime =
        std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    std::string kind = S_ISDIR(st.st_mode) ? "dir" : "file";
    entries[name] = kind + " mode " + std::to_string(st.st_mode) + " mtime " + mtime +
                    (S_ISDIR(st.st_mode) ? "" : " bytes " + Printable(ReadFile(full)));
  }
  // The board directory itself (an entry created and removed in it).
  struct stat st;
  if (stat(dir.c_str(), &st) == 0)
    entries["."] =
        "mtime " + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
  return entries;
}

::testing::AssertionResult Unchanged(const std::map<std::string, std::string>& before,
                                     const std::map<std::string, std::string>& after) {
  for (const auto& entry : before) {
    auto it = after.find(entry.first);
    if (it == after.end()) return ::testing::AssertionFailure() << entry.first << " is gone";
    if (it->second != entry.second)
      return ::testing::AssertionFailure() << entry.first << " changed:\n  before: " << entry.second
                                           << "\n  after:  " << it->second;
  }
  for (const auto& entry : after) {
    if (before.count(entry.first) == 0)
      return ::testing::AssertionFailure() << entry.first << " was created";
  }
  return ::testing::AssertionSuccess();
}

Message To(const std::string& destination, const std::string& number) {
  Message m;
  m.header.msgNumber = number;
  m.lines = {"TO: " + destination, "Hello"};
  return m;
}

void WriteBoardProgram(const Board& board, const std::string& name) {
  WriteFile(board.Path(name), "#!/bin/sh\nexit 0\n");
  MakeExecutable(board.Path(name));
}

TEST(Check, StoredMessageBoardIsReportedAndLeftAsItWas) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  MessageFile file;
  Message done;
  done.header = Marked(done.header);
  file.messages = {done, To("1:100/1", "  11"), To("2:5020/1", "  12")};
  // A caller's name reaches the report only as plain text.
  file.messages[2].header.from =
      "ANN\x1B[2J\x9B"
      "1m";
  PrepareBoard(board, With(BaseConfig(), "AKA1 2:250/1"), file);
  const auto before = Snapshot(board.dir);

  RunResult run = RunPelidorWith(board, {"--check"});

  EXPECT_TRUE(RanWith(run, 0));
  EXPECT_TRUE(Unchanged(before, Snapshot(board.dir)));
  EXPECT_FALSE(Exists(board.Path("PELIDOR.LOG")));
  EXPECT_EQ(run.errors, "");
  EXPECT_TRUE(HasLinesInOrder(
      run.output,
      {"SYSOP: \"Joe Sysop\" (line 2)", "ELVISMODE: 0 (line 4)", "NETMAIL: \"netmail\" (line 7)",
       "AKA1: \"2:250/1\" (line 11)", "AKA2: not set", "INTL: not set (a run takes 0)",
       "ADDRESS: \"1:234/56\" reads as 1:234/56", "AKA1: \"2:250/1\" reads as 2:250/1",
       "FLAVOR \"MSG\": stored messages in NETMAIL",
       "board directory: writable; a run creates PELIDOR.LOG",
       "message 11 (record 4, from JOHN SMITH to BOB JONES): exported, the Netmail area netmail "
       "as 2.MSG",
       "message 12 (record 6, from ANN\\x1B[2J\\x9B1m to BOB JONES): exported, the Netmail area "
       "netmail as 3.MSG",
       "messages: 2 met, 2 exported (0 of them to NETMAIL instead of their packets), 0 refused",
       "a run would log:   From:  John Smith @ 1:234/56 To:  BOB JONES @ 1:100/1 (2.MSG)",
       kGoodVerdict}));
  EXPECT_EQ(run.output.find("PROBLEM"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("message 1 "), std::string::npos) << "an exported message is listed";
}

// Packets: a busy flag the mailer holds, one left by a process that has
// ended, a packet to append to, a broken packet a run leaves alone, and
// zone and point directories a run would create. The check creates,
// removes and takes none of them.
TEST(Check, PacketBoardForetellsDirectoriesFlagsAndPackets) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  MessageFile file;
  file.messages = {To("1:100/1", "   1"), To("2:5020/1", "   2"), To("1:234/56.3", "   3"),
                   To("1:100/2", "   4"), To("1:100/2", "   5"), To("1:100/3", "   6")};
  std::vector<std::string> config =
      With(With(With(BaseConfig(), "FLAVOR OUT"), "AKA1 2:250/1"), "ELVISMODE 1");
  PrepareBoard(board, config, file);
  WriteFile(board.Path("outbound/00640001.bsy"), "");
  // 1992-01-14 21:30:00 UTC, 13 hours before the run's clock.
  struct timeval oldTimes[2] = {{695424600, 0}, {695424600, 0}};
  ASSERT_EQ(utimes(board.Path("outbound/00640001.bsy").c_str(), oldTimes), 0);
  const pid_t ended = EndedPid();
  WriteFile(board.Path("outbound/00640002.bsy"), OwnFlag(ended));
  Packet existing;
  existing.messages.push_back(PackedMessage{});
  existing.messages[0].dateTime = DateTimeField("01-02-92", "03:04:05");
  const std::string packetBytes = EncodePacket(existing);
  WriteFile(board.Path("outbound/00640002.OUT"), packetBytes);
  // A packet cut short inside its last packed message.
  const std::string brokenBytes = packetBytes.substr(0, packetBytes.size() - 5);
  const std::string brokenReason = pel::WalkPacket(brokenBytes).reason;
  ASSERT_FALSE(brokenReason.empty());
  WriteFile(board.Path("outbound/00640003.out"), brokenBytes);
  WriteBoardProgram(board, "MSGFORM");
  const auto before = Snapshot(board.dir);

  RunResult run = RunPelidorWith(board, {"--check"});

  EXPECT_TRUE(RanWith(run, 0));
  EXPECT_TRUE(Unchanged(before, Snapshot(board.dir)));
  EXPECT_FALSE(Exists(board.Path("PELIDOR.LOG")));
  EXPECT_TRUE(HasLinesInOrder(
      run.output,
      {"FLAVOR \"OUT\": packets named *.out in OUTBOUND",
       "MSGFORM: ./MSGFORM; letters are posted through it",
       "WARNING  message 1 (record 2, from JOHN SMITH to BOB JONES): exported to the Netmail area "
       "netmail as 2.MSG instead of its packet: the mailer holds the busy flag of destination "
       "1:100/1",
       "message 2 (record 4, from JOHN SMITH to BOB JONES): exported, a new packet "
       "outbound.002/139c0001.out",
       "message 3 (record 6, from JOHN SMITH to BOB JONES): exported, a new packet "
       "outbound/00ea0038.pnt/00000003.out",
       "message 4 (record 8, from JOHN SMITH to BOB JONES): exported, appended to packet "
       "outbound/00640002.OUT",
       "message 5 (record 10, from JOHN SMITH to BOB JONES): exported, appended to packet "
       "outbound/00640002.OUT",
       "WARNING  message 6 (record 12, from JOHN SMITH to BOB JONES): exported to the Netmail "
       "area netmail as 3.MSG instead of its packet: left outbound/00640003.out alone: not a "
       "sound packet at byte " + std::to_string(brokenBytes.size()) + " (" + brokenReason + ")",
       "messages: 6 met, 6 exported (2 of them to NETMAIL instead of their packets), 0 refused",
       "a run would log: * Pelidor detected a Binkley .BSY flag and wrote to Netmail area instead",
       "a run would log: * Pelidor removed the busy flag outbound/00640002.bsy of a process that "
       "no longer runs",
       kGoodVerdict}));
}

struct BrokenCase {
  const char* name;
  std::vector<std::string> config;
  std::function<void(Board&)> setup;  // after the board is prepared
  std::string line;                   // the line that says what is wrong, with its mark
  int exitCode;                       // what the check foretells, and the run then returns
  std::string path = "";              // PATH for the runs; "" keeps it
};

// Each fault is told in words on its own line; the check creates and
// changes nothing, and its exit code is the one the run then returns.
TEST(Check, BrokenBoardsGiveTheirFaultInWordsAndTheRunsExitCode) {
  E2E_REQUIRE_FAKETIME();
  const std::vector<std::string> base = BaseConfig();
  std::vector<std::string> marked(base.begin() + 1, base.end());
  marked[0] = "\xEF\xBB\xBF" + marked[0];
  auto remove = [](const std::string& relative) {
    return [relative](Board& b) {
      std::string path = b.Path(relative);
      if (IsDirectory(path)) {
        rmdir(path.c_str());
      } else {
        unlink(path.c_str());
      }
    };
  };
  auto nothing = [](Board&) {};
  auto firstMessage = [](const std::vector<std::string>& lines, const std::string& flag,
                         const std::string& blocks) {
    return [=](Board& b) {
      MessageFile file;
      Message m;
      m.lines = lines;
      m.header.flag = flag;
      m.header.blockCount = blocks;
      file.messages.push_back(m);
      WriteFile(b.Path("MSGS"), BuildMessageFile(file));
    };
  };
  const std::string flavorWords =
      "set MSG for stored messages, or OUT, CUT, HUT, DUT or IUT (normal, crash, hold, direct, "
      "immediate) for packets";
  const std::vector<BrokenCase> cases = {
      {"unknown key", With(Without(base, "FLAVOR"), "FLAVOUR MSG"), nothing,
       "PROBLEM  a run stops before it exports anything (exit 1): FLAVOR is not set in "
       "PELIDOR.CFG: " + flavorWords,
       1},
      {"FLAVOR crash", With(base, "FLAVOR crash"), nothing,
       "PROBLEM  FLAVOR \"crash\" is not a flavour a mailer sends: " + flavorWords, 1},
      {"FLAVOR .OUT", With(base, "FLAVOR .OUT"), nothing,
       "PROBLEM  FLAVOR \".OUT\" is not a flavour a mailer sends: " + flavorWords, 1},
      {"key matched as the start of a longer word",
       With(Without(base, "NETMAIL"), "NETMAILDIR netmail"), nothing,
       "note     line 10: NETMAIL matched only as the start of the word NETMAILDIR; a run reads "
       "NETMAIL as \"IR netmail\"",
       1},
      {"value beginning with a blank", With(base, "SYSOP  Joe Sysop"), nothing,
       "note     line 2: the value of SYSOP begins with a blank, which a run keeps: \" Joe Sysop\"",
       0},
      {"byte-order mark", marked, nothing,
       "note     line 1: the file begins with a UTF-8 byte-order mark, which hides the key SYSOP "
       "on this line; a run does not see it",
       0},
      {"message file missing", base, remove("MSGS"),
       "PROBLEM  a run stops before it exports anything (exit 1): cannot open MSGS: file not "
       "found",
       1},
      {"netmail directory missing", base, remove("netmail"),
       "PROBLEM  message 1 (record 2, from JOHN SMITH to BOB JONES): the run stops here (exit 1) "
       "and this and what follows wait: netmail: directory not found",
       1},
      {"outbound directory missing", With(base, "FLAVOR OUT"), remove("outbound"),
       "PROBLEM  message 1 (record 2, from JOHN SMITH to BOB JONES): the run stops here (exit 1) "
       "and this and what follows wait: outbound: directory not found",
       1},
      {"address without a colon", With(base, "ADDRESS 1/234"), nothing,
       "PROBLEM  a run stops before it exports anything (exit 1): ADDRESS \"1/234\" has no zone",
       1},
      {"MSGFORM missing with letters on", With(base, "ELVISMODE 1"),
       firstMessage({"Hello there", "x"}, std::string(1, '\xE1'), ""),
       "a run would log: * Pelidor could not post the letter to JOHN SMITH: MSGFORM was not "
       "found in the board directory or on PATH",
       2, "/nonexistent-pelidor-path"},
      {"message without a destination line", base,
       firstMessage({"Hello there", "x"}, std::string(1, '\xE1'), ""),
       "PROBLEM  message 1 (record 2, from JOHN SMITH to BOB JONES): refused and marked, never "
       "tried again: its first line \"Hello there\" does not begin with TO:",
       2},
      {"broken header chain", base, firstMessage({"TO: 1:1/1"}, "\xE2", "   0"),
       "PROBLEM  record 2: the run stops here (exit 1) and this and what follows wait: the "
       "header at record 2 (message 1) counts \"0\" records; the chain of headers is broken there",
       1},
  };
  for (const BrokenCase& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    MessageFile file;
    file.messages.push_back(Message{});
    PrepareBoard(board, c.config, file);
    c.setup(board);
    const auto before = Snapshot(board.dir);

    RunResult check = RunPelidorWith(board, {"--check"}, c.path);

    EXPECT_TRUE(RanWith(check, c.exitCode));
    EXPECT_TRUE(HasLine(check.output, c.line)) << check.output;
    EXPECT_TRUE(Unchanged(before, Snapshot(board.dir)));
    EXPECT_FALSE(Exists(board.Path("PELIDOR.LOG")));

    RunResult run = RunPelidor(board, c.path);
    EXPECT_TRUE(RanWith(run, c.exitCode));
  }
}

TEST(Check, MissingConfigurationStopsTheCheckWithExitOne) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  RunResult run = RunPelidorWith(board, {"--check"});
  EXPECT_TRUE(RanWith(run, 1));
  EXPECT_TRUE(HasLine(run.output, "PROBLEM  a run stops before it exports anything (exit 1): "
                                  "cannot open PELIDOR.CFG in " +
                                      board.Shown() +
                                      ": file not found; run pelidor in the board directory"))
      << run.output;
  EXPECT_TRUE(ListDir(board.dir).empty());
}

// What the check foretells is what a run then does: the packets it names
// are the ones the run writes (letter case aside), and a run exports every
// message the check counts.
TEST(Check, ForetellsThePacketsARunWrites) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  MessageFile file;
  file.messages = {To("1:100/1", "   1"), To("2:5020/1", "   2"), To("1:100/1", "   3"),
                   To("1:234/56.3", "   4")};
  PrepareBoard(board, With(With(BaseConfig(), "FLAVOR OUT"), "AKA1 2:250/1"), file);

  RunResult check = RunPelidorWith(board, {"--check"});
  ASSERT_TRUE(RanWith(check, 0));
  std::set<std::string> foretold;
  static const std::regex packet("exported, (a new packet|appended to packet) (\\S+)$");
  for (const std::string& line : OutputLines(check.output)) {
    std::smatch m;
    if (std::regex_search(line, m, packet)) {
      std::string path = m[2];
      for (char& c : path) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      foretold.insert(path);
    }
  }
  EXPECT_EQ(foretold, (std::set<std::string>{ShownPath("outbound/00640001.out"),
                                             ShownPath("outbound.002/139c0001.out"),
                                             ShownPath("outbound/00ea0038.pnt/00000003.out")}))
      << check.output;

  RunResult run = RunPelidor(board);
  ASSERT_TRUE(RanWith(run, 0));
  std::set<std::string> written;
  for (const std::string& top : {std::string("outbound"), std::string("outbound.002")}) {
    for (const std::string& name : ListTree(board.Path(top))) {
      std::string path = top + "/" + name;
      for (char& c : path) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (path.size() > 4 && path.substr(path.size() - 4) == ".out") written.insert(ShownPath(path));
    }
  }
  EXPECT_EQ(written, foretold);
}

TEST(CommandLine, HelpAndVersionPrintAndTouchNothing) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  RunResult help = RunPelidorWith(board, {"--help"});
  EXPECT_TRUE(RanWith(help, 0));
  EXPECT_EQ(help.errors, "");
  EXPECT_TRUE(HasLinesInOrder(
      help.output,
      {"Usage: pelidor [--check | --help | --version]", "PELIDOR.CFG   configuration (read)",
       "PELIDOR.LOG   run log (appended to, created when missing)",
       "Exit codes:", "0   every message found went out, or there was nothing to do",
       "2   the run ended normally, but at least one message was reported and",
       "64  unknown command-line argument"}));
  // The gate and the manual as the sysop finds them on this system: a shell
  // line and man on Linux, batch-file lines and the ZIP's text on Windows.
  const std::vector<std::string> windows = {
      "  pelidor --check >NUL", "  if %errorlevel% neq 1 pelidor",
      "--help (or /?) and --version exit 0.",
      "The manual: pelidor.txt in the folder of pelidor.exe, beside README.txt"};
  const std::vector<std::string> posix = {
      "  pelidor --check >/dev/null; [ $? -ne 1 ] && pelidor", "--help and --version exit 0.",
      "The manual: man pelidor (in the source tree: man -l docs/man/pelidor.1).",
      "A commented sample configuration, PELIDOR.CFG.sample, is installed in"};
  const std::vector<std::string>& system = kUnderWine ? windows : posix;
  EXPECT_TRUE(HasLinesInOrder(help.output, system));
  RunResult shortHelp = RunPelidorWith(board, {"-h"});
  EXPECT_TRUE(RanWith(shortHelp, 0));
  EXPECT_EQ(shortHelp.output, help.output);
  // "/?" is help where Windows programs take it so, and a path elsewhere.
  RunResult slashQuery = RunPelidorWith(board, {"/?"});
  if (kUnderWine) {
    EXPECT_TRUE(RanWith(slashQuery, 0));
    EXPECT_EQ(slashQuery.output, help.output);
  } else {
    EXPECT_TRUE(RanWith(slashQuery, 64));
    EXPECT_EQ(slashQuery.output, "");
  }

  RunResult version = RunPelidorWith(board, {"--version"});
  EXPECT_TRUE(RanWith(version, 0));
  EXPECT_EQ(version.errors, "");
  std::vector<std::string> lines = OutputLines(version.output);
  ASSERT_EQ(lines.size(), 2u) << version.output;
  EXPECT_EQ(lines[0], "Pelidor 1.01");
  EXPECT_EQ(lines[1].rfind("Built with ", 0), 0u) << lines[1];

  EXPECT_TRUE(ListDir(board.dir).empty());
}

// Any other command line is refused before anything is opened: what was
// wrong, the usage line, the option it most likely meant and where to look
// go to stderr, nothing to stdout, and a full board stays as it was.
TEST(CommandLine, OtherArgumentsAreRefusedWithExitCode64) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  MessageFile file;
  file.messages.push_back(Message{});
  PrepareBoard(board, BaseConfig(), file);
  const auto before = Snapshot(board.dir);
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> lines;  // without the usage and "Try" lines
  };
  const Case cases[] = {
      {{"--frobnicate"}, {"pelidor: unknown argument \"--frobnicate\""}},
      {{"--chek"}, {"pelidor: unknown argument \"--chek\"", "Did you mean --check?"}},
      {{"-help"}, {"pelidor: unknown argument \"-help\"", "Did you mean --help?"}},
      {{"--check", "--help"},
       {"pelidor: takes at most one argument, not \"--check\" \"--help\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines[0]);
    RunResult run = RunPelidorWith(board, c.args);
    EXPECT_TRUE(RanWith(run, 64));
    EXPECT_EQ(run.output, "");
    std::vector<std::string> expected = c.lines;
    expected.insert(expected.begin() + 1, "Usage: pelidor [--check | --help | --version]");
    expected.push_back(kUnderWine ? "Try 'pelidor --help' for more, or pelidor.txt."
                                  : "Try 'pelidor --help' for more, or man pelidor.");
    EXPECT_EQ(OutputLines(run.errors), expected);
    EXPECT_TRUE(Unchanged(before, Snapshot(board.dir)));
  }
}

}  // namespace
}  // namespace e2e
