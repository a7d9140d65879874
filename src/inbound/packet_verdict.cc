/*
 * Judges an inbound packet from its 58-byte header and, once its messages are read, from their
 * origins. ReadInboundHeader decodes the fields and refuses any packet type but 2; InboundHeaderOf
 * settles the kind and the addresses. JudgePacketHeader then asks, in order, whether the header
 * reads, whether its destination is the board's, and whether its origin's PKTPWD password matches,
 * stopping at the first failure with .bad, .ntu or .sec. KeptFor, the first PKTPWD entry whose
 * address equals the origin, is shared by the password check, the verdict and UnsecuredOriginWhy.
 */
#include "inbound/packet_verdict.h"

#include "fido/layout.h"
#include "text/rules.h"

namespace pel {

namespace {

using V = PacketValue;

constexpr long kPointNet = 0xFFFF;

// The PKTPWD kept for the origin; nullptr when none.
const PacketPassword* KeptFor(const LinkSettings& links, const FidoAddress& origin) {
  for (const PacketPassword& p : links.passwords) {
    if (SameAddress(p.node, origin)) return &p;
  }
  return nullptr;
}

}  // namespace

std::string PacketHeaderKindText(PacketHeaderKind kind) {
  switch (kind) {
    case PacketHeaderKind::kType2: return "type 2";
    case PacketHeaderKind::kType2Plus: return "type 2+";
    case PacketHeaderKind::kType22: return "type 2.2";
  }
  // Reached only for a value outside the three kinds; it gives empty text.
  return std::string();
}

InboundHeader InboundHeaderOf(const PacketHeaderValues& v) {
  InboundHeader h;
  h.values = v;
  h.password = v.password;
  // A 2+ flag wins over a 2.2 flag when the decoded values set both.
  h.kind = v.plus ? PacketHeaderKind::kType2Plus : v.twoTwo ? PacketHeaderKind::kType22 : PacketHeaderKind::kType2;
  // Points start at 0 and are filled only for the 2+ and 2.2 kinds below.
  h.origin = {v[V::kOrigZone], v[V::kOrigNet], v[V::kOrigNode], 0};
  h.destination = {v[V::kDestZone], v[V::kDestNet], v[V::kDestNode], 0};
  if (h.kind == PacketHeaderKind::kType2Plus) {
    // The 2+ fields' own zones where they are filled; the older place
    // (34 and 36) where a writer left them 0.
    if (v[V::kOrigZonePlus] != 0) h.origin.zone = v[V::kOrigZonePlus];
    if (v[V::kDestZonePlus] != 0) h.destination.zone = v[V::kDestZonePlus];
    h.origin.point = v[V::kOrigPoint];
    h.destination.point = v[V::kDestPoint];
    h.destinationPoint = true;
    // A point that writes its boss's net as 0xFFFF gives its real net in
    // the word at 38. Only a point does: with point 0 the header names a
    // node, whose net is the word at 20 as written; a word at 38 there is
    // not its net, and taking it would give the packet an origin (and so a
    // password check) the header never claimed.
    if (h.origin.net == kPointNet && h.origin.point != 0 && v[V::kAuxNet] != 0) {
      h.origin.net = v[V::kAuxNet];
    }
  } else if (h.kind == PacketHeaderKind::kType22) {
    // The cursor reads a 2.2 header's points, from where type 2 keeps the
    // year and month, into the 2+ rows' values.
    h.origin.point = v[V::kOrigPoint];
    h.destination.point = v[V::kDestPoint];
  }
  return h;
}

bool ReadInboundHeader(std::string_view bytes, InboundHeader& h, std::string& fault) {
  if (bytes.size() < kPacketHeaderSize) {
    fault = std::to_string(bytes.size()) + " bytes, shorter than the 58 of a packet header";
    return false;
  }
  const PacketHeaderValues v = DecodePacketHeader(bytes.substr(0, kPacketHeaderSize));
  if (v[V::kPacketType] != 2) {
    fault = "the header says packet type " + std::to_string(v[V::kPacketType]) + ", not 2";
    return false;
  }
  h = InboundHeaderOf(v);
  return true;
}

bool PacketIsForBoard(const InboundHeader& h, const std::vector<FidoAddress>& board) {
  const FidoAddress& d = h.destination;
  for (const FidoAddress& b : board) {
    // A destination zone of 0 matches every board zone; net and node must match, and the point
    // only where the header states it. A type-2 header for 0:250/10 matches a board address
    // 2:250/10.
    if (d.zone != 0 && d.zone != b.zone) continue;
    if (d.net != b.net || d.node != b.node) continue;
    if (h.destinationPoint && d.point != b.point) continue;
    return true;
  }
  return false;
}

FidoAddress PasswordOrigin(const InboundHeader& h, long mainZone) {
  FidoAddress a = h.origin;
  // A header origin 0:250/10 with main zone 2 is asked about as 2:250/10.
  if (a.zone == 0) a.zone = mainZone;
  return a;
}

PasswordCheck CheckPacketPassword(const InboundHeader& h, const LinkSettings& links, long mainZone) {
  const PacketPassword* kept = KeptFor(links, PasswordOrigin(h, mainZone));
  // An origin without a PKTPWD entry is taken with any password or none, since this test comes
  // first; only then does an empty header password give kMissing.
  if (kept == nullptr) return PasswordCheck::kNotKept;
  if (h.password.empty()) return PasswordCheck::kMissing;
  return EqualsNoCase(h.password, kept->password) ? PasswordCheck::kMatches
                                                  : PasswordCheck::kWrong;
}

HeaderVerdict JudgePacketHeader(std::string_view bytes, const std::vector<FidoAddress>& board,
                                const LinkSettings& links) {
  HeaderVerdict v;
  std::string fault;
  if (!ReadInboundHeader(bytes, v.header, fault)) {
    v.kind = HeaderVerdict::kDamaged;
    v.asideExtension = "bad";
    v.why = "no packet header: " + fault;
    return v;
  }
  const InboundHeader& h = v.header;
  const std::string kind = PacketHeaderKindText(h.kind);
  if (!PacketIsForBoard(h, board)) {
    v.kind = HeaderVerdict::kNotForBoard;
    v.asideExtension = "ntu";
    FidoAddress shown = h.destination;
    // The point is shown only when the header states one, so the reason names no point the match
    // ignored.
    if (!h.destinationPoint) shown.point = 0;
    std::string to = AddressText(shown);
    // With zone 0 the text drops everything up to the colon and says "in any zone" instead.
    if (shown.zone == 0) to = to.substr(to.find(':') + 1) + " in any zone";
    v.why = "addressed to " + to + " (" + kind + " header), not to ADDRESS or an AKA";
    return v;
  }
  // The main zone is the first board address's; an empty board gives 0, which leaves a zone-0
  // origin at 0.
  const long mainZone = board.empty() ? 0 : board.front().zone;
  v.origin = PasswordOrigin(h, mainZone);
  v.password = CheckPacketPassword(h, links, mainZone);
  v.secure = v.password == PasswordCheck::kMatches;
  if (v.password == PasswordCheck::kWrong || v.password == PasswordCheck::kMissing) {
    // kWrong and kMissing come only from an entry found for this same origin, so `kept` names that
    // PKTPWD; its number goes into the words, never the password.
    const PacketPassword* kept = KeptFor(links, v.origin);
    const std::string key = "PKTPWD" + std::to_string(kept->number);
    std::string from = AddressText(v.origin);
    if (h.origin.zone == 0) from += " (zone 0 in the header, read as the main zone)";
    v.kind = HeaderVerdict::kWrongPassword;
    v.asideExtension = "sec";
    // Only a missing password also gets a warning; a wrong one gives the reason alone.
    if (v.password == PasswordCheck::kMissing) {
      v.why = "from " + from + " without a password, while " + key + " keeps one for it";
      v.warning = AddressText(v.origin) + " sends packets without a password, while " + key +
                  " keeps one for it: each is set aside until the link's password is set there";
    } else {
      v.why = "from " + from + " with a password other than the one " + key + " keeps for it";
    }
  }
  return v;
}

std::string UnsecuredOriginWhy(const HeaderVerdict& packet, const std::vector<FidoAddress>& origins,
                               const LinkSettings& links) {
  // A secure packet may bring mail from any protected origin, so its messages are not checked.
  if (packet.secure) return std::string();
  for (const FidoAddress& origin : origins) {
    const PacketPassword* kept = KeptFor(links, origin);
    // Origins without a PKTPWD entry pass; the first protected origin found gives the reason, and
    // the rest are not looked at.
    if (kept == nullptr) continue;
    return "it holds a message from " + AddressText(origin) + ", which PKTPWD" + std::to_string(kept->number) +
           " keeps a password for, in a packet from " + AddressText(packet.origin) +
           ", which no PKTPWD names: such mail is taken only from a PKTPWD link with its password";
  }
  return std::string();
}

}  // namespace pel
