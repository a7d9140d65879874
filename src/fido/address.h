// FidoNet addresses zone:net/node.point: the one address type, its text
// and comparisons, and the export's reading of an address text.
#pragma once

#include <string>
#include <string_view>

namespace pel {

// A FidoNet address zone:net/node.point. The numbers hold any word
// 0..65535 a packet or a message carries; which values a text may give is
// a rule of its reader, not of the address: the configuration's links take
// 0..32767, the export's parsing 16-bit numbers (a zone written below 0
// stays so), the import words 0..65535.
struct FidoAddress {
  long zone = 0;
  long net = 0;
  long node = 0;
  long point = 0;
  bool operator==(const FidoAddress& o) const {
    return zone == o.zone && net == o.net && node == o.node && point == o.point;
  }
  bool operator!=(const FidoAddress& o) const { return !(*this == o); }
};

// Zone, net and node equal; the points are not compared.
bool SameNode(const FidoAddress& a, const FidoAddress& b);
// All four parts equal (as ==).
bool SameAddress(const FidoAddress& a, const FidoAddress& b);

// "zone:net/node", with ".point" when the point is not 0: "2:5020/1",
// "1:234/567.3".
std::string AddressText(const FidoAddress& a);

struct HexBytes {
  std::string lo;
  std::string hi;
};

// The low and high byte of a 16-bit value (taken as unsigned), as two
// upper-case hex digits each: the texts outbound names are made of.
HexBytes SplitHexBytes(long value);

// Fills `working` from `text` (which holds a ":"), each number read as a
// 16-bit value: the zone up to the colon, net and node, and the point
// after a "." (0 without one). A number that does not fit in 16 bits
// raises kOverflow, leaving the fields before it set and the others as
// they were.
void ParseAddress(std::string_view text, FidoAddress& working);

// What is wrong with an address text that ParseAddress (or the zone
// reading before it) refused, in words: `"100/200" has no zone`,
// `net 99999 of "1:99999/1" is above 32767`.
std::string AddressFaultWords(std::string_view text);

}  // namespace pel
