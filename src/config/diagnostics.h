// What a run makes of PELIDOR.CFG, in words: the value each key gets and the
// line it comes from, and the lines a run reads differently from what they
// seem to say (unknown keys, keys matched as the start of a longer word,
// values that begin with a blank or "=", a byte-order mark hiding the first
// key). Everything is found with the lookup a run uses, so the words cannot
// disagree with a run.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "text/rules.h"

namespace pel {

enum class Severity {
  kInfo,     // how things stand
  kNote,     // worth knowing; a run still does what the settings say
  kProblem,  // a run will not do what the file seems to ask for
  kWarning,  // deserves a look; the run's outcome is the same
};

struct Finding {
  Severity severity;
  std::string text;
};

struct KeySetting {
  std::string value;  // what a run reads; "" when no line carries the key
  int line = 0;       // 1-based line of the file it comes from; 0: not set
};

struct ConfigDiagnosis {
  std::array<KeySetting, kConfigKeyCount> keys;
  // One finding per key in lookup order, then the findings about single
  // lines in the order of the lines.
  std::vector<Finding> findings;
};

ConfigDiagnosis DiagnoseConfig(std::string_view contents);

// Edits (insert, delete, replace, swap two neighbours) that turn a into b.
int EditDistance(std::string_view a, std::string_view b);
// The known key a mistyped `word` most likely means; "" when none is close.
std::string NearestKey(std::string_view word);

}  // namespace pel
