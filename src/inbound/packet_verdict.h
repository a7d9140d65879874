// What an import makes of an inbound packet's header, before it reads a
// message: the packet's kind, its origin and destination, whether it is
// addressed to the board, and whether it carries the password the board
// keeps for its origin. Pure functions of the header's bytes and the
// settings. The packet's reader (inbound/read.h) reads the header
// with the same function, so that the verdict and the messages see one
// origin and one destination.
//
// Header kinds, all of packet type 2:
//   type 2    zones at 34/36; no points.
//   type 2+   the capability word at 44 says 2+ and its byte-swapped copy
//             at 40 confirms it: zones at 46/48 (34/36 when those are 0),
//             points at 50/52; an origin that is a point (point not 0)
//             may give net 0xFFFF with its real net at 38.
//   type 2.2  the word at 16 (the baud of a type-2 header) is 2: points at
//             4/6 where type 2 keeps the year and month; zones at 34/36.
//             Its domains are kept in the values read, not used.
// A capability word its copy does not confirm is no 2+ header: the header
// is read as type 2.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "fido/address.h"
#include "config/links.h"
#include "fido/layout.h"

namespace pel {

enum class PacketHeaderKind { kType2, kType2Plus, kType22 };

// The header as the import reads it, both to judge the packet and to read
// its messages.
struct InboundHeader {
  PacketHeaderKind kind = PacketHeaderKind::kType2;
  // Zone, net and node; the points only where the header can say them (a
  // confirmed 2+ header, or a 2.2 header), else 0.
  FidoAddress origin;
  FidoAddress destination;  // zone 0: any zone
  // Whether the destination's point counts: only a confirmed 2+ header
  // states the point it is for in a way every writer fills.
  bool destinationPoint = false;
  std::string password;       // the bytes up to the first byte 0 (at most 8)
  PacketHeaderValues values;  // every field as read
};

// The header's addresses, kind and password from its fields as the cursor
// read them (fido/cursor.h). The packet type is not looked at.
InboundHeader InboundHeaderOf(const PacketHeaderValues& v);

// The header at the start of `bytes`; `fault` gets words and nothing is
// returned when the bytes are no packet header of type 2.
bool ReadInboundHeader(std::string_view bytes, InboundHeader& header, std::string& fault);

// "type 2", "type 2+", "type 2.2".
std::string PacketHeaderKindText(PacketHeaderKind kind);

// Whether the packet is addressed to the board: its destination's zone (0
// = any), net and node equal those of ADDRESS or an AKA, and the point
// too where the header states one.
bool PacketIsForBoard(const InboundHeader& header, const std::vector<FidoAddress>& board);

// The origin a packet's password is asked of: the header's, with zone 0
// read as the main address's zone (a type-2 writer may leave the zone 0).
FidoAddress PasswordOrigin(const InboundHeader& header, long mainZone);

enum class PasswordCheck {
  kNotKept,  // no PKTPWD names the origin: any password, or none, is taken
  kMatches,  // the one kept, letter case ignored
  kWrong,    // another
  kMissing,  // none, while one is kept
};
// The password check for the packet's origin (PasswordOrigin; all four
// parts compared, as PKTPWD names them: an entry for a node is for the
// node's own address, one for a point for that point).
PasswordCheck CheckPacketPassword(const InboundHeader& header, const LinkSettings& links, long mainZone);

struct HeaderVerdict {
  enum Kind {
    kTake,           // read on: the messages decide
    kDamaged,        // set aside as .bad
    kNotForBoard,    // set aside as .ntu
    kWrongPassword,  // set aside as .sec
  };
  Kind kind = kTake;
  InboundHeader header;
  FidoAddress origin;  // PasswordOrigin of the header
  PasswordCheck password = PasswordCheck::kNotKept;
  // From a PKTPWD link carrying that link's password: the only packet that
  // may bring mail from a node PKTPWD keeps a password for.
  bool secure = false;
  std::string asideExtension;  // "bad", "ntu", "sec"; "" when taken
  std::string why;             // in words, never showing a password; "" when taken
  // For --import --check: a node with a password kept for it sent a packet
  // without one (the packet is set aside all the same).
  std::string warning;
};

// The verdict on a packet from its header's bytes (the first 58 bytes of
// the file, or all of it when it is shorter). `board` is ADDRESS, then the
// AKAs: its first gives the main zone.
HeaderVerdict JudgePacketHeader(std::string_view bytes, const std::vector<FidoAddress>& board,
                                const LinkSettings& links);

// Why a packet the header let in is set aside all the same (as .sec): one
// of its messages comes from a node or point PKTPWD keeps a password for
// (`origins`, each message's origin as OriginOf reads it), and the packet
// is no secure one. A secure packet brings any such mail: a protected
// node's mail routed through a protected link still comes in. "" when the
// messages may be posted.
std::string UnsecuredOriginWhy(const HeaderVerdict& packet, const std::vector<FidoAddress>& origins,
                               const LinkSettings& links);

}  // namespace pel
