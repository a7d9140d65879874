#include "config/diagnostics.h"

#include <algorithm>
#include <cstdio>

#include "config/import_settings.h"
#include "config/links.h"
#include "config/settings.h"
#include "text/failure.h"
#include "text/rules.h"

namespace pel {

namespace {

const char kByteOrderMark[] = "\xEF\xBB\xBF";

std::string LineWord(int line) { return "line " + std::to_string(line); }

// The line as the lookup compares it: cut before its first ";" with the
// blanks before that removed.
std::string WithoutComment(const std::string& line) {
  size_t semicolon = line.find(';');
  return semicolon == std::string::npos ? line : RTrimBlanks(line.substr(0, semicolon));
}

// The first word of a line: up to a blank, a tab or "=".
std::string FirstWord(std::string_view line) {
  size_t end = line.find_first_of(" \t=");
  return std::string(line.substr(0, end));
}

bool IsWordCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The lookup passes over comment lines and lines of fewer than 3 characters.
bool PassedOver(const std::string& line) {
  return (!line.empty() && line[0] == ';') || line.size() < 3;
}

// Index of the key that `line` would give its value to if it were the only
// line of the file; -1 when it carries none.
int KeyOfLine(const std::string& line) {
  ConfigFile one;
  one.lines.push_back(line);
  for (int k = 0; k < kConfigKeyCount; ++k) {
    const ConfigKey& key = kConfigKeys[k];
    if (ConfigKeyLine(one, key.name, ConfigKeyLength(key)) == 0) return k;
  }
  return -1;
}

// Whether the number rule finds a number at the start of the text (after
// blanks and tabs); a text without one reads as 0.
bool StartsWithNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i < text.size() && text[i] == '&') return true;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  if (i < text.size() && text[i] == '.') ++i;
  return i < text.size() && text[i] >= '0' && text[i] <= '9';
}

// An import stops on a fault in its keys; an export never reads them.
const char kImportStops[] = "; an import stops while reading the configuration (an export does not read it)";

// The import keys' values taken together; `shown` is the key as the
// finding names it so far.
Finding ImportKeyFinding(const std::string& name, const std::string& shown, const KeySetting& s,
                         const Settings& together) {
  std::string problem = ImportValueProblem(name, s.value);
  if (problem.empty()) {
    for (const ImportKeyProblem& p : ImportSettingsProblems(together, false)) {
      if (p.key == name) {
        problem = p.words;
        break;
      }
    }
  }
  if (!problem.empty()) return {Severity::kProblem, shown + ": " + problem + kImportStops};
  if (name == "UNKNOWNTO" && s.line != 0 && together.userList.empty()) {
    return {Severity::kNote, shown + ": takes only mail to ALL without USERLIST, which lists the "
                                     "board's users"};
  }
  return {Severity::kInfo, shown};
}

Finding KeyFinding(const ConfigKey& key, const KeySetting& s, bool alone, const Settings& together) {
  std::string name = key.name;
  if (s.line == 0) {
    std::string shown = name + (key.number ? ": not set (a run takes 0)"
                                : key.unsetWords != nullptr
                                    ? ": not set: " + std::string(key.unsetWords)
                                    : ": not set");
    if (IsImportKey(name)) {
      Finding f = ImportKeyFinding(name, name, s, together);
      if (f.severity == Severity::kProblem) return f;  // "BADDIR: not set, while INBOUND is: ..."
    }
    return {Severity::kInfo, shown};
  }
  std::string where = " (" + LineWord(s.line) + (alone ? ", the key alone)" : ")");
  if (IsImportKey(name)) return ImportKeyFinding(name, name + ": " + Quoted(s.value) + where, s, together);
  if (IsLinkKey(name)) {
    // A packet password is never shown; the same words a run stops with.
    std::string shown = name + ": " + Quoted(ShownKeyValue(name, s.value)) + where;
    std::string problem = LinkValueProblem(name, s.value);
    if (!problem.empty()) {
      return {Severity::kProblem,
              shown + ": " + problem + "; a run stops while reading the configuration"};
    }
    return {Severity::kInfo, shown};
  }
  if (!key.number) return {Severity::kInfo, name + ": " + Quoted(s.value) + where};
  int16_t number = 0;
  try {
    number = NumberValue16(s.value);
  } catch (const Failure&) {
    return {Severity::kProblem, name + ": " + Quoted(s.value) + where +
                                    " is too large for a number; a run stops while reading "
                                    "the configuration"};
  }
  if (!StartsWithNumber(s.value)) {
    return {Severity::kProblem,
            name + ": " + Quoted(s.value) + where + " is not a number; a run reads it as 0"};
  }
  std::string shown = PlainNumber(number);
  if (shown == s.value) return {Severity::kInfo, name + ": " + shown + where};
  return {Severity::kInfo, name + ": " + shown + ", read from " + Quoted(s.value) + where};
}

