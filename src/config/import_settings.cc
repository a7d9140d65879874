#include "config/import_settings.h"

#include "config/settings.h"
#include "platform/durable.h"
#include "platform/paths.h"
#include "text/charset.h"
#include "text/failure.h"
#include "text/rules.h"

namespace pel {

namespace {

// The board's To field; a longer name is cut by the poster.
constexpr size_t kBoardNameWidth = 22;

bool IsPathKey(std::string_view key) {
  return key == "INBOUND" || key == "MSGIN" || key == "BADDIR" || key == "USERLIST";
}

std::string PathProblem(std::string_view value) {
  for (char c : value) {
    auto b = static_cast<unsigned char>(c);
    if (b < 32 || b == 127) return "holds a control character, which no path a sysop means holds";
  }
  if (value.front() == '"' || value.back() == '"') {
    return "is written in double quotes, which a run keeps as part of the name; write it "
           "without them";
  }
  return std::string();
}

// The poster gives mail for an unknown name to UNKNOWNTO in the board's
// capitals, cut to the To field: a name that comes out other than written
// would hand the mail to a user nobody is.
std::string UnknownToProblem(std::string_view value) {
  const std::string shown = TrimBlanks(BoardCapitals(value));
  if (shown.empty()) return "holds no letter the board shows in a name";
  if (shown.size() > kBoardNameWidth) {
    return "is longer than the 22 characters of the board's To, so mail would go to \"" +
           VisibleAscii(shown.substr(0, kBoardNameWidth)) + "\"";
  }
  if (shown != TrimBlanks(UpperAscii(value))) {
    return "holds characters the board does not keep in a name, so mail would go to \"" +
           VisibleAscii(shown) + "\"";
  }
  return std::string();
}

// A directory as written, with "\" taken for "/" and the separators at
// its end removed, so "C:\FIDO\IN\" and "C:/FIDO/IN" read alike. Letter
// case is kept: two names that differ in it may be two directories.
std::string DirectoryText(const std::string& dir) {
  std::string text = dir;
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// The directory as a run finds it (each part of its path in any letter
// case); not present when it is not there.
FileIdentity IdentityOfConfigured(const std::string& dir) {
  const ResolvedPath r = ResolvePath(DirectoryText(dir));
  return r.isDirectory ? IdentityOfDirectory(r.path) : FileIdentity{};
}

}  // namespace

bool SameDirectory(const std::string& a, const std::string& b) {
  const FileIdentity one = IdentityOfConfigured(a);
  const FileIdentity other = IdentityOfConfigured(b);
  if (one.present && other.present) return one.device == other.device && one.inode == other.inode;
  return DirectoryText(a) == DirectoryText(b);
}

bool IsImportKey(std::string_view key) {
  return IsPathKey(key) || key == "UNKNOWNTO";
}

std::string ImportValueProblem(std::string_view key, std::string_view value) {
  if (value.empty()) return std::string();
  if (IsPathKey(key)) return PathProblem(value);
  if (key == "UNKNOWNTO") return UnknownToProblem(value);
  return std::string();
}

std::vector<ImportKeyProblem> ImportSettingsProblems(const Settings& s, bool importing) {
  std::vector<ImportKeyProblem> problems;
  if (importing && s.inboundDir.empty() && s.msginDir.empty()) {
    problems.push_back({"INBOUND", "not set, nor is MSGIN: an import reads packets from the "
                                   "mailer's inbound (INBOUND) or stored messages from a "
                                   "tosser's directory (MSGIN)"});
  }
  if (!s.inboundDir.empty() && s.badDir.empty()) {
    problems.push_back({"BADDIR", "not set, while INBOUND is: an import sets damaged, "
                                  "wrong-password and misaddressed packets aside there and "
                                  "keeps mail for other systems there"});
  }
  if (!s.inboundDir.empty()) {
    // Packets the export makes, or stored messages a mailer or a tosser
    // sends on, would be taken for mail that came in; and a tosser's
    // stored messages among the mailer's packets hide what came in.
    struct Other {
      const char* key;
      const std::string& dir;
    };
    for (const Other& other : {Other{"OUTBOUND", s.outboundDir}, Other{"NETMAIL", s.netmailDir},
                               Other{"MSGIN", s.msginDir}}) {
      if (other.dir.empty() || !SameDirectory(other.dir, s.inboundDir)) continue;
      problems.push_back({"INBOUND", std::string("names the same directory as ") + other.key + " (\"" +
                                         VisibleAscii(other.dir) +
                                         "\"); INBOUND must be the mailer's inbound directory, one of its own"});
    }
  }
  if (!s.badDir.empty()) {
    // Mail kept for other systems is stored messages: in NETMAIL a mailer
    // would send it on, in MSGIN the import would meet it again, and among
    // packets it hides what came in.
    struct Other {
      const char* key;
      const std::string& dir;
    };
    for (const Other& other : {Other{"INBOUND", s.inboundDir}, Other{"MSGIN", s.msginDir},
                               Other{"NETMAIL", s.netmailDir}, Other{"OUTBOUND", s.outboundDir}}) {
      if (other.dir.empty() || !SameDirectory(other.dir, s.badDir)) continue;
      problems.push_back({"BADDIR", std::string("names the same directory as ") + other.key +
                                        " (\"" + VisibleAscii(other.dir) +
                                        "\"); BADDIR must be a directory of its own"});
    }
  }
  return problems;
}

std::vector<std::string> ImportSettingsStops(const Settings& s) {
  std::vector<std::string> stops;
  struct Value {
    const char* key;
    const std::string& value;
  };
  for (const Value& v : {Value{"INBOUND", s.inboundDir}, Value{"MSGIN", s.msginDir},
                         Value{"BADDIR", s.badDir}, Value{"USERLIST", s.userList},
                         Value{"UNKNOWNTO", s.unknownTo}}) {
    const std::string problem = ImportValueProblem(v.key, v.value);
    if (!problem.empty()) {
      stops.push_back("PELIDOR.CFG: " + std::string(v.key) + " \"" + VisibleAscii(v.value) + "\": " + problem);
    }
  }
  for (const ImportKeyProblem& p : ImportSettingsProblems(s, true)) {
    stops.push_back("PELIDOR.CFG: " + p.key + ": " + p.words);
  }
  return stops;
}

void CheckImportSettings(const Settings& s) {
  const std::vector<std::string> stops = ImportSettingsStops(s);
  if (!stops.empty()) Raise(kIllegalArgument, stops.front());
}

}  // namespace pel
