/*
 * Reads the 58-byte header of an inbound packet into origin, destination, password and header
 * kind, then judges whether the packet is taken or set aside. JudgePacketHeader runs the steps in
 * order: ReadInboundPacketHeader, then PacketIsForBoard, then CheckPacketPassword. It stops at the
 * first that rejects, filling the verdict's kind, the extension a set-aside file gets, and the
 * words saying why. Points come from the type 2+ fields when the header is marked plus, or from
 * the type 2.2 offsets when the word at 16 reads 2; otherwise both stay 0.
 */
#include "netmail/packet_verdict.h"

#include "netmail/layout.h"
#include "text/rules.h"

namespace pel {

namespace {

constexpr long kPointNet = 0xFFFF;
// Offsets a type 2.2 header gives otherwise than a type-2 one.
constexpr size_t kSubversionOffset = 16;
constexpr size_t kOrigPoint22 = 4;
constexpr size_t kDestPoint22 = 6;
constexpr long kSubversion22 = 2;

// Little-endian: bytes 0x02,0x00 give 2. The caller must have offset+1 inside `bytes`, which the
// header-size check in ReadInboundPacketHeader ensures.
long WordAt(std::string_view bytes, size_t offset) {
  return static_cast<unsigned char>(bytes[offset]) |
         (static_cast<long>(static_cast<unsigned char>(bytes[offset + 1])) << 8);
}

LinkAddress AsLink(const NetAddress& a) {
  LinkAddress l;
  l.zone = static_cast<int>(a.zone);
  l.net = static_cast<int>(a.net);
  l.node = static_cast<int>(a.node);
  l.point = static_cast<int>(a.point);
  return l;
}

// The PKTPWD kept for the origin; nullptr when none.
const PacketPassword* KeptFor(const LinkSettings& links, const NetAddress& origin) {
  const LinkAddress node = AsLink(origin);
  // The first entry naming the address wins when several do.
  for (const PacketPassword& p : links.passwords) {
    if (SameAddress(p.node, node)) return &p;
  }
  return nullptr;
}

}  // namespace

std::string PacketHeaderKindText(PacketHeaderKind kind) {
  switch (kind) {
    case PacketHeaderKind::kType2: return "type 2";
    case PacketHeaderKind::kTypePlus: return "type 2+";
    case PacketHeaderKind::kType22: return "type 2.2";
  }
  // Reached only for a value outside the three listed kinds.
  return std::string();
}

bool ReadInboundPacketHeader(std::string_view bytes, InboundPacketHeader& h, std::string& fault) {
  if (bytes.size() < kPacketHeaderSize) {
    fault = std::to_string(bytes.size()) + " bytes, shorter than the 58 of a packet header";
    return false;
  }
  const PacketHeaderValues v = DecodePacketHeader(bytes);
  if (v[PacketValue::kPacketType] != 2) {
    fault = "the header says packet type " + std::to_string(v[PacketValue::kPacketType]) +
            ", not 2";
    return false;
  }
  // Reset so nothing from an earlier use of `h` survives; a plain type 2 header keeps both points
  // 0 and destinationPoint false.
  h = InboundPacketHeader();
  h.password = v.password;
  h.origin = {v[PacketValue::kOrigZone], v[PacketValue::kOrigNet], v[PacketValue::kOrigNode], 0};
  h.destination = {v[PacketValue::kDestZone], v[PacketValue::kDestNet], v[PacketValue::kDestNode],
                   0};
  if (v.plus) {
    h.kind = PacketHeaderKind::kTypePlus;
    // A zero in the 2+ zone fields keeps the zone read from the type-2 fields.
    if (v[PacketValue::kOrigZonePlus] != 0) h.origin.zone = v[PacketValue::kOrigZonePlus];
    if (v[PacketValue::kDestZonePlus] != 0) h.destination.zone = v[PacketValue::kDestZonePlus];
    h.origin.point = v[PacketValue::kOrigPoint];
    h.destination.point = v[PacketValue::kDestPoint];
    // Only a 2+ header makes PacketIsForBoard compare points; a 2.2 point is read but not
    // compared.
    h.destinationPoint = true;
    // A point that writes its boss's net as 0xFFFF gives its real net in
    // the word at 38.
    if (h.origin.net == kPointNet && v[PacketValue::kAuxNet] != 0) {
      h.origin.net = v[PacketValue::kAuxNet];
    }
  } else if (WordAt(bytes, kSubversionOffset) == kSubversion22) {
    h.kind = PacketHeaderKind::kType22;
    h.origin.point = WordAt(bytes, kOrigPoint22);
    h.destination.point = WordAt(bytes, kDestPoint22);
  }
  return true;
}

bool PacketIsForBoard(const InboundPacketHeader& h, const std::vector<FidoAddress>& board) {
  const NetAddress& d = h.destination;
  for (const FidoAddress& b : board) {
    // A destination zone of 0 matches a board address in any zone. Without destinationPoint the
    // point is ignored, so a type 2 header to 1:2/3 matches a board address 1:2/3.4.
    if (d.zone != 0 && d.zone != b.zone) continue;
    if (d.net != b.net || d.node != b.node) continue;
    if (h.destinationPoint && d.point != b.point) continue;
    return true;
  }
  return false;
}

PasswordCheck CheckPacketPassword(const InboundPacketHeader& h, const LinkSettings& links) {
  const PacketPassword* kept = KeptFor(links, h.origin);
  if (kept == nullptr) return PasswordCheck::kNotKept;
  // Checked only after a kept password is found, so an empty password from a link with none kept
  // is kNotKept.
  if (h.password.empty()) return PasswordCheck::kMissing;
  return EqualsNoCase(h.password, kept->password) ? PasswordCheck::kMatches
                                                  : PasswordCheck::kWrong;
}

PacketVerdict JudgePacketHeader(std::string_view bytes, const std::vector<FidoAddress>& board,
                                const LinkSettings& links) {
  PacketVerdict v;
  std::string fault;
  // The substr keeps the read to the header; a shorter input fails there and is reported damaged.
  if (!ReadInboundPacketHeader(bytes.substr(0, kPacketHeaderSize), v.header, fault)) {
    v.kind = PacketVerdict::kDamaged;
    v.asideExtension = "bad";
    v.why = "no packet header: " + fault;
    return v;
  }
  const InboundPacketHeader& h = v.header;
  const std::string kind = PacketHeaderKindText(h.kind);
  if (!PacketIsForBoard(h, board)) {
    v.kind = PacketVerdict::kNotForBoard;
    v.asideExtension = "ntu";
    NetAddress shown = h.destination;
    // Shown as point 0 unless the point was actually compared, so a 2.2 point read from the header
    // does not appear.
    if (!h.destinationPoint) shown.point = 0;
    std::string to = AddressText(shown);
    // With zone 0, drops the text up to the first colon and says any zone matched.
    if (shown.zone == 0) to = to.substr(to.find(':') + 1) + " in any zone";
    v.why = "addressed to " + to + " (" + kind + " header), not to ADDRESS or an AKA";
    return v;
  }
  v.password = CheckPacketPassword(h, links);
  if (v.password == PasswordCheck::kWrong || v.password == PasswordCheck::kMissing) {
    // Not null here: kWrong and kMissing are returned only after KeptFor found an entry for the
    // same origin.
    const PacketPassword* kept = KeptFor(links, h.origin);
    const std::string key = "PKTPWD" + std::to_string(kept->number);
    const std::string from = AddressText(h.origin);
    v.kind = PacketVerdict::kWrongPassword;
    v.asideExtension = "sec";
    if (v.password == PasswordCheck::kMissing) {
      v.why = "from " + from + " without a password, while " + key + " keeps one for it";
      v.warning = from + " sends packets without a password, while " + key +
                  " keeps one for it: each is set aside until the link's password is set there";
    } else {
      v.why = "from " + from + " with a password other than the one " + key + " keeps for it";
    }
  }
  // kNotKept and kMatches leave v.kind as a default-constructed PacketVerdict has it.
  return v;
}

}  // namespace pel
