#include "outbound/targets.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "../support/caught.h"
#include "message_fixture.h"
#include "fido/address.h"
#include "config/config.h"
#include "config/links.h"
#include "config/settings.h"
#include "msgbase/records.h"
#include "outbound/assembly.h"
#include "fido/layout.h"
#include "fido/packet_walk.h"
#include "outbound/writers.h"

namespace pel {
namespace {

Settings Configured(const std::string& text) {
  Settings s = ReadSettings(ParseConfigText(text));
  s.links = ReadLinkSettings(s);
  return s;
}

// A message as the loop has it when the route step runs: both addresses
// parsed (the origin chosen by the destination's zone), the date fields set.
Outgoing Addressed(const Settings& s, const std::string& destination, const std::string& origin) {
  Outgoing m = AddressedMessage(origin, destination);
  RouteStep(m, s, ReadOwnAddresses(s));
  return m;
}

std::string HeaderText(const PacketHeaderValues& v) {
  using V = PacketValue;
  return std::to_string(v[V::kOrigZone]) + ":" + std::to_string(v[V::kOrigNet]) + "/" +
         std::to_string(v[V::kOrigNode]) + " -> " + std::to_string(v[V::kDestZone]) + ":" +
         std::to_string(v[V::kDestNet]) + "/" + std::to_string(v[V::kDestNode]) + "." +
         std::to_string(v[V::kDestPoint]);
}

// Which packet carries each message: the via node's, except for mail to the
// via node itself, to the board's own node and its points; the header is
// from the board's address in the via node's zone; the password is the one
// configured for the packet's own address.
TEST(RouteStep, WhosePacketCarriesTheMessage) {
  const Settings s = Configured(
      "ADDRESS 1:234/567\r\nAKA1 2:5020/999\r\nFLAVOR OUT\r\nPKTTYPE 2+\r\n"
      "ROUTE2 2:* 2:5020/1\r\nROUTE3 * 1:234/1\r\n"
      "PKTPWD1 1:234/1 UPLINK\r\nPKTPWD2 2:5020/1 ZONETWO\r\nPKTPWD3 1:234/567.3 POINT\r\n");
  struct Case {
    const char* destination;
    const char* origin;  // as the AKA matching chose it
    const char* via;     // "" when not routed
    const char* packet;  // where it lies below the outbound (zone directory "+")
    const char* header;  // packet origin -> destination (2+ point)
    const char* password;
  };
  const Case cases[] = {
      {"1:100/5", "1:234/567", "1:234/1", "00ea0001.out", "1:234/567 -> 1:234/1.0", "UPLINK"},
      {"1:100/5.2", "1:234/567", "1:234/1", "00ea0001.out", "1:234/567 -> 1:234/1.0", "UPLINK"},
      {"2:5030/7", "2:5020/999", "2:5020/1", "+002/139c0001.out", "2:5020/999 -> 2:5020/1.0",
       "ZONETWO"},
      // No AKA in zone 3: the message is from ADDRESS, and so is the packet.
      {"3:633/2", "1:234/567", "1:234/1", "00ea0001.out", "1:234/567 -> 1:234/1.0", "UPLINK"},
      // The via node itself and its points.
      {"1:234/1", "1:234/567", "", "00ea0001.out", "1:234/567 -> 1:234/1.0", "UPLINK"},
      {"1:234/1.5", "1:234/567", "", "00ea0001.out", "1:234/567 -> 1:234/1.0", "UPLINK"},
      {"2:5020/1", "2:5020/999", "", "+002/139c0001.out", "2:5020/999 -> 2:5020/1.0", "ZONETWO"},
      // The board's own node and its points, by ADDRESS or an AKA.
      {"1:234/567.3", "1:234/567", "", "00ea0237.pnt/00000003.out", "1:234/567 -> 1:234/567.3",
       "POINT"},
      {"1:234/567.4", "1:234/567", "", "00ea0237.pnt/00000004.out", "1:234/567 -> 1:234/567.4",
       ""},
      {"2:5020/999.4", "2:5020/999", "", "+002/139c03e7.pnt/00000004.out",
       "2:5020/999 -> 2:5020/999.4", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.destination);
    Outgoing m = Addressed(s, c.destination, c.origin);
    EXPECT_EQ(m.routed, c.via[0] != '\0');
    EXPECT_EQ(m.viaText, c.via);
    OutboundNames n = MakeOutboundNames(m, 1, s.flavor);
    std::string where = (n.otherZone ? "+" + n.zoneText + "/" : std::string()) +
                        (n.pointDirectory ? n.nodeText + ".pnt/" : std::string()) + n.packet;
    EXPECT_EQ(where, c.packet);
    EXPECT_EQ(HeaderText(PacketHeaderFor(m)), c.header);
    EXPECT_EQ(m.packetPassword, c.password);
    // The message itself keeps its addresses: the packed message names
    // the real destination.
    EXPECT_EQ(m.destinationText, c.destination);
  }
}

// The board's own addresses, read once: ADDRESS and every AKA set, also
// after an empty AKA. Those that read give their reading, and their node is
// the board's own (a point's node counts); one without a colon, or with a
// number too large for 16 bits, has no reading and is nobody's node.
TEST(OwnAddresses, ReadOnceWithTheirNodes) {
  const Settings s = Configured(
      "ADDRESS 1:234/567\r\nAKA1 2:250/1.5\r\nAKA2 3/633/2\r\nAKA3 3:99999/1\r\nAKA5 04:1/1\r\n"
      "FLAVOR OUT\r\n");
  const OwnAddresses own = ReadOwnAddresses(s);
  struct Kept {
    const char* text;
    bool read, node;
  };
  const Kept kept[] = {{"1:234/567", true, true},
                       {"2:250/1.5", true, true},
                       {"3/633/2", true, false},
                       {"3:99999/1", false, false},
                       {"04:1/1", true, true}};
  ASSERT_EQ(own.all.size(), std::size(kept));
  for (size_t i = 0; i < own.all.size(); ++i) {
    SCOPED_TRACE(kept[i].text);
    EXPECT_EQ(own.all[i].text, kept[i].text);
    EXPECT_EQ(own.all[i].read, kept[i].read);
    EXPECT_EQ(own.all[i].node, kept[i].node);
    const FidoAddress* reading = OwnReading(own, kept[i].text);
    ASSERT_EQ(reading != nullptr, kept[i].read);
    if (reading == nullptr) continue;
    FidoAddress fresh;
    ParseAddress(kept[i].text, fresh);
    EXPECT_EQ(*reading, fresh);
  }
  EXPECT_EQ(OwnReading(own, "1:234/568"), nullptr);
  EXPECT_EQ(OwnReading(own, ""), nullptr);
  struct Case {
    const char* address;
    bool own;
  };
  const Case cases[] = {
      {"1:234/567", true}, {"1:234/567.3", true}, {"2:250/1", true},  {"2:250/1.5", true},
      {"4:1/1.1", true},   {"1:234/566", false},  {"2:250/2", false}, {"3:633/2", false},
      {"1:1/1", false},
  };
  for (const Case& c : cases) {
    FidoAddress a;
    ParseAddress(c.address, a);
    EXPECT_EQ(BoardsOwnNode(a, own), c.own) << c.address;
  }
}

TEST(RouteStep, StoredMessagesAndNoMatchGoAsToday) {
  const std::string routes = "ADDRESS 1:234/567\r\nROUTE1 2:* 2:5020/1\r\n";
  Outgoing stored = Addressed(Configured(routes + "FLAVOR MSG\r\nAKA1 2:5020/999\r\n"), "2:5030/7",
                              "2:5020/999");
  EXPECT_FALSE(stored.routed);
  Outgoing unmatched = Addressed(Configured(routes + "FLAVOR OUT\r\n"), "1:100/5", "1:234/567");
  EXPECT_FALSE(unmatched.routed);
  EXPECT_EQ(MakeOutboundNames(unmatched, 1, ParseFlavor("OUT")).packet, "00640005.out");
  // A route into a zone with no AKA, and AKA1 empty: the AKA matching fails
  // for the via node's zone as it would for a message there.
  Failure f = CaughtFailure(
      [&] { Addressed(Configured(routes + "FLAVOR OUT\r\nROUTE2 * 2:5020/1\r\n"), "1:100/5", "1:234/567"); });
  EXPECT_EQ(f.code, kIllegalArgument);
}

// Routed mail always carries INTL, so the via node can pass it on.
TEST(RouteStep, RoutedMessagesCarryIntl) {
  const Settings s = Configured("ADDRESS 1:234/567\r\nFLAVOR OUT\r\nROUTE1 * 1:234/1\r\n");
  Outgoing routed = Addressed(s, "1:100/5", "1:234/567");
  PointTruncationStep(routed);
  KludgeStep(routed);
  EXPECT_EQ(routed.kludgeLines.find("\x01INTL 1:100/5 1:234/567\r\x01MSGID"), 0u);
  Outgoing direct = Addressed(s, "1:234/1", "1:234/567");
  PointTruncationStep(direct);
  KludgeStep(direct);
  EXPECT_EQ(direct.kludgeLines.substr(0, 6), "\x01MSGID");
  const std::string line = PacketExportLine(routed, "Bob");
  EXPECT_EQ(line.substr(line.size() - 12), " via 1:234/1") << line;
  EXPECT_EQ(PacketExportLine(direct, "Bob").find(" via "), std::string::npos);
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// A 2+ header checked by hand against FSC-0039/FSC-0048: the board
// 1:234/567 to its own point .3, 7 March 1992 14:05:09, password PTPASS;
// the product revision is the version's major and minor number.
TEST(BuildPacketHeader, TypePlusBytesByHand) {
  const Settings s = Configured(
      "ADDRESS 1:234/567\r\nFLAVOR OUT\r\nPKTTYPE 2+\r\nPKTPWD1 1:234/567.3 PTPASS\r\n");
  Outgoing m = Addressed(s, "1:234/567.3", "1:234/567");
  const std::string major = Hex(std::string(1, static_cast<char>(PELIDOR_VERSION_MAJOR)));
  const std::string minor = Hex(std::string(1, static_cast<char>(PELIDOR_VERSION_MINOR)));
  const std::string expected =
      "37 02 37 02 C8 07 02 00 07 00 0E 00 05 00 09 00 "  // nodes, date
      "00 00 02 00 EA 00 EA 00 D2 " + major + " " +        // baud, type, nets, product, rev major
      "50 54 50 41 53 53 00 00 "                           // PTPASS
      "01 00 01 00 00 00 00 01 00 " + minor + " 01 00 " +  // zones, aux net, cw copy, prod, rev minor, cw
      "01 00 01 00 00 00 03 00 00 00 00 00";               // zones, points, product data
  EXPECT_EQ(Hex(BuildPacketHeader(m)), expected);

  // From a point (FSC-0048): net 0xFFFF, the real net aside, the point in
  // its word.
  const Settings point = Configured(
      "ADDRESS 2:5020/1.7\r\nFLAVOR OUT\r\nPKTTYPE 2+\r\nROUTE1 * 2:5020/1\r\n");
  Outgoing p = Addressed(point, "2:5030/4", "2:5020/1.7");
  ASSERT_TRUE(p.routed);
  const std::string h = BuildPacketHeader(p);
  EXPECT_EQ(Hex(h.substr(0, 4)), "01 00 01 00");   // node 1 to node 1
  EXPECT_EQ(Hex(h.substr(20, 4)), "FF FF 9C 13");  // 0xFFFF, 5020
  EXPECT_EQ(Hex(h.substr(38, 2)), "9C 13");
  EXPECT_EQ(Hex(h.substr(50, 4)), "07 00 00 00");
  // Read back by the same rows, and by the walk.
  PacketHeaderValues v = DecodePacketHeader(h);
  EXPECT_TRUE(v.plus);
  EXPECT_EQ(v[PacketValue::kOrigPoint], 7);
  EXPECT_TRUE(WalkPacket(h + std::string(2, '\0')).ok);
}

// Without PKTTYPE the header is the type-2 one, and a password changes only
// its eight bytes.
TEST(BuildPacketHeader, TypeTwoWithPasswordChangesOnlyThePasswordBytes) {
  const std::string base = "ADDRESS 1:234/567\r\nFLAVOR OUT\r\n";
  Outgoing plain = Addressed(Configured(base), "1:234/567.3", "1:234/567");
  Outgoing secured =
      Addressed(Configured(base + "PKTPWD1 1:234/567.3 12345678\r\n"), "1:234/567.3", "1:234/567");
  std::string a = BuildPacketHeader(plain);
  std::string b = BuildPacketHeader(secured);
  EXPECT_EQ(a.substr(26, 8), std::string(8, '\0'));
  EXPECT_EQ(b.substr(26, 8), "12345678");
  EXPECT_EQ(a.substr(0, 26) + a.substr(34), b.substr(0, 26) + b.substr(34));
  EXPECT_EQ(a.substr(38), std::string(20, '\0'));
  EXPECT_FALSE(DecodePacketHeader(a).plus);
}

// A header whose capability word is not confirmed by its copy is no 2+.
TEST(DecodePacketHeader, CapabilityWordNeedsItsCopy) {
  PacketHeaderValues v;
  v.plus = true;
  v[PacketValue::kCapability] = kCapabilityTypePlus;
  v[PacketValue::kCapabilityCopy] = 0x0100;
  std::string h = EncodePacketHeader(v);
  EXPECT_TRUE(DecodePacketHeader(h).plus);
  h[41] = 0;
  EXPECT_FALSE(DecodePacketHeader(h).plus);
  EXPECT_FALSE(DecodePacketHeader(h.substr(0, 50)).plus);
}

}  // namespace
}  // namespace pel
