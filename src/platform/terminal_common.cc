// The parts of the terminal that are the same on every system.
#include <cstdlib>
#include <cstring>

#include "platform/shared.h"
#include "platform/terminal.h"

namespace pel {

namespace {
bool g_pausesAllowed = false;
}  // namespace

bool TerminalTakesEscapes(const char* term) {
  return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0 &&
         std::strcmp(term, "unknown") != 0;
}

void AllowPauses(bool allowed) {
  const char* bench = std::getenv("PELIDOR_BENCH_NO_PAUSES");
  g_pausesAllowed = allowed && !(bench != nullptr && std::strcmp(bench, "1") == 0);
}

bool PausesAllowed() { return g_pausesAllowed; }

}  // namespace pel
