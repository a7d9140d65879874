// Configuration lookups over arbitrary bytes: never crash, and every value
// is free of line ends and comments.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "config/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  pel::ConfigFile cfg = pel::ParseConfigText(text);
  for (const char* key : {"SYSOP", "MSGBASE", "ELVISMODE", "AKA1", "INTL"}) {
    std::string value = pel::LookupConfigKey(cfg, key, static_cast<int>(std::string(key).size()));
    if (value.find_first_of("\r\n;\x1A") != std::string::npos) std::abort();
  }
  return 0;
}
