/*
 * Checks and parses the link keys (ROUTE1..9, PKTPWD1..9, PKTTYPE, CHRS, TZUTC) from the text
 * values kept in Settings. LinkValueProblem gives the words for a single value, with "" meaning a
 * run accepts it; ReadLinkSettings applies the same checks to every value, raises on the first
 * fault in the same words, and builds LinkSettings from what passes. MatchingRoute and PasswordFor
 * then look things up in that result. ShownKeyValue and MaskedPassword keep a packet password out
 * of anything shown, and none of the problem texts ever quotes one.
 */
#include "config/links.h"

#include "config/settings.h"
#include "text/failure.h"
#include "text/rules.h"

namespace pel {

namespace {

// Part fails on the digit that takes the running value past this, so "32768" fails while "0032767"
// passes, because leading zeros keep it small.
constexpr int kPartMax = 32767;
constexpr size_t kPasswordMax = 8;
constexpr size_t kCharsetNameMax = 8;
const char kMask[] = "********";

// The value split at blanks and tabs.
std::vector<std::string> Words(std::string_view value) {
  std::vector<std::string> words;
  std::string word;
  for (char c : value) {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// Decimal digits from `i` up to the next non-digit, at most 32767.
bool Part(std::string_view text, size_t& i, long& value) {
  size_t start = i;
  long n = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    n = n * 10 + (text[i] - '0');
    if (n > kPartMax) return false;
    ++i;
  }
  value = n;
  return i > start;
}

bool Expect(std::string_view text, size_t& i, char c) {
  if (i >= text.size() || text[i] != c) return false;
  ++i;
  return true;
}

// zone:net/node, with .point when `point` allows it; each part 0..32767.
bool ParseLinkAddress(std::string_view text, bool point, FidoAddress& a) {
  size_t i = 0;
  if (!Part(text, i, a.zone) || a.zone < 1 || !Expect(text, i, ':')) return false;
  if (!Part(text, i, a.net) || !Expect(text, i, '/') || !Part(text, i, a.node)) return false;
  a.point = 0;
  if (point && i < text.size() && text[i] == '.') {
    ++i;
    if (!Part(text, i, a.point)) return false;
  }
  return i == text.size();
}

bool ParsePattern(std::string_view text, Route& r) {
  r.patternText = std::string(text);
  if (text == "*") {
    r.scope = RouteScope::kAll;
    return true;
  }
  size_t i = 0;
  FidoAddress& p = r.pattern;
  if (!Part(text, i, p.zone) || p.zone < 1 || !Expect(text, i, ':')) return false;
  if (text.substr(i) == "*") {
    r.scope = RouteScope::kZone;
    return true;
  }
  if (!Part(text, i, p.net) || !Expect(text, i, '/')) return false;
  if (text.substr(i) == "*") {
    r.scope = RouteScope::kNet;
    return true;
  }
  r.scope = RouteScope::kNode;
  return Part(text, i, p.node) && i == text.size();
}

// Exactly one digit from 1 to 9 may follow the stem, so ROUTE0 and ROUTE10 are not link keys.
bool NumberedKey(std::string_view key, std::string_view stem) {
  return key.size() == stem.size() + 1 && key.substr(0, stem.size()) == stem &&
         key.back() >= '1' && key.back() <= '9';
}

// Writes `out` only when every check passes, so callers that only check pass nullptr. Runs of
// blanks or tabs between the two words are allowed.
std::string RouteProblem(std::string_view value, Route* out) {
  std::vector<std::string> words = Words(value);
  if (words.size() < 2) return "needs a pattern and a via address, as in ROUTE1 * 2:5020/1";
  if (words.size() > 2) return "holds more than a pattern and a via address";
  Route r;
  if (!ParsePattern(words[0], r)) {
    return "the pattern \"" + VisibleAscii(words[0]) +
           "\" is none of *, zone:*, zone:net/* and zone:net/node";
  }
  if (!ParseLinkAddress(words[1], true, r.via)) {
    return "the via address \"" + VisibleAscii(words[1]) + "\" is not written as zone:net/node";
  }
  if (r.via.point != 0) return "the via address " + words[1] + " is a point; mail goes through a node";
  if (out != nullptr) *out = r;
  return std::string();
}

// The address may carry a point. The password is at most 8 bytes, each from 33 to 126, and an
// empty password cannot occur because Words never yields an empty word.
std::string PasswordProblem(std::string_view value, PacketPassword* out) {
  std::vector<std::string> words = Words(value);
  if (words.size() < 2) return "needs an address and a password, as in PKTPWD1 2:5020/1 <password>";
  if (words.size() > 2) return "holds more than an address and a password (a password has no blanks)";
  PacketPassword p;
  if (!ParseLinkAddress(words[0], true, p.node)) {
    // Not quoted: a password written first must not show.
    return "the first word is no address written as zone:net/node[.point]";
  }
  // Never the password itself in the words: only its length and its fault.
  const std::string& password = words[1];
  if (password.size() > kPasswordMax) {
    return "the password has " + std::to_string(password.size()) +
           " characters; a packet holds at most 8";
  }
  for (char c : password) {
    auto b = static_cast<unsigned char>(c);
    if (b < 33 || b > 126) return "the password holds a character that is not printable ASCII";
  }
  p.password = password;
  if (out != nullptr) *out = p;
  return std::string();
}

std::string PacketTypeProblem(std::string_view value) {
  if (value == "2" || value == "2+") return std::string();
  return "\"" + VisibleAscii(value) + "\" is no packet type; write 2 or 2+";
}

// "CP437 2" passes, "CP437 5" fails on the level, and "CP437" alone fails on the count of words.
std::string CharsetProblem(std::string_view value) {
  std::vector<std::string> words = Words(value);
  if (words.size() != 2) return "needs an identifier and a level, as in CHRS CP437 2";
  if (words[0].size() > kCharsetNameMax) return "the identifier is longer than 8 characters";
  for (char c : words[0]) {
    auto b = static_cast<unsigned char>(c);
    if (b < 33 || b > 126) return "the identifier holds a character that is not printable ASCII";
  }
  if (words[1].size() != 1 || words[1][0] < '1' || words[1][0] > '4') {
    return "the level \"" + VisibleAscii(words[1]) + "\" is not 1, 2, 3 or 4";
  }
  return std::string();
}

std::string TzutcProblem(std::string_view value) {
  if (value == "0" || value == "1") return std::string();
  return "\"" + VisibleAscii(value) + "\" is neither 0 nor 1";
}

// Uses the same "PELIDOR.CFG: KEY: words" form as the import's stops.
[[noreturn]] void RaiseBadValue(std::string_view key, const std::string& problem) {
  Raise(kIllegalArgument, "PELIDOR.CFG: " + std::string(key) + ": " + problem);
}

}  // namespace

bool IsLinkKey(std::string_view key) {
  return NumberedKey(key, "ROUTE") || NumberedKey(key, "PKTPWD") || key == "PKTTYPE" ||
         key == "CHRS" || key == "TZUTC";
}

// An empty value means the key is unset, and it is accepted; a key that is not a link key also
// gives "".
std::string LinkValueProblem(std::string_view key, std::string_view value) {
  if (value.empty()) return std::string();
  if (NumberedKey(key, "ROUTE")) return RouteProblem(value, nullptr);
  if (NumberedKey(key, "PKTPWD")) return PasswordProblem(value, nullptr);
  if (key == "PKTTYPE") return PacketTypeProblem(value);
  if (key == "CHRS") return CharsetProblem(value);
  if (key == "TZUTC") return TzutcProblem(value);
  return std::string();
}

// Raises for the routes first, then the passwords, then the single keys. Empty slots are skipped,
// but `number` keeps the slot's 1-based index: with only ROUTE3 set, the one route has number 3.
// Routes stay in slot order, and MatchingRoute relies on that order.
LinkSettings ReadLinkSettings(const Settings& s) {
  LinkSettings links;
  for (size_t i = 0; i < s.routes.size(); ++i) {
    if (s.routes[i].empty()) continue;
    const std::string key = "ROUTE" + std::to_string(i + 1);
    Route r;
    std::string problem = RouteProblem(s.routes[i], &r);
    if (!problem.empty()) RaiseBadValue(key, problem);
    r.number = static_cast<int>(i) + 1;
    links.routes.push_back(r);
  }
  for (size_t i = 0; i < s.packetPasswords.size(); ++i) {
    if (s.packetPasswords[i].empty()) continue;
    const std::string key = "PKTPWD" + std::to_string(i + 1);
    PacketPassword p;
    std::string problem = PasswordProblem(s.packetPasswords[i], &p);
    if (!problem.empty()) RaiseBadValue(key, problem);
    p.number = static_cast<int>(i) + 1;
    // Two password lines for the same address raise, naming the earlier slot.
    for (const PacketPassword& earlier : links.passwords) {
      if (SameAddress(earlier.node, p.node)) {
        RaiseBadValue(key, "names " + AddressText(p.node) + " again (PKTPWD" +
                               std::to_string(earlier.number) + " has it already)");
      }
    }
    links.passwords.push_back(p);
  }
  struct Single {
    const char* key;
    const std::string& value;
  };
  for (const Single& one : {Single{"PKTTYPE", s.packetType}, Single{"CHRS", s.charset},
                            Single{"TZUTC", s.tzutc}}) {
    std::string problem = LinkValueProblem(one.key, one.value);
    if (!problem.empty()) RaiseBadValue(one.key, problem);
  }
  // An unset PKTTYPE reads as plain type 2, and an unset TZUTC as false.
  links.typePlus = s.packetType == "2+";
  if (!s.charset.empty()) {
    // CharsetProblem has already passed, so there are exactly two words; joining them with one
    // blank turns "CP437\t 2" into "CP437 2".
    std::vector<std::string> words = Words(s.charset);
    links.chrs = words[0] + " " + words[1];
  }
  links.tzutc = s.tzutc == "1";
  return links;
}

// The mask is always eight stars, whatever the password's length, so its length never shows.
std::string MaskedPassword(std::string_view password) {
  return password.empty() ? "(none)" : kMask;
}

// "2:5020/1 secret" shows as "2:5020/1 ********", with the address exactly as written; a single
// word, or a first word that is no address, shows only the mask.
std::string ShownKeyValue(std::string_view key, std::string_view value) {
  if (!NumberedKey(key, "PKTPWD") || value.empty()) return std::string(value);
  // The address stays readable when it is one; everything else is hidden,
  // so a password written in the wrong place is never shown either.
  std::vector<std::string> words = Words(value);
  FidoAddress a;
  if (words.size() >= 2 && ParseLinkAddress(words[0], true, a)) return words[0] + " " + kMask;
  return kMask;
}

// The first route in slot order that matches wins, so a "*" route in ROUTE1 shadows every later
// one. The pointer points into `links.routes` and stays valid only while that vector is unchanged.
const Route* MatchingRoute(const LinkSettings& links, const FidoAddress& d) {
  for (const Route& r : links.routes) {
    const FidoAddress& p = r.pattern;
    bool match = false;
    switch (r.scope) {
      case RouteScope::kAll: match = true; break;
      case RouteScope::kZone: match = d.zone == p.zone; break;
      case RouteScope::kNet: match = d.zone == p.zone && d.net == p.net; break;
      case RouteScope::kNode: match = SameNode(d, p); break;
    }
    if (match) return &r;
  }
  return nullptr;
}

// "" means no password line names this address, because a password that was read is never empty.
std::string PasswordFor(const LinkSettings& links, const FidoAddress& node) {
  for (const PacketPassword& p : links.passwords) {
    if (SameAddress(p.node, node)) return p.password;
  }
  return std::string();
}

}  // namespace pel
