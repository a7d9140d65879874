#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

// A held line that carries the time carries the time the group's lines are
// written at, not the time it was held: the clock is let pass a second
// between the two. The export line of a message whose output was not
// written is left out; the others go out in the order they were held, in
// the file and in a log kept in memory alike.
TEST_F(RunLogFile, HeldLinesTakeTheTimeTheyAreWrittenAt) {
  for (bool inMemory : {false, true}) {
    SCOPED_TRACE(inMemory ? "in memory" : "in the file");
    fs::remove("PELIDOR.LOG");
    RunLog log;
    if (inMemory) {
      KeepLogInMemory(log);
    } else {
      OpenRunLog(log);
    }
    log.holding = true;
    WriteLogLine(log, "* warning", LogStamp::kLong);
    log.tag = 0;
    WriteLogLine(log, "  export 0");
    log.tag = 1;
    WriteLogLine(log, "  export 1");
    log.tag = -1;
    WriteLogLine(log, "End", LogStamp::kShort);
    const std::string held = ShortPrefix();
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (ShortPrefix() == held && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::string before = ShortPrefix();
    ASSERT_NE(before, held);
    ReleaseHeldLines(log, {true, false});
    const std::string after = ShortPrefix();
    CloseRunLog(log);
    auto lines = [](const std::string& at) {
      return std::vector<std::string>{at + " * warning", "  export 0", at + "End"};
    };
    std::vector<std::string> written = log.kept;
    if (!inMemory) {
      written.clear();
      const std::string text = Read();
      for (size_t from = 0; from < text.size();) {
        const size_t end = text.find("\r\n", from);
        ASSERT_NE(end, std::string::npos) << text;
        written.push_back(text.substr(from, end - from));
        from = end + 2;
      }
    }
    EXPECT_TRUE(written == lines(before) || written == lines(after)) << testing::PrintToString(written);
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

// The check leaves a run's begin and end lines out of the lines it lists:
// it knows them by the same words the run writes, whatever the time before
// them, and no other line of a run is taken for one.
TEST(RunLogBeginAndEnd, TheLinesARunWritesAreKnownAndNoOthers) {
  RunLog memory;
  KeepLogInMemory(memory);
  WriteBeginLine(memory);
  WriteLogLine(memory, "  Netmail from John Doe to Jane Roe at 1:2/3 exported as 5.msg");
  WriteLogLine(memory, "* Pelidor removed /out/00010002.bsy, left behind by a run that stopped");
  WriteLogLine(memory, "Pelidor (1.01)", LogStamp::kShort);
  WriteLogLine(memory, "");
  WriteEndLine(memory);
  const bool known[] = {true, false, false, false, false, true};
  ASSERT_EQ(memory.kept.size(), std::size(known));
  for (size_t i = 0; i < std::size(known); ++i) {
    EXPECT_EQ(IsBeginOrEndLine(memory.kept[i]), known[i]) << memory.kept[i];
  }
  // After the time ("MM-DD-YYYY HH:MM:SS PELI ").
  EXPECT_EQ(memory.kept.front().substr(25), "Pelidor (1.01) Begin");
  EXPECT_EQ(memory.kept.back().substr(25), "Pelidor (1.01) End ");
}

}  // namespace
}  // namespace pel
