/*
 * Applies the import's rules to a packet already read, and to the run as a whole, as pure
 * functions over the values read. JudgeReadPacket ranks a packet's fate in a fixed order. A packet
 * that changed or read empty is left. One that is too large, or whose header reads but whose walk
 * does not, goes aside as .bad. The header's own verdict comes next, then echomail is left, then
 * an unsecured packet carrying mail from a protected origin goes aside as .sec. The other
 * functions give the board's addresses, the user list's names, the words for the log and the
 * check, and the exit code.
 */
#include "inbound/packet_fate.h"

#include <cctype>
#include <optional>

#include "inbound/packet_verdict.h"
#include "text/failure.h"

namespace pel {

namespace {

// A fate that keeps the packet in INBOUND; an empty `done` leaves only the check's words.
PacketFate Leave(std::string done, std::string would) {
  PacketFate f;
  f.kind = PacketFate::kLeave;
  f.said = Sentence{std::move(done), std::move(would)};
  return f;
}

// A fate that moves the packet whole to BADDIR under `extension`; `warning` carries the header's
// warning so the check can say it before the fate.
PacketFate Aside(std::string extension, std::string why, std::string warning = "") {
  PacketFate f;
  f.kind = PacketFate::kSetAside;
  f.extension = std::move(extension);
  f.why = std::move(why);
  f.warning = std::move(warning);
  return f;
}

}  // namespace

PacketFate JudgeReadPacket(const std::string& packet, const InboundPacket& p, const std::vector<FidoAddress>& board,
                           const LinkSettings& links) {
  // Another program is still writing it, or replaced it: the next run.
  if (p.changed || p.verdict == InboundReadVerdict::kEmpty) {
    return Leave("", "would leave " + packet + " in INBOUND: it changed while it was read");
  }
  if (p.verdict == InboundReadVerdict::kTooLarge) {
    return Aside("bad", "it is larger than 16 MiB, more than any netmail a board takes in");
  }
  const HeaderVerdict judged = JudgePacketHeader(p.headerBytes, board, links);
  // A header that does not read outranks a damaged walk: its "no packet header" reason is the one
  // given, through the header verdict on the next step.
  if (judged.kind != HeaderVerdict::kDamaged && p.verdict == InboundReadVerdict::kDamaged) {
    return Aside("bad", "it does not read whole (" + p.damage + " at byte " + std::to_string(p.damageAt) + ")",
                 judged.warning);
  }
  // Any header verdict but kTake sets the packet aside with the header's own extension and reason
  // (.bad, .ntu or .sec), before echomail is looked at.
  if (judged.kind != HeaderVerdict::kTake) return Aside(judged.asideExtension, judged.why, judged.warning);
  if (p.verdict == InboundReadVerdict::kEchomail) {
    PacketFate f = Leave("left " + packet + " in INBOUND: it holds echomail",
                         "would leave " + packet + " in INBOUND: it holds echomail");
    f.warning = judged.warning;
    return f;
  }
  // Mail from a node with a password comes only in a secure packet.
  const long mainZone = board.empty() ? 0 : board.front().zone;
  std::vector<FidoAddress> origins;
  for (const InboundPacketMessage& pm : p.messages) {
    origins.push_back(OriginOf(pm.message, ReadKludges(pm.message.body), mainZone));
  }
  const std::string unsecured = UnsecuredOriginWhy(judged, origins, links);
  if (!unsecured.empty()) return Aside("sec", unsecured, judged.warning);
  PacketFate f;
  f.warning = judged.warning;
  return f;
}

bool ForOtherSystem(const InboundMessage& m, const std::vector<FidoAddress>& board, long mainZone) {
  return !IsBoardAddress(DestinationOf(m, ReadKludges(m.body), mainZone), board);
}

std::vector<FidoAddress> BoardAddresses(const Settings& s) {
  std::vector<FidoAddress> out;
  std::vector<std::string> texts = {s.mainAddress};
  texts.insert(texts.end(), s.akas.begin(), s.akas.end());
  // ADDRESS is tried before the AKAs, so when it reads it stays first in the result; empty texts
  // are skipped.
  for (const std::string& text : texts) {
    if (text.empty()) continue;
    FidoAddress a;
    try {
      ParseAddress(text, a);
    } catch (const Failure&) {
      continue;  // an AKA that does not read is no address of the board's
    }
    out.push_back(a);
  }
  return out;
}

std::set<std::string> UserNamesOf(std::string_view bytes) {
  std::set<std::string> names;
  size_t at = 0;
  // Splits on line feeds; a last line without one is still read, and a final line feed adds no
  // empty line. For "Ann\r\nBob" the keys come from "Ann" and "Bob"; lines whose key is empty add
  // nothing, and equal keys collapse in the set.
  while (at < bytes.size()) {
    size_t lf = bytes.find('\n', at);
    if (lf == std::string_view::npos) lf = bytes.size();
    std::string_view line = bytes.substr(at, lf - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string key = NameKey(line);
    if (!key.empty()) names.insert(key);
    at = lf + 1;
  }
  return names;
}

std::string BundlesFoundWords(const std::vector<std::string>& bundles) {
  std::string names;
  // Names are joined with ", " in the order given; a count of one reads "1 bundle", any other
  // count takes the plural.
  for (const std::string& b : bundles) names += (names.empty() ? "" : ", ") + b;
  return "found " + std::to_string(bundles.size()) + " bundle" + (bundles.size() == 1 ? "" : "s") +
         " of compressed mail in INBOUND (" + names + "); a tosser unpacks them, the import never reads them";
}

Sentence LeftForALaterRun(const std::string& what) {
  return Sentence{"left " + what + "; a later run tries it again",
                  "would leave " + what + "; a later run would try it again"};
}

bool MayBeHalfSetAside(const InboundEntry& e) { return e.regular && e.links == 2 && IsPacketName(e.name); }

bool MayBeAsideNameOf(std::string_view badName, std::string_view packet) {
  const std::string stem = PacketStem(packet);
  // Only the first stem-length characters are compared, case-folded as unsigned bytes; whatever
  // follows the stem may differ, and a name shorter than the stem never matches.
  if (badName.size() < stem.size()) return false;
  for (size_t i = 0; i < stem.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(badName[i])) != std::tolower(static_cast<unsigned char>(stem[i]))) {
      return false;
    }
  }
  return true;
}

CalendarDay ImportDay(std::string_view clockDate) {
  const std::optional<CalendarDay> day = ClockDay(clockDate);
  // A date the clock cannot turn into a day falls back to 1980-01-01.
  return day ? *day : CalendarDay{1980, 1, 1};
}

int ImportExitCode(const ImportTally& t) {
  // With both a file left for a system failure and a set-aside, the code is 1, not 2.
  if (t.leftForSystem) return 1;
  return t.setAside || t.storedUnusable ? 2 : 0;
}

}  // namespace pel
