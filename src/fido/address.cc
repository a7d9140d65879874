#include "fido/address.h"

#include <algorithm>

#include "text/rules.h"

namespace pel {

namespace {

// Two upper-case hex digits of a byte.
std::string ByteHex(unsigned byte) {
  static const char kDigits[] = "0123456789ABCDEF";
  return {kDigits[(byte >> 4) & 15], kDigits[byte & 15]};
}

}  // namespace

bool SameNode(const FidoAddress& a, const FidoAddress& b) {
  return a.zone == b.zone && a.net == b.net && a.node == b.node;
}

bool SameAddress(const FidoAddress& a, const FidoAddress& b) { return a == b; }

std::string AddressText(const FidoAddress& a) {
  std::string text = PlainNumber(a.zone) + ":" + PlainNumber(a.net) + "/" + PlainNumber(a.node);
  if (a.point != 0) text += "." + PlainNumber(a.point);
  return text;
}

HexBytes SplitHexBytes(long value) {
  const unsigned v = static_cast<unsigned>(value) & 0xFFFFu;
  return {ByteHex(v & 0xFFu), ByteHex(v >> 8)};
}

namespace {

// Walks the text one character at a time; a read past the end gives the
// empty character, which is no digit, no colon and no point.
struct Walker {
  std::string_view text;
  size_t pos = 0;  // characters consumed
  int Next() {
    ++pos;
    return pos <= text.size() ? static_cast<unsigned char>(text[pos - 1]) : -1;
  }
};

bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// Reads digits; the first other character ends the field and is consumed
// with it. Returns that character.
int ReadDigits(Walker& w, std::string& digits) {
  for (;;) {
    int c = w.Next();
    if (!IsDigit(c)) return c;
    digits.push_back(static_cast<char>(c));
  }
}

// Reads one of net, node and point from `pos` (the characters consumed so
// far) into `value`. The first character that is no digit ends the field
// and is consumed with it; returns that character (-1 past the end of the
// text, where every field is empty and reads as 0).
int ReadNumberField(std::string_view text, size_t& pos, long& value) {
  const size_t from = std::min(pos, text.size());
  size_t end = from;
  // Up to four digits always fit: the number is read here directly, as
  // the digits are found (the sum of more is not used).
  unsigned sum = 0;
  for (; end < text.size(); ++end) {
    const unsigned digit = static_cast<unsigned char>(text[end]) - unsigned{'0'};
    if (digit > 9) break;
    sum = sum * 10 + digit;
  }
  pos = end + 1;
  const size_t count = end - from;
  if (count != 0 && count <= 4) {
    value = static_cast<long>(sum);
  } else {
    value = NumberValue16(text.substr(from, count));
  }
  return end < text.size() ? static_cast<unsigned char>(text[end]) : -1;
}

}  // namespace

std::string AddressFaultWords(std::string_view text) {
  const std::string shown = "\"" + VisibleAscii(text) + "\"";
  size_t colon = text.find(':');
  if (colon == std::string_view::npos) return shown + " has no zone";
  double zone = ReadNumber(text.substr(0, colon));
  if (!(zone >= -32768.0 && zone <= 32767.0)) {
    return "zone " + VisibleAscii(TrimBlanks(text.substr(0, colon))) + " of " + shown +
           " is outside -32768 to 32767";
  }
  Walker w{text.substr(colon + 1)};
  static const char* const kParts[] = {"net", "node", "point"};
  for (int part = 0; part < 3; ++part) {
    std::string digits;
    int ended = ReadDigits(w, digits);
    size_t first = digits.find_first_not_of('0');
    if (first != std::string::npos && (digits.size() - first > 5 || ReadNumber(digits) > 32767)) {
      return std::string(kParts[part]) + " " + digits + " of " + shown + " is above 32767";
    }
    if (part == 1 && ended != '.') break;
  }
  return shown + " cannot be read as zone:net/node.point";
}

void ParseAddress(std::string_view text, FidoAddress& working) {
  // The zone's text runs to the colon, which it keeps (callers guarantee
  // one; without it, to the end of the text). One to four digits before
  // the colon, as nearly every zone is written, are read here directly.
  const size_t colon = text.find(':');
  size_t pos = colon == std::string_view::npos ? text.size() : colon + 1;
  size_t digits = 0;
  if (colon != std::string_view::npos) {
    while (digits < colon && digits <= 4 && IsDigit(static_cast<unsigned char>(text[digits]))) ++digits;
  }
  if (colon != std::string_view::npos && digits == colon && digits != 0 && digits <= 4) {
    int zone = 0;
    for (size_t i = 0; i < digits; ++i) zone = zone * 10 + (text[i] - '0');
    working.zone = zone;
  } else {
    working.zone = NumberValue16(text.substr(0, pos));
  }

  int ended = ReadNumberField(text, pos, working.net);
  ended = ReadNumberField(text, pos, working.node);
  working.point = 0;
  if (ended == '.') ReadNumberField(text, pos, working.point);
}

}  // namespace pel
