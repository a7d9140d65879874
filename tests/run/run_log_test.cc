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


TEST_F(RunLogFile, TwoOpenLogsNeverWriteOverEachOther) {
  Write("old line\r\n");
  RunLog a;
  RunLog b;
  OpenRunLog(a);
  OpenRunLog(b);
  WriteLogLine(a, "a1");
  WriteLogLine(b, "b1");
  WriteLogLine(a, "a2");
  WriteLogLine(b, "b2");
  CloseRunLog(a);
  CloseRunLog(b);
  EXPECT_EQ(Read(), "old line\r\na1\r\nb1\r\na2\r\nb2\r\n");
}

TEST_F(RunLogFile, AnEndOfTextMarkNearTheEndGivesWayToTheNextLine) {
  const std::string z(1, '\x1a');
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  } cases[] = {
      {"no log yet", "", "next\r\n"},
      {"no mark", "line\r\n", "line\r\nnext\r\n"},
      {"mark at the end", "line\r\n" + z, "line\r\nnext\r\n"},
      {"the first of two marks", "line\r\n" + z + "junk" + z, "line\r\nnext\r\n"},
      {"mark 128 bytes from the end", std::string(44, 'a') + z + std::string(127, 'b'),
       std::string(44, 'a') + "next\r\n"},
      {"mark 129 bytes from the end", std::string(44, 'a') + z + std::string(128, 'b'),
       std::string(44, 'a') + z + std::string(128, 'b') + "next\r\n"},
  };
  for (const Case& c : cases) {
    fs::remove("PELIDOR.LOG");
    if (!c.before.empty()) Write(c.before);
    RunLog log;
    OpenRunLog(log);
    WriteLogLine(log, "next");
    CloseRunLog(log);
    EXPECT_EQ(Read(), c.after) << c.name;
  }
}

// A held line (a group's) has every control byte blanked wherever it lies,
// as a line written at once has: byte 127 too, and bytes from 128 up are
// left as they are. Each byte is tried at every place of lines shorter
// than, as long as, and longer than the eight bytes looked at in one turn
// (the last word of a longer line overlaps the one before it).
TEST(RunLogHeld, ControlBytesAreBlankedAtEveryPlace) {
  const unsigned char bytes[] = {0, 1, 9, 10, 13, 26, 27, 31, 32, 65, 126, 127, 128, 160, 227, 255};
  for (size_t length : {1, 7, 8, 9, 16, 19}) {
    for (unsigned char b : bytes) {
      for (size_t at = 0; at < length; ++at) {
        std::string line(length, 'x');
        line[at] = static_cast<char>(b);
        std::string want = line;
        if (b < 32 || b == 127) want[at] = ' ';
        RunLog memory;
        KeepLogInMemory(memory);
        memory.holding = true;
        WriteLogLine(memory, "before");
        WriteLogLine(memory, line);
        SCOPED_TRACE(testing::Message() << "byte " << int(b) << " at " << at << " of " << length);
        EXPECT_EQ(memory.heldText, "before\r\n" + want + "\r\n");
        ReleaseHeldLines(memory, {});
        ASSERT_EQ(memory.kept.size(), 2u);
        EXPECT_EQ(memory.kept[1], want);
      }
    }
  }
}

}  // namespace
}  // namespace pel
