/*
 * Builds, for pelidor --check, the sentence telling what the link keys do to one message.
 * LinkEffect gathers one clause per acting key: the packet part (route, type 2+ header, masked
 * password), then CHRS, then TZUTC. Clauses are joined by "; " and packet parts by ", ".
 * PacketPasswordNote compares an existing packet header's password with the configured one, and
 * shows both only through MaskedPassword.
 */
#include "run/check_links.h"

#include <vector>

#include "config/links.h"
#include "fido/layout.h"
#include "outbound/targets.h"
#include "platform/clock.h"
#include "text/rules.h"

namespace pel {

namespace {

// The separator goes only after a non-empty result, so {"a","b"} gives "a, b". A leading empty
// part adds no separator.
std::string Joined(const std::vector<std::string>& parts, const char* separator) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += separator;
    out += p;
  }
  return out;
}

}  // namespace

std::string LinkEffect(const Outgoing& m, const HeaderRecord& h, const Settings& s, const OwnAddresses& own,
                       bool packet) {
  const LinkSettings& links = s.links;
  std::vector<std::string> clauses;
  if (packet) {
    std::vector<std::string> parts;
    if (m.routed) {
      std::string pattern;
      for (const Route& r : links.routes) {
        // The last route with the message's number wins; the pattern stays empty when none
        // matches.
        if (r.number == m.routeNumber) pattern = r.patternText;
      }
      parts.push_back("via " + m.viaText + " (ROUTE" + std::to_string(m.routeNumber) + " " +
                      pattern + "), packet from " + m.packetOriginText);
    } else if (!links.routes.empty()) {
      const Route* r = MatchingRoute(links, m.destination);
      // The reason is picked in order: the board's own node first, then no matching route, else
      // the destination is that route's via node.
      parts.push_back(BoardsOwnNode(m.destination, own) ? "not routed: the board's own node"
                      : r == nullptr                   ? "not routed: no route matches"
                                                       : "not routed: the via node of ROUTE" +
                                                             std::to_string(r->number) + " itself");
    }
    if (links.typePlus) parts.push_back("a new packet gets a type 2+ header");
    if (!links.passwords.empty()) {
      parts.push_back("packet password " + MaskedPassword(m.packetPassword));
    }
    if (!parts.empty()) clauses.push_back(Joined(parts, ", "));
  } else if (!links.routes.empty()) {
    clauses.push_back("not routed: with FLAVOR MSG the tosser routes");
  }
  if (!links.chrs.empty()) {
    clauses.push_back(HoldsHighBytes(m, h, s.sysopName)
                          ? "CHRS: " + links.chrs
                          : std::string("no CHRS line (no byte of 128 or more)"));
  }
  if (links.tzutc) {
    // A two-digit year below 70 is read as 20yy, otherwise 19yy: "05" gives 2005, "99" gives 1999.
    int yy = NumberValue16(m.yearText);
    int minutes = LocalUtcOffsetMinutes(yy < 70 ? 2000 + yy : 1900 + yy, NumberValue16(m.monthText),
                                        NumberValue16(m.dayText), NumberValue16(m.hourText),
                                        NumberValue16(m.minuteText), NumberValue16(m.secondText));
    clauses.push_back("TZUTC: " + TzutcText(minutes));
  }
  return Joined(clauses, "; ");
}

std::string PacketPasswordNote(std::string_view header, const std::string& configured) {
  PacketHeaderValues v = DecodePacketHeader(header);
  // An empty note when the header has no password row or its password equals the configured one.
  if (!RowAvailable(v, PacketValue::kPassword) || v.password == configured) return std::string();
  return "its header's password (" + MaskedPassword(v.password) +
         ") differs from the one configured for its node (" + MaskedPassword(configured) +
         "); a run never changes an existing header, so the packet goes out with the old one";
}

}  // namespace pel
