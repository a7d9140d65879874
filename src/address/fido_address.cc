#include "address/fido_address.h"

#include "text/rules.h"

namespace pel {

HexBytes SplitHexBytes(int value) {
  std::string digits = HexText(static_cast<uint32_t>(value) & 0xFFFFu);
  switch (digits.size()) {
    case 4: return {digits.substr(2, 2), digits.substr(0, 2)};
    case 3: return {digits.substr(1, 2), "0" + digits.substr(0, 1)};
    case 2: return {digits, "00"};
    default: return {"0" + digits, "00"};
  }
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

// Reads one of net, node and point: its value, then its two byte texts.
// Returns the character that ended the field.
int ReadNumberField(Walker& w, int16_t& value, std::string& lo, std::string& hi) {
  std::string digits;
  int ended = ReadDigits(w, digits);
  value = NumberValue16(digits);
  HexBytes bytes = SplitHexBytes(value);
  lo = bytes.lo;
  hi = bytes.hi;
  return ended;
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
  Walker w{text};
  std::string zoneText;
  for (;;) {
    int c = w.Next();
    if (c < 0) break;  // callers guarantee a ":"; never run past the text
    zoneText.push_back(static_cast<char>(c));
    if (c == ':') break;
  }
  working.zone = NumberValue16(zoneText);

  int ended = ReadNumberField(w, working.net, working.netLo, working.netHi);
  ended = ReadNumberField(w, working.node, working.nodeLo, working.nodeHi);
  working.point = 0;
  if (ended == '.') ReadNumberField(w, working.point, working.pointLo, working.pointHi);
}

}  // namespace pel
