// Configuration lookups over arbitrary bytes: never crash, and every value
// is free of line ends and comments. The check's diagnosis of the same
// bytes never crashes either and gives every key the value a run reads,
// from the line the lookup takes it from.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "config/config.h"
#include "config/diagnostics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  pel::ConfigFile cfg = pel::ParseConfigText(text);
  for (const char* key : {"SYSOP", "MSGBASE", "ELVISMODE", "AKA1", "INTL"}) {
    std::string value = pel::LookupConfigKey(cfg, key, static_cast<int>(std::string(key).size()));
    if (value.find_first_of("\r\n;\x1A") != std::string::npos) std::abort();
  }
  pel::ConfigDiagnosis d = pel::DiagnoseConfig(text);
  for (int k = 0; k < pel::kConfigKeyCount; ++k) {
    const pel::ConfigKey& key = pel::kConfigKeys[k];
    const int length = pel::ConfigKeyLength(key);
    const pel::KeySetting& s = d.keys[static_cast<size_t>(k)];
    if (s.value != pel::LookupConfigKey(cfg, key.name, length)) std::abort();
    if (s.line > 0) {
      pel::ConfigFile alone;
      alone.lines.push_back(cfg.lines[static_cast<size_t>(s.line - 1)]);
      if (pel::LookupConfigKey(alone, key.name, length) != s.value) std::abort();
    } else if (!s.value.empty()) {
      std::abort();
    }
  }
  return 0;
}