std::string Suggestion(const std::string& word) {
  std::string nearest = word.empty() ? std::string() : NearestKey(word);
  return nearest.empty() ? "; a run never reads this line" : "; did you mean " + nearest + "?";
}

// The findings about one line that a key's lookup does not explain by
// itself. `line` is 1-based; `text` is the line without a leading
// byte-order mark.
void LineFindings(const ConfigDiagnosis& d, int line, const std::string& text, bool afterMark,
                  std::vector<Finding>& out) {
  const std::string at = LineWord(line) + ": ";
  if (afterMark) {
    int hidden = PassedOver(text) ? -1 : KeyOfLine(text);
    if (hidden >= 0) {
      out.push_back({Severity::kProblem,
                     at + "the file begins with a UTF-8 byte-order mark, which hides the key " +
                         kConfigKeys[hidden].name + " on this line; a run does not see it"});
      return;
    }
    out.push_back({Severity::kNote,
                   at + "the file begins with a UTF-8 byte-order mark; a run reads it as part "
                        "of this line"});
  }
  if (PassedOver(text)) return;

  int k = KeyOfLine(text);
  if (k < 0) {
    std::string cut = WithoutComment(text);
    size_t start = cut.find_first_not_of(" \t");
    if (start == std::string::npos) return;  // blanks and a comment
    if (start > 0) {
      std::string stripped = cut.substr(start);
      int indented = KeyOfLine(stripped);
      if (indented >= 0) {
        out.push_back({Severity::kProblem, at + kConfigKeys[indented].name +
                                               " is indented; a run reads a key only from the "
                                               "first column"});
        return;
      }
      cut = stripped;
    }
    // A line that names no key is never quoted, not even its first word:
    // it may be a mistyped password line, or a password on a line of its
    // own.
    out.push_back({Severity::kProblem, at + "no known key" + Suggestion(FirstWord(cut))});
    return;
  }

  const ConfigKey& key = kConfigKeys[k];
  const KeySetting& s = d.keys[static_cast<size_t>(k)];
  if (s.line != line) {
    out.push_back({Severity::kProblem, at + key.name + " again; a run reads " + key.name +
                                           " from " + LineWord(s.line) + " only"});
    return;
  }
  const std::string cut = WithoutComment(text);
  const size_t n = static_cast<size_t>(ConfigKeyLength(key));
  if (cut.size() > n && IsWordCharacter(cut[n])) {
    // The value as a run reads it (a password masked); the word itself is
    // not the key, and is not quoted.
    out.push_back({Severity::kProblem, at + key.name + " matched only as the start of a longer "
                                           "word; a run reads " + key.name + " as " +
                                           Quoted(ShownKeyValue(key.name, s.value))});
  }
  if (!s.value.empty()) {
    const char first = s.value[0];
    const char* what = first == ' '    ? "a blank"
                       : first == '\t' ? "a tab"
                       : first == '='  ? "\"=\""
                                       : nullptr;
    if (what != nullptr) {
      out.push_back({Severity::kProblem, at + "the value of " + key.name + " begins with " + what +
                                             ", which a run keeps: " + Quoted(ShownKeyValue(key.name, s.value))});
    }
  }
}

}  // namespace

