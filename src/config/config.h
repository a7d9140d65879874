// PELIDOR.CFG: key lines "KEY value", looked up one key at a time.
//
// A line whose first character is ";" is a comment, a line shorter than 3
// characters is passed over, and a ";" elsewhere starts a trailing comment.
// A key matches the first characters of a line in any letter case; the
// character after it is a separator and the rest of the line the value; a
// key alone on its line gives "1". The first matching line wins.
// Lines end with CR LF, a lone LF or a lone CR; a byte 26 ends the file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pel {

struct ConfigFile {
  std::vector<std::string> lines;
};

// Splits file contents into lines.
ConfigFile ParseConfigText(std::string_view contents);
// Reads PELIDOR.CFG from the current directory (letter case of the name
// ignored); raises the failure code when it cannot be read.
ConfigFile ReadConfigFile();

// The value of the first line that carries `key` (upper case), comparing
// the first `length` characters of each line; "" when none does.
std::string LookupConfigKey(const ConfigFile& file, std::string_view key, int length);

struct Settings;

// The keys in the order a run looks them up, each with where its
// value goes in the settings (defined beside them, config/settings.cc). A
// number key's value is read with the number rule into a 16-bit integer.
// A key with an `unset` text takes it when no line gives it a value;
// `unsetWords` then says, for --check, what a run does with it.
struct ConfigKey {
  const char* name;
  bool number;
  void (*store)(Settings& settings, const std::string& value);
  const char* unset = nullptr;
  const char* unsetWords = nullptr;
};
constexpr int kConfigKeyCount = 46;
extern const ConfigKey kConfigKeys[kConfigKeyCount];
// The number of characters a run compares for the key (its own length).
int ConfigKeyLength(const ConfigKey& key);

// The contents of PELIDOR.CFG, read exactly as ReadConfigFile reads them.
std::string ReadConfigFileText();

// Index in `file.lines` of the line LookupConfigKey takes the key's value
// from; -1 when no line carries the key.
int ConfigKeyLine(const ConfigFile& file, std::string_view key, int length);

}  // namespace pel
