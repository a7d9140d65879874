// The keys of the import: where packets arrive (INBOUND), where a tosser
// leaves stored messages (MSGIN), where Pelidor sets packets aside and
// keeps mail for other systems (BADDIR), the board's user names
// (USERLIST), and who gets mail for a name not on it (UNKNOWNTO, SYSOP
// when not set).
//
// The export never reads them, so a fault in one of them never stops an
// export: the import stops on it while reading the configuration, before
// any packet is touched, and --check says so in the same words.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pel {

struct Settings;

// Whether `key` (upper case) is one of the keys above.
bool IsImportKey(std::string_view key);

// What is wrong with the value of one of these keys by itself, in words;
// "" when an import accepts it (an empty value included).
std::string ImportValueProblem(std::string_view key, std::string_view value);

// What is wrong with these keys taken together, in words, one entry per
// fault, for the key named first in each; empty when an import can start.
// `importing` adds the faults that matter only to an import asked for
// (neither INBOUND nor MSGIN set).
struct ImportKeyProblem {
  std::string key;    // the key the words are about
  std::string words;  // what is wrong, to follow "KEY: "
};
std::vector<ImportKeyProblem> ImportSettingsProblems(const Settings& settings, bool importing);

// Whether two directories as PELIDOR.CFG names them are one: by identity
// (device and inode, as a run finds them) while both are there, so that
// "./netmail", "netmail/", another letter case or an alias all count as
// "netmail"; by their text, "\" taken for "/" and separators at the end
// left out, while either is missing.
bool SameDirectory(const std::string& a, const std::string& b);

// Every fault above, each in the words an import stops with ("PELIDOR.CFG:
// KEY ..."): each key's own value first, then the keys together.
std::vector<std::string> ImportSettingsStops(const Settings& settings);

// Raises kIllegalArgument with the words of the first fault above (each
// key's own value first, then the keys together); returns when there is
// none.
void CheckImportSettings(const Settings& settings);

}  // namespace pel
