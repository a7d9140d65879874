// FidoNet addresses zone:net/node.point and their hexadecimal byte texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pel {

struct FidoAddress {
  int16_t zone = 0;
  int16_t net = 0;
  int16_t node = 0;
  int16_t point = 0;
  // Low and high byte of net, node and point as two upper-case hex digits.
  std::string netLo, netHi, nodeLo, nodeHi, pointLo, pointHi;
};

struct HexBytes {
  std::string lo;
  std::string hi;
};

// The low and high byte of a 16-bit value (taken as unsigned).
HexBytes SplitHexBytes(int value);

// Fills `working` from `text` (which holds a ":"). The record is never
// cleared first: pointLo and pointHi keep what an earlier parse left when
// the text has no point part. A number that does not fit in 16 bits raises
// kOverflow, leaving the fields before it set.
void ParseAddress(std::string_view text, FidoAddress& working);

// Sets `working` as ParseAddress of a text that reads would, from `read`:
// that text read into a record with nothing in it, whose point bytes are
// still empty when the text has no point part (`working` then keeps its
// own). A text read again and again is read once so.
void ParseAgain(const FidoAddress& read, FidoAddress& working);

// `from` whole in `to` (numbers and every byte text), written in place
// where `to` already holds texts of the same size.
void CopyAddress(const FidoAddress& from, FidoAddress& to);

// What is wrong with an address text that ParseAddress (or the zone
// reading before it) refused, in words: `"100/200" has no zone`,
// `net 99999 of "1:99999/1" is above 32767`.
std::string AddressFaultWords(std::string_view text);

}  // namespace pel
