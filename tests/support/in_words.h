// Test helper: a path as the program's words name it on the system the tests
// run on: with "\" between its parts on Windows, as it is elsewhere (so the
// expectations for Linux stay the bytes they always were).
#pragma once

#include <string>

#include "platform/system.h"

namespace pel {

inline std::string InWords(std::string path) {
  if (ThisSystem() == HostSystem::kWindows) {
    for (char& c : path) {
      if (c == '/') c = '\\';
    }
  }
  return path;
}

}  // namespace pel
