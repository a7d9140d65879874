// The parts of the memory figures that are the same on every system.
#include <chrono>
#include <cstring>

#include "platform/memory.h"
#include "platform/shared.h"

namespace pel {

namespace {

constexpr double kMemoryFigureLife = 0.040;  // seconds a memory figure is kept

int64_t g_memoryFigure = 0;       // kilobytes, as last read
double g_memoryFigureTaken = -1;  // when, on the monotonic clock; -1: never

double MonotonicSeconds() {
  using Clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

}  // namespace

int64_t MemAvailableOf(const char* meminfo, long length) {
  const char key[] = "MemAvailable:";
  const char* end = meminfo + length;
  for (const char* line = meminfo; line < end;) {
    const char* next = static_cast<const char*>(std::memchr(line, '\n', end - line));
    if (next == nullptr) next = end;
    if (next - line > static_cast<long>(sizeof key - 1) &&
        std::memcmp(line, key, sizeof key - 1) == 0) {
      int64_t kb = 0;
      bool digits = false;
      for (const char* p = line + sizeof key - 1; p < next; ++p) {
        if (*p >= '0' && *p <= '9') {
          kb = kb * 10 + (*p - '0');
          digits = true;
        } else if (digits) {
          break;
        }
      }
      return digits ? kb : -1;
    }
    line = next + 1;
  }
  return -1;
}

int64_t AvailableMemoryKilobytes() {
  double now = MonotonicSeconds();
  if (g_memoryFigureTaken < 0 || now - g_memoryFigureTaken >= kMemoryFigureLife) {
    g_memoryFigure = ReadAvailableKilobytes();
    g_memoryFigureTaken = now;
  }
  return g_memoryFigure;
}

}  // namespace pel
