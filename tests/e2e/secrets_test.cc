// What a run keeps from other local users: who may read the files it
// creates, whatever the umask it was started with, and that its memory
// (PELIDOR.CFG's packet passwords) never goes to a core file. A stand-in
// MSGFORM, which the run starts while it is at work, looks at the files and
// at its parent's /proc entries at that moment.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "board.h"

namespace e2e {
namespace {

constexpr uid_t kNobody = 65534;

// A MSGFORM that notes, in <root>/seen, the modes of the files the run has
// made so far and what /proc says of the run (its parent): the core-size
// limit, and who owns its status file -- root, whoever runs the program,
// when the process is not dumpable.
void InstallWatcher(const Board& board) {
  const std::string seen = board.root + "/seen";
  WriteFile(board.Path("MSGFORM"),
            "#!/bin/sh\n"
            "{\n"
            "  for f in PELIDOR.LTR PELIDOR.JNL outbound/*.bsy; do\n"
            "    [ -e \"$f\" ] && stat -c 'mode %n %04a' \"$f\"\n"
            "  done\n"
            "  grep '^Max core file size' /proc/$PPID/limits\n"
            "  echo \"status owner $(stat -c %u /proc/$PPID/status) run by $(id -u)\"\n"
            "} >>'" + seen + "' 2>&1\n");
  MakeExecutable(board.Path("MSGFORM"));
}

// A board whose one message goes into a new packet and, carrying a
// control-A in its text, has the system operator sent a letter while the
// run holds the node's busy flag.
void PrepareWatchedBoard(Board& board) {
  Message message;
  message.lines = {"TO: 1:100/1", "\x01" "INTL forged", "bye"};
  MessageFile file;
  file.messages = {message};
  PrepareBoard(board,
               With(With(With(BaseConfig(), "FLAVOR OUT"), "ELVISMODE 1"),
                    "PKTPWD1 1:100/1 Hush3d"),
               file);
  InstallWatcher(board);
}

// The run as another user when the tests run as root (the status file's
// owner only tells when the program's own user is not root), as themselves
// otherwise. The board is handed over to that user.
std::vector<std::string> RunnerPrefix(Board& board, const std::string& umask) {
  std::vector<std::string> prefix;
  if (geteuid() == 0) {
    EXPECT_EQ(chmod(board.root.c_str(), 0777), 0);
    for (const std::string& entry : ListTree(board.dir)) {
      EXPECT_EQ(lchown(board.Path(entry).c_str(), kNobody, kNobody), 0) << entry;
    }
    EXPECT_EQ(lchown(board.dir.c_str(), kNobody, kNobody), 0);
    prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  prefix.insert(prefix.end(), {"sh", "-c", "umask " + umask + " && exec \"$@\"", "sh"});
  return prefix;
}

// Packets and busy flags are the owner's and the group's (the mailer reads
// and removes them), the write-ahead record, the serial file and the letter
// file the owner's alone -- set on the file, so the umask cannot widen them;
// a stored message still follows the umask. While the run works, its core
// limit is 0 and its /proc entries are root's: it is not dumpable.
TEST(Secrets, NewFilesHaveTheirModesWhateverTheUmaskAndTheRunIsNotDumpable) {
  E2E_REQUIRE_FAKETIME();
  if (kUnderWine) GTEST_SKIP() << "file modes and /proc are Linux's";
  for (const char* umask : {"0000", "0022", "0077"}) {
    SCOPED_TRACE(std::string("umask ") + umask);
    Board board;
    PrepareWatchedBoard(board);
    RunResult run = RunPelidorUnder(board, RunnerPrefix(board, umask));
    ASSERT_TRUE(RanWith(run, 0)) << run.output;

    const std::string seen = ReadFile(board.root + "/seen");
    EXPECT_TRUE(HasLine(seen, "mode PELIDOR.LTR 0600")) << seen;
    EXPECT_TRUE(HasLine(seen, "mode PELIDOR.JNL 0600")) << seen;
    EXPECT_TRUE(HasLine(seen, "mode outbound/00640001.bsy 0660")) << seen;
    EXPECT_EQ(ModeOf(board.Path("outbound/00640001.out")), "0660");
    EXPECT_EQ(ModeOf(board.Path("PELIDOR.MID")), "0600");

    // The limits line: the name, then the soft and the hard limit.
    std::vector<std::string> lines = OutputLines(seen);
    bool coreLine = false;
    for (const std::string& line : lines) {
      if (line.rfind("Max core file size", 0) != 0) continue;
      coreLine = true;
      std::vector<std::string> words;
      size_t at = 0;
      while ((at = line.find_first_not_of(' ', at)) != std::string::npos) {
        size_t end = line.find(' ', at);
        words.push_back(line.substr(at, end - at));
        at = end;
      }
      ASSERT_GE(words.size(), 6u) << line;
      EXPECT_EQ(words[4], "0") << line;
      EXPECT_EQ(words[5], "0") << line;
    }
    EXPECT_TRUE(coreLine) << seen;
    const std::string runner = std::to_string(geteuid() == 0 ? kNobody : geteuid());
    EXPECT_TRUE(HasLine(seen, "status owner 0 run by " + runner)) << seen;
  }

  // A stored message is no secret: it keeps what the umask leaves.
  for (const auto& [umask, mode] : std::vector<std::pair<std::string, std::string>>{
           {"0000", "0666"}, {"0022", "0644"}}) {
    SCOPED_TRACE("stored message, umask " + umask);
    Board board;
    MessageFile file;
    file.messages = {Message{}};
    PrepareBoard(board, BaseConfig(), file);
    RunResult run = RunPelidorUnder(board, RunnerPrefix(board, umask));
    ASSERT_TRUE(RanWith(run, 0)) << run.output;
    EXPECT_EQ(ModeOf(board.Path("netmail/2.msg")), mode);
  }
}

// A packet that is there already keeps the mode its owner gave it; the run
// only appends to it.
TEST(Secrets, AnExistingPacketKeepsItsMode) {
  E2E_REQUIRE_FAKETIME();
  if (kUnderWine) GTEST_SKIP() << "file modes are Linux's";
  Board board;
  MessageFile file;
  file.messages = {Message{}};
  PrepareBoard(board, With(BaseConfig(), "FLAVOR OUT"), file);
  const std::string packet = board.Path("outbound/00640001.out");
  WriteFile(packet, ExistingPacket());
  ASSERT_EQ(chmod(packet.c_str(), 0604), 0);
  RunResult run = RunPelidorUnder(board, {"sh", "-c", "umask 0 && exec \"$@\"", "sh"});
  ASSERT_TRUE(RanWith(run, 0)) << run.output;
  EXPECT_GT(ReadFile(packet).size(), ExistingPacket().size());
  EXPECT_EQ(ModeOf(packet), "0604");
}

// A run that crashes leaves no core file, though it was started with no
// limit on core files: it lowers its own before it reads PELIDOR.CFG. The
// watcher sends it SIGSEGV while it works. A control process, started the
// same way, shows that this system writes core files at all.
TEST(Secrets, ACrashingRunLeavesNoCoreFile) {
  E2E_REQUIRE_FAKETIME();
  if (kUnderWine) GTEST_SKIP() << "core files are Linux's";
  const std::string pattern = ReadFile("/proc/sys/kernel/core_pattern");
  if (pattern.empty() || pattern[0] == '|' || pattern.find('/') != std::string::npos) {
    GTEST_SKIP() << "core files do not go to the current directory here: " << pattern;
  }
  const std::vector<std::string> noLimit = {"prlimit", "--core=unlimited:unlimited"};

  Board control;
  pid_t child = fork();
  if (child == 0) {
    struct rlimit unlimited = {RLIM_INFINITY, RLIM_INFINITY};
    if (setrlimit(RLIMIT_CORE, &unlimited) != 0 || chdir(control.dir.c_str()) != 0) _exit(2);
    raise(SIGSEGV);
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  if (!WCOREDUMP(status) || ListDir(control.dir).empty()) {
    GTEST_SKIP() << "this system writes no core file for a crashing process";
  }

  Board board;
  PrepareWatchedBoard(board);
  WriteFile(board.Path("MSGFORM"),
            "#!/bin/sh\n"
            "kill -SEGV $PPID\n"
            "sleep 1\n");
  MakeExecutable(board.Path("MSGFORM"));
  RunResult run = RunPelidorUnder(board, noLimit);
  // It crashed: the log has no end line.
  const std::string log = ReadFile(board.Path("PELIDOR.LOG"));
  EXPECT_EQ(log.rfind(BeginLine(), 0), 0u) << log;
  EXPECT_EQ(log.find("Pelidor (1.01) End"), std::string::npos) << log;
  for (const std::string& name : ListDir(board.dir)) {
    EXPECT_NE(name.rfind("core", 0), 0u) << "a core file appeared: " << name;
  }
}

}  // namespace
}  // namespace e2e
