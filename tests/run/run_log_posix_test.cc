// The log where only a POSIX system can arrange it: two processes forked
// to write at once, and a FIFO, a device link or a symbolic link at its name.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "../support/scratch.h"
#include "run_log_fixture.h"
#include "run/run_log.h"
#include "text/failure.h"

namespace fs = std::filesystem;

namespace pel {
namespace {

// The shared fixture, under a name of its own for the POSIX-only cases.
class RunLogFilePosix : public RunLogFile {};

TEST_F(RunLogFilePosix, LinesOfTwoProcessesAtOnceAllStandWhole) {
  const int kLines = 300;
  int ready[2];
  int go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  pid_t child = fork();
  if (child == 0) {
    RunLog log;
    OpenRunLog(log);
    char c = 'r';
    (void)!write(ready[1], &c, 1);
    (void)!read(go[0], &c, 1);
    for (int i = 0; i < kLines; ++i) WriteLogLine(log, "child line " + std::to_string(i));
    _exit(0);
  }
  // Both logs are open before either writes.
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  RunLog log;
  OpenRunLog(log);
  ASSERT_EQ(write(go[1], &c, 1), 1);
  for (int i = 0; i < kLines; ++i) WriteLogLine(log, "parent line " + std::to_string(i));
  for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
  CloseRunLog(log);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  std::set<std::string> expected;
  for (int i = 0; i < kLines; ++i) {
    expected.insert("child line " + std::to_string(i));
    expected.insert("parent line " + std::to_string(i));
  }
  std::istringstream in(Read());
  std::set<std::string> found;
  for (std::string line; std::getline(in, line, '\n');) {
    ASSERT_FALSE(line.empty());
    ASSERT_EQ(line.back(), '\r') << line;
    line.pop_back();
    EXPECT_TRUE(found.insert(line).second) << "twice: " << line;
  }
  EXPECT_EQ(found, expected);
}

// Only a regular file is a log (the sysop may link one elsewhere); a
// directory, a FIFO or a device there is a failure in words, never a hang.
TEST_F(RunLogFilePosix, ALogThatIsNoRegularFileSaysWhyAndALinkIsFollowed) {
  struct Case {
    const char* name;
    std::function<void()> plant;
    std::string words;
  } cases[] = {
      {"directory", [] { fs::create_directory("PELIDOR.LOG"); },
       "PELIDOR.LOG: not a regular file (a directory)"},
      {"FIFO", [] { ASSERT_EQ(mkfifo("PELIDOR.LOG", 0600), 0); },
       "PELIDOR.LOG: not a regular file (a FIFO)"},
      {"link to a device", [] { fs::create_symlink("/dev/null", "PELIDOR.LOG"); },
       "PELIDOR.LOG: not a regular file (a character device)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.plant();
    RunLog log;
    try {
      OpenRunLog(log);
      ADD_FAILURE() << "opened as the log";
    } catch (const Failure& f) {
      EXPECT_EQ(f.code, kPathFileAccess);
      EXPECT_EQ(f.what, c.words);
    }
    EXPECT_FALSE(RunLogOpen(log));
    fs::remove_all("PELIDOR.LOG");
  }
  std::ofstream("elsewhere.log", std::ios::binary) << "old\r\n";
  fs::create_symlink("elsewhere.log", "PELIDOR.LOG");
  RunLog log;
  OpenRunLog(log);
  WriteLogLine(log, "new");
  CloseRunLog(log);
  std::ifstream in("elsewhere.log", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
            "old\r\nnew\r\n");
}

}  // namespace
}  // namespace pel