ConfigDiagnosis DiagnoseConfig(std::string_view contents) {
  ConfigDiagnosis d;
  const ConfigFile cfg = ParseConfigText(contents);
  std::vector<bool> alone(kConfigKeyCount, false);
  // The text keys as a run reads them, for the findings that weigh keys
  // together (a number key's store may raise; none of those is weighed).
  Settings together;
  for (int k = 0; k < kConfigKeyCount; ++k) {
    const ConfigKey& key = kConfigKeys[k];
    const int length = ConfigKeyLength(key);
    KeySetting& s = d.keys[static_cast<size_t>(k)];
    s.value = LookupConfigKey(cfg, key.name, length);
    int index = ConfigKeyLine(cfg, key.name, length);
    s.line = index + 1;
    if (index >= 0) {
      alone[static_cast<size_t>(k)] =
          WithoutComment(cfg.lines[static_cast<size_t>(index)]).size() ==
          static_cast<size_t>(length);
    }
    if (!key.number) key.store(together, s.value.empty() && key.unset ? key.unset : s.value);
  }
  for (int k = 0; k < kConfigKeyCount; ++k) {
    d.findings.push_back(KeyFinding(kConfigKeys[k], d.keys[static_cast<size_t>(k)],
                                    alone[static_cast<size_t>(k)], together));
  }

  const bool mark = contents.substr(0, 3) == kByteOrderMark;
  for (size_t i = 0; i < cfg.lines.size(); ++i) {
    const bool afterMark = mark && i == 0;
    const std::string text = afterMark ? cfg.lines[i].substr(3) : cfg.lines[i];
    LineFindings(d, static_cast<int>(i) + 1, text, afterMark, d.findings);
  }

  // The lookup sees nothing after a byte 26; say so when something follows.
  size_t eof = contents.find('\x1A');
  if (eof != std::string_view::npos &&
      contents.find_first_not_of(" \t\r\n\x1A", eof) != std::string_view::npos) {
    int line = static_cast<int>(cfg.lines.size());
    if (line == 0 || (eof > 0 && (contents[eof - 1] == '\r' || contents[eof - 1] == '\n'))) ++line;
    d.findings.push_back(
        {Severity::kProblem, LineWord(line) + ": a byte 26 (end-of-text mark) ends the file here; "
                                              "a run reads nothing after it"});
  }
  return d;
}

int EditDistance(std::string_view a, std::string_view b) {
  const size_t n = a.size();
  const size_t m = b.size();
  std::vector<std::vector<int>> dist(n + 1, std::vector<int>(m + 1, 0));
  for (size_t i = 0; i <= n; ++i) dist[i][0] = static_cast<int>(i);
  for (size_t j = 0; j <= m; ++j) dist[0][j] = static_cast<int>(j);
  for (size_t i = 1; i <= n; ++i) {
    for (size_t j = 1; j <= m; ++j) {
      int cost = a[i - 1] == b[j - 1] ? 0 : 1;
      dist[i][j] = std::min({dist[i - 1][j] + 1, dist[i][j - 1] + 1, dist[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        dist[i][j] = std::min(dist[i][j], dist[i - 2][j - 2] + 1);
      }
    }
  }
  return dist[n][m];
}

std::string NearestKey(std::string_view word) {
  const std::string upper = UpperAscii(word);
  int best = -1;
  int bestDistance = 0;
  for (int k = 0; k < kConfigKeyCount; ++k) {
    int distance = EditDistance(upper, kConfigKeys[k].name);
    if (best < 0 || distance < bestDistance) {
      best = k;
      bestDistance = distance;
    }
  }
  // Two edits away, and fewer edits than the word has letters (so "X" is
  // not taken for anything).
  if (best >= 0 && bestDistance <= 2 && static_cast<size_t>(bestDistance) < upper.size()) {
    return kConfigKeys[best].name;
  }
  // A key cut short: ELVIS for ELVISMODE.
  if (upper.size() >= 3) {
    for (const ConfigKey& key : kConfigKeys) {
      if (std::string_view(key.name).substr(0, upper.size()) == upper) return key.name;
    }
  }
  return std::string();
}

}  // namespace pel
