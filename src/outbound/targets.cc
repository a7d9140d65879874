#include "outbound/targets.h"

#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "address/routing.h"
#include "text/failure.h"
#include "text/rules.h"

namespace pel {

namespace {

// The product revision of 2+ headers: the program's version, major and
// minor, as the build gives them (CMakeLists.txt, project()).
#if !defined(PELIDOR_VERSION_MAJOR) || !defined(PELIDOR_VERSION_MINOR)
#error "PELIDOR_VERSION_MAJOR and PELIDOR_VERSION_MINOR are set by the build"
#endif
constexpr int kRevisionMajor = PELIDOR_VERSION_MAJOR;
constexpr int kRevisionMinor = PELIDOR_VERSION_MINOR;

FidoAddress ParsedAddress(const std::string& text) {
  FidoAddress a;
  ParseAddress(text, a);
  return a;
}

}  // namespace

OwnAddresses ReadOwnAddresses(const Settings& s) {
  OwnAddresses own;
  auto take = [&](const std::string& text) {
    if (text.empty()) return;
    OwnAddress& a = own.all.emplace_back();
    a.text = text;
    try {
      ParseAddress(text, a.address);
      a.read = true;
    } catch (const Failure&) {
      a.address = FidoAddress{};  // an AKA a run cannot read is nobody's node
    }
    a.node = a.read && text.find(':') != std::string::npos;
  };
  take(s.mainAddress);
  for (const std::string& aka : s.akas) take(aka);
  return own;
}

const FidoAddress* OwnReading(const OwnAddresses& own, std::string_view text) {
  for (const OwnAddress& a : own.all) {
    if (a.text == text) return a.read ? &a.address : nullptr;
  }
  return nullptr;
}

bool BoardsOwnNode(const FidoAddress& d, const OwnAddresses& own) {
  for (const OwnAddress& a : own.all) {
    if (a.node && SameNode(a.address, d)) return true;
  }
  return false;
}

bool OwnPointPacket(const FidoAddress& o, const FidoAddress& d) {
  // Net and node compared as the words the names are made of.
  return d.point > 0 && ((o.net ^ d.net) & 0xFFFF) == 0 && ((o.node ^ d.node) & 0xFFFF) == 0;
}

void RouteStep(Outgoing& m, const Settings& s, const OwnAddresses& own) {
  m.routed = false;
  m.routeNumber = 0;
  m.viaText.clear();
  m.packetOriginText.clear();
  m.packetPlus = s.links.typePlus;
  const Route* route = nullptr;
  // With stored messages the tosser routes.
  if (!s.storedMessages() && !BoardsOwnNode(m.destination, own)) {
    route = MatchingRoute(s.links, m.destination);
  }
  if (route != nullptr && !SameNode(route->via, m.destination)) {
    m.routed = true;
    m.routeNumber = route->number;
    m.viaText = AddressText(route->via);
    m.via = ParsedAddress(m.viaText);
    // From the board's address in the via node's zone, as a message to that
    // zone would be.
    m.packetOriginText = ZoneValue(m.viaText) == ZoneValue(s.mainAddress)
                             ? s.mainAddress
                             : ChooseOrigin(m.viaText, s.mainAddress, s.akas);
    const FidoAddress* read = OwnReading(own, m.packetOriginText);
    m.packetOrigin = read != nullptr ? *read : ParsedAddress(m.packetOriginText);
  }
  // The packet's destination as PacketEndsOf gives it, read in place.
  FidoAddress to = m.routed ? m.via : m.destination;
  if (!m.routed && !OwnPointPacket(m.origin, m.destination)) to.point = 0;
  m.packetPassword = PasswordFor(s.links, to);
}

PacketEnds PacketEndsOf(const Outgoing& m) {
  PacketEnds ends;
  if (m.routed) {
    ends.origin = m.packetOrigin;
    ends.destination = m.via;
    return ends;
  }
  ends.origin = m.origin;
  ends.destination = m.destination;
  if (!OwnPointPacket(m.origin, m.destination)) {
    // The packet is for the point's boss node.
    ends.destination.point = 0;
  }
  return ends;
}

OutboundNames OutboundNamesFor(const FidoAddress& o, const FidoAddress& d, int16_t ownZone,
                               const std::string& extension) {
  OutboundNames n;
  n.zoneText = LowerAscii(HexText(static_cast<uint32_t>(d.zone) & 0xFFFFu));
  while (n.zoneText.size() < 3) n.zoneText.insert(n.zoneText.begin(), '0');
  n.otherZone = d.zone != ownZone;
  const HexBytes net = SplitHexBytes(d.net), node = SplitHexBytes(d.node);
  n.nodeText = LowerAscii(net.hi + net.lo + node.hi + node.lo);
  n.pointDirectory = OwnPointPacket(o, d);
  if (n.pointDirectory) {
    const HexBytes point = SplitHexBytes(d.point);
    n.baseName = "0000" + LowerAscii(point.hi + point.lo);
  } else {
    n.baseName = n.nodeText;
  }
  n.busyFlag = n.baseName + kBusyFlagEnding;
  n.packet = n.baseName + "." + extension;
  FidoAddress packetFor = d;
  if (!n.pointDirectory) packetFor.point = 0;
  n.packetFor = AddressText(packetFor);
  return n;
}

OutboundNames MakeOutboundNames(const Outgoing& m, int16_t ownZone, const Flavor& flavor) {
  // The ends of PacketEndsOf, read in place: a destination's point that is
  // not the board's own is taken off there, but the names only look at the
  // point when it is the board's own point.
  if (m.routed) return OutboundNamesFor(m.packetOrigin, m.via, ownZone, flavor.extension);
  return OutboundNamesFor(m.origin, m.destination, ownZone, flavor.extension);
}

std::string ZoneDirectoryName(const std::string& outbound, const std::string& zoneText) {
  return outbound + "." + zoneText;
}

PacketHeaderValues PacketHeaderFor(const Outgoing& m) {
  PacketEnds ends = PacketEndsOf(m);
  const FidoAddress& o = ends.origin;
  const FidoAddress& d = ends.destination;
  using V = PacketValue;
  PacketHeaderValues v;
  v.plus = m.packetPlus;
  // Two-digit years below 70 belong to the 2000s.
  int yy = NumberValue16(m.yearText);
  v[V::kOrigNode] = o.node;
  v[V::kDestNode] = d.node;
  v[V::kYear] = yy < 70 ? 2000 + yy : 1900 + yy;
  v[V::kMonth] = NumberValue16(m.monthText) - 1;
  v[V::kDay] = NumberValue16(m.dayText);
  v[V::kHour] = NumberValue16(m.hourText);
  v[V::kMinute] = NumberValue16(m.minuteText);
  v[V::kSecond] = NumberValue16(m.secondText);
  v[V::kBaud] = 0;
  v[V::kPacketType] = 2;
  v[V::kOrigNet] = o.net;
  v[V::kDestNet] = d.net;
  v[V::kProductLow] = kProductCode & 0xFF;
  v.password = m.packetPassword;
  v[V::kOrigZone] = o.zone;
  v[V::kDestZone] = d.zone;
  if (m.packetPlus) {
    // FSC-0048: from a point, the net word says 0xFFFF and the real net
    // follows in the auxiliary word; a FSC-0039 reader takes net and point.
    if (o.point > 0) {
      v[V::kOrigNet] = 0xFFFF;
      v[V::kAuxNet] = o.net;
    }
    v[V::kRevisionMajor] = kRevisionMajor;
    v[V::kCapabilityCopy] = ((kCapabilityTypePlus & 0xFF) << 8) | (kCapabilityTypePlus >> 8);
    v[V::kProductHigh] = kProductCode >> 8;
    v[V::kRevisionMinor] = kRevisionMinor;
    v[V::kCapability] = kCapabilityTypePlus;
    v[V::kOrigZonePlus] = o.zone;
    v[V::kDestZonePlus] = d.zone;
    v[V::kOrigPoint] = o.point;
    v[V::kDestPoint] = d.point;
  }
  return v;
}

}  // namespace pel
