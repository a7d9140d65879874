#include <sys/resource.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/memory.h"
#include "platform/terminal.h"

namespace pel {
namespace {

// Which TERM values get the drawn screen; the rest get the transcript.
TEST(Terminal, WhichTermTakesEscapes) {
  struct Case {
    const char* term;
    bool takes;
  };
  const Case cases[] = {
      {nullptr, false},    {"", false},          {"dumb", false},
      {"unknown", false},  {"xterm", true},      {"xterm-256color", true},
      {"screen", true},    {"tmux-256color", true}, {"linux", true},
      {"vt100", true},     {"Dumb", true},       // names are case-sensitive
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TerminalTakesEscapes(c.term), c.takes) << (c.term ? c.term : "(unset)");
  }
}

TEST(Memory, MemAvailableFromMeminfo) {
  struct Case {
    const char* name;
    std::string text;
    int64_t kb;
  };
  const Case cases[] = {
      {"usual layout",
       "MemTotal:       24609036 kB\nMemFree:        19513164 kB\n"
       "MemAvailable:   22874500 kB\nBuffers:          211348 kB\n",
       22874500},
      {"last line, no line end", "MemTotal: 100 kB\nMemAvailable: 42 kB", 42},
      {"no MemAvailable (old kernel)", "MemTotal: 100 kB\nMemFree: 50 kB\n", -1},
      {"a similar key is not it", "XMemAvailable: 7 kB\nMemAvailableX 9 kB\n", -1},
      {"no digits", "MemAvailable:  kB\n", -1},
      {"empty", "", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MemAvailableOf(c.text.data(), static_cast<long>(c.text.size())), c.kb) << c.name;
  }
}

// The free-stack figure taken `kb` kilobytes of frames further down.
__attribute__((noinline)) int64_t FreeStackBelow(int kb) {
  volatile char frame[64 * 1024];
  frame[0] = 0;
  if (kb > 0) return FreeStackBelow(kb - 64) + frame[0];
  return FreeStackKilobytes() + frame[0];
}

// The figures on this machine: memory is available, and the free stack is
// the limit less what is used below the noted base.
TEST(Memory, FiguresOfThisProcess) {
  char base = 0;
  NoteStackBase(&base);
  EXPECT_GT(AvailableMemoryKilobytes(), 0);
  struct rlimit rl;
  ASSERT_EQ(getrlimit(RLIMIT_STACK, &rl), 0);
  if (rl.rlim_cur == RLIM_INFINITY) GTEST_SKIP() << "no stack limit";
  const int64_t limit = static_cast<int64_t>(rl.rlim_cur) / 1024;
  EXPECT_LE(FreeStackKilobytes(), limit);
  EXPECT_GE(FreeStackKilobytes(), limit - 64);

  // Deeper in the stack, less is free.
  EXPECT_LE(FreeStackBelow(256), FreeStackBelow(0) - 256);
}

}  // namespace
}  // namespace pel
