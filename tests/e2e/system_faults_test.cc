// Failures of the system rather than of a message: directories that are
// missing or read-only, a full disk, an unwritable log, a letter that cannot
// be written or posted. Read-only places are made for an unprivileged user
// (the tests run as root, for whom permissions do not count), a full disk by
// a file-size limit.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "board.h"

namespace e2e {
namespace {

constexpr uid_t kNobody = 65534;
const char* const kNoNewMail = "No New Mail to Export.";

const std::vector<std::string> kAsNobody = {"setpriv", "--reuid=65534", "--regid=65534",
                                            "--clear-groups"};

std::vector<std::string> FileSizeLimit(size_t bytes) {
  return {"prlimit", "--fsize=" + std::to_string(bytes)};
}

#define REQUIRE_ROOT()                                                         \
  do {                                                                         \
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";  \
  } while (0)

// Hands the whole board to the unprivileged user, who can then read and
// write all of it; the test directory above it becomes passable.
void GiveBoardToNobody(const Board& board) {
  ASSERT_EQ(chmod(board.root.c_str(), 0755), 0);
  ASSERT_EQ(lchown(board.dir.c_str(), kNobody, kNobody), 0);
  for (const std::string& entry : ListTree(board.dir)) {
    ASSERT_EQ(lchown(board.Path(entry).c_str(), kNobody, kNobody), 0) << entry;
  }
}

// The log with the process id in temporary file names replaced by "<pid>"
// and their counter by "<n>".
std::string MaskTempNames(const std::string& log) {
  static const std::regex temp(R"(\.pelidor-[0-9]+-[0-9]+\.tmp)");
  return std::regex_replace(log, temp, ".pelidor-<pid>-<n>.tmp");
}

// Sixty lines of text: a message of some 5 KB.
std::vector<std::string> LongText(const std::string& firstLine) {
  std::vector<std::string> lines = {firstLine};
  for (int i = 0; i < 60; ++i) {
    lines.push_back("Line " + std::to_string(i) +
                    " of a long message that does not fit under the file-size limit.");
  }
  return lines;
}

// A failure of the system while the first message is written out: nothing
// is marked (the first message waits for the next run, the second is never
// reached), nobody gets a letter, the run takes the abort end, and the
// report's third line says what failed on which path.
struct WriteFault {
  const char* name;
  std::vector<std::string> config;
  std::vector<std::string> firstLines;        // text of the first message
  std::function<void(const Board&)> setup;    // after the board is prepared
  std::vector<std::string> prefix;            // run under this; empty: plainly
  std::string code;
  std::string label;
  std::string words;                          // temporary names as MaskTempNames gives them
  std::string packetBefore;                   // outbound/00640001.out; "" for none
};

TEST(SystemFaults, WriteFailuresLeaveEveryMessageUnmarked) {
  E2E_REQUIRE_FAKETIME();
  REQUIRE_ROOT();
  const std::vector<std::string> stored = With(BaseConfig(), "ELVISMODE 1");
  const std::vector<std::string> packets = With(stored, "FLAVOR OUT");
  const std::vector<std::string> hi = {"TO: 1:100/1", "Hi"};
  auto readOnly = [](const std::string& dir) {
    return [dir](const Board& board) {
      GiveBoardToNobody(board);
      ASSERT_EQ(chmod(board.Path(dir).c_str(), 0555), 0);
    };
  };
  const std::string packet = ExistingPacket();
  const std::vector<WriteFault> cases = {
      {"missing netmail directory", With(stored, "NETMAIL nodir"), hi, nullptr, {}, "76",
       "Netmail area", "nodir: directory not found", ""},
      {"read-only netmail directory", stored, hi, readOnly("netmail"), kAsNobody, "70",
       "Netmail area", "cannot create a file in netmail: permission denied", ""},
      {"read-only outbound directory", packets, hi, readOnly("outbound"), kAsNobody, "70",
       "Outbound area", "cannot create a file in outbound: permission denied", ""},
      {"read-only outbound directory with a packet to append to", packets, hi,
       readOnly("outbound"), kAsNobody, "70", "Outbound area",
       "cannot create a file in outbound: permission denied", packet},
      {"disk full while a stored message is written", stored, LongText("TO: 1:100/1"), nullptr,
       FileSizeLimit(4096), "61", "Netmail area",
       "cannot write a new file in netmail: file too large", ""},
      {"disk full while a new packet is written", packets, LongText("TO: 1:100/1"), nullptr,
       FileSizeLimit(4096), "61", "Outbound area",
       "cannot write a new file in outbound: file too large", ""},
      {"disk full while a message is appended to a packet", packets,
       LongText("TO: 1:100/1"), nullptr, FileSizeLimit(4096), "61", "Outbound area",
       "cannot write outbound/00640001.out: file too large", packet},
  };
  for (const WriteFault& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    Message first;
    first.lines = c.firstLines;
    Message second;
    second.header.msgNumber = "   2";
    MessageFile file;
    file.messages = {first, second};
    PrepareBoard(board, c.config, file);
    if (!c.packetBefore.empty()) WriteFile(board.Path("outbound/00640001.out"), c.packetBefore);
    if (c.setup) c.setup(board);
    const std::vector<std::string> treeBefore = ListTree(board.dir);
    RunResult run = c.prefix.empty() ? RunPelidor(board) : RunPelidorUnder(board, c.prefix);

    EXPECT_TRUE(RanWith(run, 1));
    EXPECT_TRUE(SameBytes(BuildMessageFile(file), ReadFile(board.Path("MSGS"))));
    EXPECT_TRUE(SameBytes(BeginLine() + ProblemLines("Rats!", c.code, "   1", c.label) +
                              WordsLine(c.words) + EndLine(),
                          MaskTempNames(ReadFile(board.Path("PELIDOR.LOG")))));
    // Nothing is left behind: no stored message, packet, busy flag or
    // temporary file; a packet that was there has its former bytes.
    std::vector<std::string> treeAfter = ListTree(board.dir);
    for (const char* own : {"PELIDOR.LOG", "PELIDOR.MID"}) {
      treeAfter.erase(std::remove(treeAfter.begin(), treeAfter.end(), own), treeAfter.end());
    }
    EXPECT_EQ(treeAfter, treeBefore);
    if (!c.packetBefore.empty()) {
      EXPECT_TRUE(SameBytes(c.packetBefore, ReadFile(board.Path("outbound/00640001.out"))));
    }
    // The operator sees the same words.
    EXPECT_NE(run.output.find(c.words.substr(0, c.words.find('<'))), std::string::npos)
        << run.output;
    EXPECT_FALSE(HasLine(run.output, kNoNewMail));
  }
}

// A log the user may not write to stops the run before anything is read;
// the report can only go to the screen.
TEST(SystemFaults, UnwritableLogIsReportedOnScreen) {
  E2E_REQUIRE_FAKETIME();
  REQUIRE_ROOT();
  Board board;
  MessageFile file;
  file.messages = {Message{}};
  PrepareBoard(board, BaseConfig(), file);
  WriteFile(board.Path("PELIDOR.LOG"), "earlier\r\n");
  GiveBoardToNobody(board);
  ASSERT_EQ(lchown(board.Path("PELIDOR.LOG").c_str(), 0, 0), 0);
  ASSERT_EQ(chmod(board.Path("PELIDOR.LOG").c_str(), 0644), 0);
  RunResult run = RunPelidorUnder(board, kAsNobody);

  EXPECT_TRUE(RanWith(run, 1));
  EXPECT_TRUE(HasLinesInOrder(run.output, {"Drats!  Error was  70  on message", "Drats!  Pelidor.Cfg",
                                           "cannot open PELIDOR.LOG: permission denied"}));
  EXPECT_EQ(ReadFile(board.Path("PELIDOR.LOG")), "earlier\r\n");
  EXPECT_TRUE(SameBytes(BuildMessageFile(file), ReadFile(board.Path("MSGS"))));
  EXPECT_TRUE(ListDir(board.Path("netmail")).empty());
}

// The message has gone out when its export line cannot be logged: it is
// marked and counts as exported, and its sender gets no failure letter. A
// file-size limit lets the message through but stops the log, which is one
// begin line short of the limit before the run.
struct LogLineCase {
  const char* name;
  std::vector<std::string> config;
  std::string written;  // the file the message went into
  std::string label;
};

TEST(SystemFaults, ExportLineThatCannotBeLoggedStillCountsAsExported) {
  E2E_REQUIRE_FAKETIME();
  constexpr size_t kLimit = 4096;
  const std::vector<std::string> stored = With(BaseConfig(), "ELVISMODE 1");
  const std::vector<LogLineCase> cases = {
      {"stored message", stored, "netmail/2.msg", "Netmail area"},
      {"packet", With(stored, "FLAVOR OUT"), "outbound/00640001.out", "Outbound area"},
  };
  for (const LogLineCase& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    const std::string calls = board.root + "/calls";
    WriteFile(board.Path("MSGFORM"), "#!/bin/sh\ntouch '" + calls + "'\n");
    MakeExecutable(board.Path("MSGFORM"));
    MessageFile file;
    file.messages = {Message{}};
    PrepareBoard(board, c.config, file);
    const std::string logBefore = std::string(kLimit - BeginLine().size() - 2, 'x') + "\r\n";
    WriteFile(board.Path("PELIDOR.LOG"), logBefore);
    RunResult run = RunPelidorUnder(board, FileSizeLimit(kLimit));

    EXPECT_TRUE(EndedOrderly(run));
    EXPECT_TRUE(SameBytes(AllMarked(file), ReadFile(board.Path("MSGS"))));
    EXPECT_TRUE(SameBytes(logBefore + BeginLine(), ReadFile(board.Path("PELIDOR.LOG"))));
    const std::string bytes = ReadFile(board.Path(c.written));
    if (c.written.find(".msg") != std::string::npos) {
      StoredMessage message;
      EXPECT_EQ(DecodeStoredMessage(bytes, &message), "");
      EXPECT_EQ(message.to, "Bob Jones");
    } else {
      Packet packet;
      EXPECT_EQ(ParsePacket(bytes, &packet), "");
      EXPECT_EQ(packet.messages.size(), 1u);
    }
    EXPECT_FALSE(Exists(calls)) << "a letter was posted";
    EXPECT_FALSE(HasLine(run.output, kNoNewMail)) << run.output;
    EXPECT_TRUE(HasLinesInOrder(run.output, {"Rats! Error was  61  on message    1",
                                             "Rats! " + c.label,
                                             "cannot write PELIDOR.LOG: file too large"}));
    // The end line cannot be logged either: the batch file hears of it.
    EXPECT_EQ(run.exitCode, 1) << run.output;
  }
}

// The hack warning's letter to the operator cannot be written (a directory
// holds the letter file's name): the message goes out first, then the
// letter fails under its own trap, and the run goes on.
TEST(SystemFaults, UnwritableHackWarningLetterCostsTheMessageNothing) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  const std::string calls = board.root + "/calls";
  WriteFile(board.Path("MSGFORM"), "#!/bin/sh\ntouch '" + calls + "'\n");
  MakeExecutable(board.Path("MSGFORM"));
  Message message;
  message.lines = {"TO: 1:100/1", "\x01Hi"};
  MessageFile file;
  file.messages = {message};
  PrepareBoard(board, With(BaseConfig(), "ELVISMODE 1"), file);
  MakeDir(board.Path("PELIDOR.LTR"));
  RunResult run = RunPelidor(board);

  EXPECT_TRUE(RanWith(run, 0));
  EXPECT_TRUE(SameBytes(
      BeginLine() + kShortPrefix + " WARNING:  Attempt to hack system made by JOHN SMITH\r\n" +
          StoredExportLine("John Smith", "1:234/56", "BOB JONES", "1:100/1", "2.MSG") +
          ProblemLines("Rats!", "75", "   1", "Barfing (MsgForm)") +
          WordsLine("PELIDOR.LTR: not a regular file (a directory); left alone") + EndLine(),
      ReadFile(board.Path("PELIDOR.LOG"))));
  EXPECT_EQ(ListDir(board.Path("netmail")), std::vector<std::string>{"2.msg"});
  EXPECT_TRUE(SameBytes(AllMarked(file), ReadFile(board.Path("MSGS"))));
  EXPECT_TRUE(IsDirectory(board.Path("PELIDOR.LTR")));
  EXPECT_FALSE(Exists(calls)) << "MSGFORM ran without a letter";
}

// A letter poster that fails: the log says how, the message is marked as
// any message without a destination, and the run ends normally with 2.
struct PosterCase {
  const char* name;
  std::string script;
  std::string why;
};

TEST(SystemFaults, FailingLetterPosterIsLogged) {
  E2E_REQUIRE_FAKETIME();
  const std::vector<PosterCase> cases = {
      {"exit status 3", "exit 3\n", "exited with status 3"},
      {"killed by SIGKILL", "kill -KILL $$\n", "was killed by signal 9"},
  };
  for (const PosterCase& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    const std::string calls = board.root + "/calls";
    WriteFile(board.Path("MSGFORM"), "#!/bin/sh\ntouch '" + calls + "'\n" + c.script);
    MakeExecutable(board.Path("MSGFORM"));
    Message message;
    message.lines = {"NO ADDRESS", "Hi"};
    MessageFile file;
    file.messages = {message};
    PrepareBoard(board, With(BaseConfig(), "ELVISMODE 1"), file);
    RunResult run = RunPelidor(board);

    EXPECT_TRUE(RanWith(run, 2));
    EXPECT_TRUE(Exists(calls)) << "MSGFORM was not run";
    EXPECT_TRUE(SameBytes(BeginLine() +
                              "* Pelidor did not export message 1 (record 2, from JOHN SMITH to "
                              "BOB JONES): its first line \"NO ADDRESS\" does not begin with "
                              "TO:\r\n"
                              "* Pelidor could not post the letter to JOHN SMITH: MSGFORM " +
                              c.why + "\r\n" + EndLine(),
                          ReadFile(board.Path("PELIDOR.LOG"))));
    EXPECT_TRUE(SameBytes(AllMarked(file), ReadFile(board.Path("MSGS"))));
    EXPECT_FALSE(Exists(board.Path("PELIDOR.LTR")));
    EXPECT_TRUE(ListDir(board.Path("netmail")).empty());
  }
}

}  // namespace
}  // namespace e2e
