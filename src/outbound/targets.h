// Which node's packet carries a message, and where that packet lies in the
// Binkley outbound tree. The writer, the leftover sweep, --check and
// pelidor-dump all take their names from here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fido/address.h"
#include "config/settings.h"
#include "outbound/assembly.h"
#include "fido/layout.h"
#include "fido/outbound_names.h"

namespace pel {

// The board's own addresses, ADDRESS and AKA1..AKA9, read once for a run
// as ParseAddress reads them: every message is sent from one of them, and
// mail to one of their nodes or its points is not routed.
struct OwnAddress {
  std::string text;
  bool read = false;    // ParseAddress reads it (it raises on the others)
  bool node = false;    // read, with a ":": its node is the board's own
  FidoAddress address;  // as read into a record with nothing in it
};
struct OwnAddresses {
  std::vector<OwnAddress> all;  // those set, ADDRESS first
};
OwnAddresses ReadOwnAddresses(const Settings& settings);

// The reading of `text` when it is one of the board's addresses that
// read (a run takes it as the origin without parsing it again); nullptr
// otherwise.
const FidoAddress* OwnReading(const OwnAddresses& own, std::string_view text);

// The route step: decides for every message whose packet carries it and
// fills the packet members of `m` (routed, via, packetOrigin, password,
// header type). The first ROUTEn whose pattern covers the destination
// names the via node, except for mail to the via node itself, to the
// board's own node or its points (ADDRESS or any AKA, whatever the point)
// and with FLAVOR MSG. A routed packet is from the board's address in the
// via node's zone, chosen as for a message to that zone; that choice can
// fail as the AKA matching does (kIllegalArgument).
void RouteStep(Outgoing& m, const Settings& settings, const OwnAddresses& own);

// Whether `d` is the node of ADDRESS or of an AKA, or a point of it.
bool BoardsOwnNode(const FidoAddress& d, const OwnAddresses& own);

// The two ends of the packet that carries `m`: routed, the board's address
// in the via node's zone and the via node; otherwise the message's origin
// and its destination's node -- or the point itself, when it is a point of
// the origin's own node (whose packets lie in the node's point directory).
struct PacketEnds {
  FidoAddress origin;
  FidoAddress destination;
};
PacketEnds PacketEndsOf(const Outgoing& m);

// Whether the destination is a point whose packets lie in the point
// directory of the origin's own node.
bool OwnPointPacket(const FidoAddress& origin, const FidoAddress& destination);

// Names in the outbound tree, in lower case as the mailer builds them
// (existing entries are found in any letter case): the zone directory
// beside the outbound, the point directory inside it, the packet and the
// busy flag.
struct OutboundNames {
  std::string zoneText;         // "002", "1000"
  bool otherZone = false;       // the packet lies in <outbound>.<zoneText>
  bool pointDirectory = false;  // ... and in <node>.pnt below that
  std::string nodeText;         // eight hex digits
  std::string baseName;         // node text, or "0000" and the point
  std::string busyFlag;         // base name + ".bsy"
  std::string packet;           // base name + "." + the flavour's extension
  std::string packetFor;        // the address the packet is for, "2:5020/1"
};
// The names for the packet that carries `m` (after the route step).
OutboundNames MakeOutboundNames(const Outgoing& m, int16_t ownZone, const Flavor& flavor);
// The same for a packet between two addresses, its name ending in
// `extension` (a packet flavour's, in lower case).
OutboundNames OutboundNamesFor(const FidoAddress& packetOrigin, const FidoAddress& packetDestination,
                               int16_t ownZone, const std::string& extension);

// The zone directory of the outbound `outbound` for a zone text (the point
// directory and the busy flag by their endings: fido/outbound_names.h).
std::string ZoneDirectoryName(const std::string& outbound, const std::string& zoneText);

// The header values of a packet created for `m`: its two ends, the
// message's date, the password and type the route step chose.
PacketHeaderValues PacketHeaderFor(const Outgoing& m);

}  // namespace pel
