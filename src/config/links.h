// The board's links to the rest of FidoNet: routes through other nodes
// (ROUTE1..ROUTE9), packet passwords (PKTPWD1..PKTPWD9), the packet header
// type (PKTTYPE), the character set kludge (CHRS) and the time zone kludge
// (TZUTC). All of them are optional; with none set a run writes what it
// always wrote.
//
// A value that is set but malformed stops the run while the configuration
// is read, before the message file is touched: the words say which key and
// what is wrong with it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "fido/address.h"

namespace pel {

struct Settings;

// A node or point is written in these keys as zone:net/node[.point],
// decimal, each part 0..32767 and the zone 1 or more (the reader refuses
// the rest; the address itself holds any word).

// ROUTEn <pattern> <via>: the pattern is "*", "zone:*", "zone:net/*" or
// "zone:net/node" (that node and its points).
enum class RouteScope { kAll, kZone, kNet, kNode };
struct Route {
  int number = 0;  // n of ROUTEn
  RouteScope scope = RouteScope::kAll;
  FidoAddress pattern;  // the parts the scope names
  std::string patternText;
  FidoAddress via;      // a node, never a point
};

struct PacketPassword {
  int number = 0;  // n of PKTPWDn
  FidoAddress node;
  std::string password;  // 1 to 8 printable ASCII characters, no blanks
};

struct LinkSettings {
  std::vector<Route> routes;  // in number order, empty keys left out
  std::vector<PacketPassword> passwords;
  bool typePlus = false;  // PKTTYPE 2+
  std::string chrs;       // "CP437 2", or empty for no CHRS line
  bool tzutc = false;     // TZUTC 1
};

// The parsed links of the settings' raw values; a malformed value raises
// kIllegalArgument with words naming the key.
LinkSettings ReadLinkSettings(const Settings& settings);

// What is wrong with the value of one of these keys, in words; "" when a
// run accepts it (an empty value included). `key` is the upper-case key
// name (ROUTE3, PKTPWD1, PKTTYPE, CHRS, TZUTC).
std::string LinkValueProblem(std::string_view key, std::string_view value);

// Whether `key` is one of the keys above.
bool IsLinkKey(std::string_view key);

// The value as it may be shown on a screen, in the log or a report: a
// packet password becomes "********", everything else stays as it is.
std::string ShownKeyValue(std::string_view key, std::string_view value);
// A password as it may be shown: "********", or "(none)" when empty.
std::string MaskedPassword(std::string_view password);

// The first route, in number order, whose pattern covers the address (a
// node pattern covers the node's points); nullptr when none does.
const Route* MatchingRoute(const LinkSettings& links, const FidoAddress& destination);

// The password for packets to `node` (points compared); "" when none.
std::string PasswordFor(const LinkSettings& links, const FidoAddress& node);

}  // namespace pel
