/*
 * Tests how the import judges a packet's header, and what it makes of mail from protected origins.
 * HeaderBytes turns a Sent description into header bytes as one kind of writer would lay them out:
 * type 2, 2+ in two point forms, 2+ without the capability copy, or 2.2. JudgePacketHeader then
 * judges those bytes against a board address list from Board and PKTPWD link settings from Links.
 * The cases compare the header kind, the origin and destination as read, the password check, the
 * set-aside extension and the words given. UnsecuredOriginWhy is tested only on headers that
 * JudgePacketHeader has already taken.
 */
#include "inbound/packet_verdict.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config.h"
#include "config/settings.h"
#include "fido/layout.h"

namespace pel {
namespace {

// How a header is written: the kinds of header peers send.
enum class Writer {
  // Plain type 2: only the base values are set, so zones sit only in the old places and there are
  // no points.
  kType2,
  kPlus,            // 2+, an origin that is a point gives its net and point (FSC-0039)
  kPlusPointNet,    // 2+, an origin that is a point gives net 0xFFFF and its net at 38 (FSC-0048)
  kPlusUnconfirmed, // the 2+ fields written, the capability word's copy missing
  kType22,          // points at 4/6, subversion 2 at 16, domains at 38/46
};

// The defaults are a type 2 header from 1:250/1 to 1:234/56 with no password; each case changes
// only the fields it is about.
struct Sent {
  Writer writer = Writer::kType2;
  FidoAddress from{1, 250, 1, 0};
  FidoAddress to{1, 234, 56, 0};
  std::string password;
  // A case sets this to 1 to make a well-formed header that names another packet type.
  long type = 2;
  // Zones a 2+ writer leaves 0 in the old places, or 0 in the new ones.
  bool oldZones = true, newZones = true;
};

// Writes a 16-bit value low byte first over two bytes that must already exist; for example, value
// 2 at offset 16 puts 0x02 at 16 and 0x00 at 17.
void PutWord(std::string& bytes, size_t offset, long value) {
  bytes[offset] = static_cast<char>(value & 0xFF);
  bytes[offset + 1] = static_cast<char>((value >> 8) & 0xFF);
}

// Fills the named header values and encodes them. A 2.2 header is made afterwards by overwriting
// words and the two domain fields in the already encoded bytes.
std::string HeaderBytes(const Sent& s) {
  PacketHeaderValues v;
  v[PacketValue::kPacketType] = s.type;
  v[PacketValue::kOrigNode] = s.from.node;
  v[PacketValue::kDestNode] = s.to.node;
  v[PacketValue::kOrigNet] = s.from.net;
  v[PacketValue::kDestNet] = s.to.net;
  // With oldZones false, both type 2 zone words are 0, so a reader must take the zones from the 2+
  // places.
  v[PacketValue::kOrigZone] = s.oldZones ? s.from.zone : 0;
  v[PacketValue::kDestZone] = s.oldZones ? s.to.zone : 0;
  v[PacketValue::kYear] = 1992;
  v.password = s.password;
  const bool plus = s.writer == Writer::kPlus || s.writer == Writer::kPlusPointNet ||
                    s.writer == Writer::kPlusUnconfirmed;
  if (plus) {
    v.plus = true;
    v[PacketValue::kCapability] = kCapabilityTypePlus;
    // A copy of 0x0100 confirms the 2+ fields. A copy of 0 leaves them unconfirmed, and such a
    // header reads as type 2 (see the kPlusUnconfirmed case).
    v[PacketValue::kCapabilityCopy] = s.writer == Writer::kPlusUnconfirmed ? 0 : 0x0100;
    v[PacketValue::kOrigZonePlus] = s.newZones ? s.from.zone : 0;
    v[PacketValue::kDestZonePlus] = s.newZones ? s.to.zone : 0;
    v[PacketValue::kOrigPoint] = s.from.point;
    v[PacketValue::kDestPoint] = s.to.point;
    // The 0xFFFF form is used only for a point origin; the origin's real net then moves to the aux
    // net field.
    if (s.writer == Writer::kPlusPointNet && s.from.point != 0) {
      v[PacketValue::kOrigNet] = 0xFFFF;
      v[PacketValue::kAuxNet] = s.from.net;
    }
  }
  std::string bytes = EncodePacketHeader(v);
  if (s.writer == Writer::kType22) {
    PutWord(bytes, 4, s.from.point);
    PutWord(bytes, 6, s.to.point);
    PutWord(bytes, 8, 0);
    PutWord(bytes, 16, 2);
    // Each domain field is eight bytes, padded with zero bytes.
    bytes.replace(38, 8, std::string("fidonet\0", 8));
    bytes.replace(46, 8, std::string("fidonet\0", 8));
  }
  return bytes;
}

// Parses the texts in order, so the first entry is ADDRESS and the rest are AKAs.
std::vector<FidoAddress> Board(std::vector<const char*> texts) {
  std::vector<FidoAddress> board;
  for (const char* text : texts) {
    FidoAddress a;
    ParseAddress(text, a);
    board.push_back(a);
  }
  return board;
}

// Runs the config text through the same parse, settings and link-settings steps as a config file
// would take.
LinkSettings Links(const std::string& config) {
  return ReadLinkSettings(ReadSettings(ParseConfigText(config)));
}

// The header kinds, the destination rules and the password rule: each case
// is a packet as a peer writes it and what the import makes of it.
TEST(JudgePacketHeader, KindsDestinationsAndPasswords) {
  struct Case {
    const char* name;
    Sent sent;
    std::vector<const char*> board;  // ADDRESS, then AKAs
    std::string config;              // PKTPWD lines
    HeaderVerdict::Kind kind;
    const char* origin;       // as read
    const char* destination;  // as read (zone 0 stays 0)
    PasswordCheck password;
    std::string why;
  };
  // A node board answering to 1:234/56 and 2:5020/9, and a point board that is 1:234/56.7.
  const std::vector<const char*> node = {"1:234/56", "2:5020/9"};
  const std::vector<const char*> point = {"1:234/56.7"};
  const std::string secret = "PKTPWD1 1:250/1 Secret\r\n";
  // This entry protects point 3 of the link, not the link itself.
  const std::string pointSecret = "PKTPWD1 1:250/1.3 Secret\r\n";
  Sent typePlus;
  typePlus.writer = Writer::kPlus;
  // Copies the Sent, applies the change and returns the copy, so each case names only what it
  // changes.
  auto with = [](Sent s, auto change) {
    change(s);
    return s;
  };
  const std::vector<Case> cases = {
      {"type 2 to ADDRESS", Sent{}, node, "", HeaderVerdict::kTake, "1:250/1", "1:234/56",
       PasswordCheck::kNotKept, ""},
      {"type 2 to an AKA", with(Sent{}, [](Sent& s) { s.to = {2, 5020, 9, 0}; }), node, "",
       HeaderVerdict::kTake, "1:250/1", "2:5020/9", PasswordCheck::kNotKept, ""},
      {"type 2 to another node", with(Sent{}, [](Sent& s) { s.to.node = 57; }), node, "",
       HeaderVerdict::kNotForBoard, "1:250/1", "1:234/57", PasswordCheck::kNotKept,
       "addressed to 1:234/57 (type 2 header), not to ADDRESS or an AKA"},
      {"type 2 to the board's net and node in another zone",
       with(Sent{}, [](Sent& s) { s.to.zone = 3; }), node, "", HeaderVerdict::kNotForBoard,
       "1:250/1", "3:234/56", PasswordCheck::kNotKept,
       "addressed to 3:234/56 (type 2 header), not to ADDRESS or an AKA"},
      {"zone 0 is any zone", with(Sent{}, [](Sent& s) { s.to.zone = 0; }), node, "",
       HeaderVerdict::kTake, "1:250/1", "0:234/56", PasswordCheck::kNotKept, ""},
      {"zone 0 to an AKA's net and node", with(Sent{}, [](Sent& s) { s.to = {0, 5020, 9, 0}; }),
       node, "", HeaderVerdict::kTake, "1:250/1", "0:5020/9", PasswordCheck::kNotKept, ""},
      {"zone 0 to another node", with(Sent{}, [](Sent& s) { s.to = {0, 234, 99, 0}; }), node, "",
       HeaderVerdict::kNotForBoard, "1:250/1", "0:234/99", PasswordCheck::kNotKept,
       "addressed to 234/99 in any zone (type 2 header), not to ADDRESS or an AKA"},
      {"type 2 cannot name a point: a node board's points are its own", Sent{}, node, "",
       HeaderVerdict::kTake, "1:250/1", "1:234/56", PasswordCheck::kNotKept, ""},
      {"2+ to ADDRESS", typePlus, node, "", HeaderVerdict::kTake, "1:250/1", "1:234/56",
       PasswordCheck::kNotKept, ""},
      {"2+ to a point of the board's node", with(typePlus, [](Sent& s) { s.to.point = 7; }), node,
       "", HeaderVerdict::kNotForBoard, "1:250/1", "1:234/56.7", PasswordCheck::kNotKept,
       "addressed to 1:234/56.7 (type 2+ header), not to ADDRESS or an AKA"},
      {"2+ zones only in the old places", with(typePlus, [](Sent& s) { s.newZones = false; }),
       node, "", HeaderVerdict::kTake, "1:250/1", "1:234/56", PasswordCheck::kNotKept, ""},
      {"2+ zones only in the new places", with(typePlus, [](Sent& s) { s.oldZones = false; }),
       node, "", HeaderVerdict::kTake, "1:250/1", "1:234/56", PasswordCheck::kNotKept, ""},
      {"2+ from a point, net and point, without the point's password",
       with(typePlus, [](Sent& s) { s.from.point = 3; }), node, pointSecret,
       HeaderVerdict::kWrongPassword, "1:250/1.3", "1:234/56", PasswordCheck::kMissing,
       "from 1:250/1.3 without a password, while PKTPWD1 keeps one for it"},
      {"2+ from a point written with net 0xFFFF",
       with(typePlus,
            [](Sent& s) {
              // Lowercase "secret" still gives kMatches against the kept "Secret": the password
              // comparison ignores letter case.
              s.writer = Writer::kPlusPointNet;
              s.from.point = 3;
              s.password = "secret";
            }),
       node, pointSecret, HeaderVerdict::kTake, "1:250/1.3", "1:234/56", PasswordCheck::kMatches,
       ""},
      {"2+ fields without the copy of the capability word read as type 2",
       with(typePlus,
            [](Sent& s) {
              // Without the confirming copy, points 3 and 7 are ignored. The origin reads as
              // 1:250/1 and the destination as 1:234/56, so the node board takes the packet.
              s.writer = Writer::kPlusUnconfirmed;
              s.from.point = 3;
              s.to.point = 7;
            }),
       node, "", HeaderVerdict::kTake, "1:250/1", "1:234/56", PasswordCheck::kNotKept, ""},
      {"2.2 gives its points; the destination's is not compared",
       with(Sent{},
            [](Sent& s) {
              // The 2.2 origin point counts for the password (1:250/1.3 matches pointSecret). The
              // destination point 7 is shown but not compared, so the node board takes the packet.
              s.writer = Writer::kType22;
              s.from.point = 3;
              s.to.point = 7;
              s.password = "SECRET";
            }),
       node, pointSecret, HeaderVerdict::kTake, "1:250/1.3", "1:234/56.7",
       PasswordCheck::kMatches, ""},
      {"2.2 to another node", with(Sent{}, [](Sent& s) {
         // A 2.2 header still has its net and node compared, so node 57 is not for the board.
         s.writer = Writer::kType22;
         s.to.node = 57;
       }),
       node, "", HeaderVerdict::kNotForBoard, "1:250/1", "1:234/57", PasswordCheck::kNotKept,
       "addressed to 1:234/57 (type 2.2 header), not to ADDRESS or an AKA"},
      {"a point board takes type 2 for its boss", Sent{}, point, "", HeaderVerdict::kTake,
       "1:250/1", "1:234/56", PasswordCheck::kNotKept, ""},
      {"a point board takes 2+ for itself", with(typePlus, [](Sent& s) { s.to.point = 7; }), point,
       "", HeaderVerdict::kTake, "1:250/1", "1:234/56.7", PasswordCheck::kNotKept, ""},
      {"a point board refuses 2+ for its boss", typePlus, point, "", HeaderVerdict::kNotForBoard,
       "1:250/1", "1:234/56", PasswordCheck::kNotKept,
       "addressed to 1:234/56 (type 2+ header), not to ADDRESS or an AKA"},
      {"a point board refuses 2+ for another point", with(typePlus, [](Sent& s) { s.to.point = 8; }),
       point, "", HeaderVerdict::kNotForBoard, "1:250/1", "1:234/56.8", PasswordCheck::kNotKept,
       "addressed to 1:234/56.8 (type 2+ header), not to ADDRESS or an AKA"},
      {"the password kept, in other letters", with(Sent{}, [](Sent& s) { s.password = "SECRET"; }),
       node, secret, HeaderVerdict::kTake, "1:250/1", "1:234/56", PasswordCheck::kMatches, ""},
      {"eight characters fill the field without a byte 0",
       with(Sent{}, [](Sent& s) { s.password = "ABCDEFGH"; }), node,
       "PKTPWD2 1:250/1 abcdefgh\r\n", HeaderVerdict::kTake, "1:250/1", "1:234/56",
       PasswordCheck::kMatches, ""},
      {"another password", with(Sent{}, [](Sent& s) { s.password = "Secre"; }), node, secret,
       HeaderVerdict::kWrongPassword, "1:250/1", "1:234/56", PasswordCheck::kWrong,
       "from 1:250/1 with a password other than the one PKTPWD1 keeps for it"},
      {"no password where one is kept", Sent{}, node, "PKTPWD4 1:250/1 Secret\r\n",
       HeaderVerdict::kWrongPassword, "1:250/1", "1:234/56", PasswordCheck::kMissing,
       "from 1:250/1 without a password, while PKTPWD4 keeps one for it"},
      {"a password where none is kept", with(Sent{}, [](Sent& s) { s.password = "Secret"; }), node,
       "PKTPWD1 1:250/2 Other\r\n", HeaderVerdict::kTake, "1:250/1", "1:234/56",
       PasswordCheck::kNotKept, ""},
      {"a point's password is not its boss's", with(Sent{}, [](Sent& s) { s.password = "x"; }),
       node, pointSecret, HeaderVerdict::kTake, "1:250/1", "1:234/56", PasswordCheck::kNotKept,
       ""},
      {"zone 0 in the header is the main zone's: the password is asked",
       with(Sent{}, [](Sent& s) { s.from.zone = 0; }), node, secret,
       HeaderVerdict::kWrongPassword, "0:250/1", "1:234/56", PasswordCheck::kMissing,
       "from 1:250/1 (zone 0 in the header, read as the main zone) without a password, while "
       "PKTPWD1 keeps one for it"},
      {"zone 0 in the header, with the password",
       with(Sent{}, [](Sent& s) {
         // A zone 0 origin is looked up in the main zone, 1, so the PKTPWD1 entry for 1:250/1
         // applies. The origin is still shown as 0:250/1.
         s.from.zone = 0;
         s.password = "secret";
       }),
       node, secret, HeaderVerdict::kTake, "0:250/1", "1:234/56", PasswordCheck::kMatches, ""},
      {"zone 0 in a 2+ header, in both places",
       with(typePlus, [](Sent& s) {
         // With both old and new zones 0, a 2+ header falls back to the main zone just as type 2
         // does.
         s.from.zone = 0;
         s.password = "Wrong";
       }),
       node, secret, HeaderVerdict::kWrongPassword, "0:250/1", "1:234/56", PasswordCheck::kWrong,
       "from 1:250/1 (zone 0 in the header, read as the main zone) with a password other than "
       "the one PKTPWD1 keeps for it"},
      {"zone 0 is the main zone, not an AKA's", with(Sent{}, [](Sent& s) {
         // The destination's zone 2 does not move the origin: zone 0 still means zone 1. So the
         // entry for 2:250/1 is never asked, and the result is kNotKept.
         s.from.zone = 0;
         s.to = {2, 5020, 9, 0};
       }),
       node, "PKTPWD1 2:250/1 Secret\r\n", HeaderVerdict::kTake, "0:250/1", "2:5020/9",
       PasswordCheck::kNotKept, ""},
      {"not for the board is said before the password",
       with(Sent{}, [](Sent& s) {
         // The destination is judged first, so the wrong password is never checked: the result is
         // ntu with kNotKept.
         s.to.node = 57;
         s.password = "wrong";
       }),
       node, secret, HeaderVerdict::kNotForBoard, "1:250/1", "1:234/57", PasswordCheck::kNotKept,
       "addressed to 1:234/57 (type 2 header), not to ADDRESS or an AKA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Builds the board and the links fresh for each case from that case's texts.
    HeaderVerdict v = JudgePacketHeader(HeaderBytes(c.sent), Board(c.board), Links(c.config));
    EXPECT_EQ(v.kind, c.kind);
    EXPECT_EQ(AddressText(v.header.origin), c.origin);
    EXPECT_EQ(AddressText(v.header.destination), c.destination);
    EXPECT_EQ(v.password, c.password);
    EXPECT_EQ(v.why, c.why);
    // The expected extension follows from the kind alone: none for kTake, ntu, sec, and bad for
    // anything else.
    const char* extension = c.kind == HeaderVerdict::kTake          ? ""
                            : c.kind == HeaderVerdict::kNotForBoard ? "ntu"
                            : c.kind == HeaderVerdict::kWrongPassword ? "sec"
                                                                      : "bad";
    EXPECT_EQ(v.asideExtension, extension);
    // The warning for --import --check is given exactly for a packet
    // without a password from a node that has one.
    EXPECT_EQ(v.warning.empty(), !(c.kind == HeaderVerdict::kWrongPassword &&
                                   c.password == PasswordCheck::kMissing))
        << v.warning;
    // Whatever the verdict, the why text must never contain the password the packet sent.
    if (!c.sent.password.empty()) {
      EXPECT_EQ(v.why.find(c.sent.password), std::string::npos) << "the words show the password";
    }
  }
}

// Bytes that cannot be a header are all kDamaged with the extension bad; only the words differ.
TEST(JudgePacketHeader, WhatIsNoHeaderIsSetAsideAsDamaged) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string why;
  };
  Sent typeOne;
  typeOne.type = 1;
  Sent typePlus;
  typePlus.writer = Writer::kPlus;
  const std::vector<Case> cases = {
      {"nothing", "", "no packet header: 0 bytes, shorter than the 58 of a packet header"},
      {"a header cut short", HeaderBytes(typePlus).substr(0, 57),
       "no packet header: 57 bytes, shorter than the 58 of a packet header"},
      {"another packet type", HeaderBytes(typeOne), "no packet header: the header says packet type 1, not 2"},
      {"a text file", std::string(100, 'A'), "no packet header: the header says packet type 16705, not 2"},
  };
  for (const Case& c : cases) {
    HeaderVerdict v = JudgePacketHeader(c.bytes, Board({"1:234/56"}), LinkSettings());
    EXPECT_EQ(v.kind, HeaderVerdict::kDamaged) << c.name;
    EXPECT_EQ(v.asideExtension, "bad") << c.name;
    EXPECT_EQ(v.why, c.why) << c.name;
  }
  // What follows the header is not the header's business.
  HeaderVerdict whole =
      JudgePacketHeader(HeaderBytes(Sent{}) + std::string("\x02\x00", 2), Board({"1:234/56"}), LinkSettings());
  // Two bytes after a valid header leave the verdict kTake.
  EXPECT_EQ(whole.kind, HeaderVerdict::kTake);
}

TEST(JudgePacketHeader, NamesTheKindOfHeaderRead) {
  Sent typePlus;
  typePlus.writer = Writer::kPlus;
  Sent unconfirmed = typePlus;
  unconfirmed.writer = Writer::kPlusUnconfirmed;
  Sent type22;
  type22.writer = Writer::kType22;
  // The unconfirmed 2+ header must be named type 2, not 2+.
  const std::pair<Sent, PacketHeaderKind> cases[] = {
      {Sent{}, PacketHeaderKind::kType2},
      {typePlus, PacketHeaderKind::kType2Plus},
      {unconfirmed, PacketHeaderKind::kType2},
      {type22, PacketHeaderKind::kType22},
  };
  for (const auto& [sent, kind] : cases) {
    InboundHeader h;
    std::string fault;
    // On failure ReadInboundHeader returns false and explains in fault; ASSERT stops this loop so
    // that h is never read unset.
    ASSERT_TRUE(ReadInboundHeader(HeaderBytes(sent), h, fault)) << fault;
    EXPECT_EQ(PacketHeaderKindText(h.kind), PacketHeaderKindText(kind));
    // Only a 2+ header reports a destination point; type 2 has none, and 2.2's is the one not
    // compared.
    EXPECT_EQ(h.destinationPoint, kind == PacketHeaderKind::kType2Plus);
  }
}

// Mail from a node or point PKTPWD keeps a password for is taken only from
// a secure packet: one from a PKTPWD link carrying that link's password.
// An entry for a node is for the node's own address; its points are
// protected by entries of their own.
TEST(UnsecuredOriginWhy, MailFromAProtectedOriginComesOnlyInASecurePacket) {
  struct Case {
    const char* name;
    Sent sent;
    std::vector<FidoAddress> origins;  // of the packet's messages
    std::string why;
  };
  // The link 1:250/1, the node 1:250/7 and that node's point 1:250/7.3 each have an entry of their
  // own.
  const std::string config =
      "PKTPWD1 1:250/1 Secret\r\nPKTPWD2 1:250/7 Other\r\nPKTPWD3 1:250/7.3 Pointpw\r\n";
  Sent uplink;
  // "SECRET" matches the kept "Secret" regardless of letter case, so the uplink packet is secure.
  uplink.password = "SECRET";
  Sent stranger;
  // No PKTPWD names 1:999/9, so its packets are taken but are never secure.
  stranger.from = {1, 999, 9, 0};
  auto with = [](Sent s, auto change) {
    change(s);
    return s;
  };
  // The common ending of every why text about a packet from the stranger.
  const std::string fromStranger =
      ", in a packet from 1:999/9, which no PKTPWD names: such mail is taken only from a PKTPWD link "
      "with its password";
  const std::vector<Case> cases = {
      {"the link's own mail in its secure packet", uplink, {{1, 250, 1, 0}}, ""},
      {"a protected node's mail routed through the link", uplink, {{1, 345, 6, 0}, {1, 250, 7, 0}}, ""},
      {"a protected point's mail routed through the link", uplink, {{1, 250, 7, 3}}, ""},
      {"a zone-0 header from the link with its password is secure",
       with(uplink, [](Sent& s) { s.from.zone = 0; }), {{1, 250, 7, 0}}, ""},
      {"another node's packet with nothing from a protected origin", stranger,
       {{1, 345, 6, 0}, {2, 250, 1, 0}}, ""},
      {"another node's packet with the link's mail", stranger, {{1, 345, 6, 0}, {1, 250, 1, 0}},
       "it holds a message from 1:250/1, which PKTPWD1 keeps a password for" + fromStranger},
      {"a password in a packet from a node without one makes no secure packet",
       with(stranger, [](Sent& s) { s.password = "Secret"; }), {{1, 250, 7, 0}},
       "it holds a message from 1:250/7, which PKTPWD2 keeps a password for" + fromStranger},
      {"a protected point's mail from another node", stranger, {{1, 250, 7, 3}},
       "it holds a message from 1:250/7.3, which PKTPWD3 keeps a password for" + fromStranger},
      {"a node's entry is not for its points", stranger, {{1, 250, 1, 5}}, ""},
      {"a point's entry is not for its boss's other points", stranger, {{1, 250, 7, 4}}, ""},
  };
  const LinkSettings links = Links(config);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HeaderVerdict packet = JudgePacketHeader(HeaderBytes(c.sent), Board({"1:234/56"}), links);
    // Every case must pass the header first, so that only the origin rule decides the result. The
    // stranger's packet passes because nothing is kept for it.
    ASSERT_EQ(packet.kind, HeaderVerdict::kTake) << packet.why;
    // An empty why means the packet's messages are accepted; otherwise the first protected origin
    // found is named.
    EXPECT_EQ(UnsecuredOriginWhy(packet, c.origins, links), c.why);
  }
}

}  // namespace
}  // namespace pel
