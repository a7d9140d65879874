// A small program the Windows platform tests start:
//   pelidor_test_child exit CODE [OUT ARG...]  writes each ARG as the C
//       runtime gave it (each ended by a byte 0) to OUT, exits with CODE
//   pelidor_test_child sleep MS                 lives MS milliseconds
//   pelidor_test_child flag OUT                 writes its own busy-flag text
//   pelidor_test_child break                    asks for a stop with
//       Ctrl-Break in its own process group; exits 0 when the stop was
//       noted, 1 when it was not, 2 when no Ctrl-Break could be sent
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/flags.h"
#include "platform/signals.h"

namespace {

int WriteTo(const char* path, const std::string& bytes) {
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return 90;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok ? 0 : 91;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 99;
  if (std::strcmp(argv[1], "exit") == 0 && argc >= 3) {
    int code = std::atoi(argv[2]);
    if (argc >= 4) {
      std::string all;
      for (int i = 4; i < argc; ++i) {
        all += argv[i];
        all.push_back('\0');
      }
      if (int rc = WriteTo(argv[3], all)) return rc;
    }
    return code;
  }
  if (std::strcmp(argv[1], "sleep") == 0 && argc >= 3) {
    Sleep(static_cast<DWORD>(std::atoi(argv[2])));
    return 0;
  }
  if (std::strcmp(argv[1], "flag") == 0 && argc >= 3) return WriteTo(argv[2], pel::OwnFlagText());
  if (std::strcmp(argv[1], "break") == 0) {
    pel::DeferStopSignals();
    if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, GetCurrentProcessId())) return 2;
    for (int i = 0; i < 200 && !pel::StopRequested(); ++i) Sleep(10);
    return pel::StopRequested() ? 0 : 1;
  }
  return 98;
}
