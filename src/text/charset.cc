#include "text/charset.h"

#include <cstdint>

#include "text/rules.h"

namespace pel {

namespace {

// The characters of code page 437's bytes 128-255, as Unicode values.
constexpr uint16_t kUpperHalf[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 128
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 144
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 160
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 176
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 192
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 208
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // 224
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // 240
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Typographic marks that modern editors put in for plain ones; the code
// page has no glyph for them, but the plain mark reads the same, which a
// reader prefers to a "?" in every "don't".
struct Stand {
  uint32_t code;
  const char* text;
};
constexpr Stand kStandIns[] = {
    {0x2018, "'"}, {0x2019, "'"}, {0x201A, "'"},  {0x201C, "\""}, {0x201D, "\""},
    {0x201E, "\""}, {0x2013, "-"}, {0x2014, "-"}, {0x2026, "..."},
};

constexpr uint32_t kByteOrderMark = 0xFEFF;

// Appends the code page's byte for `code`, a plain stand-in, or "?".
void AppendCharacter(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
    return;
  }
  for (int i = 0; i < 128; ++i) {
    if (kUpperHalf[i] == code) {
      out.push_back(static_cast<char>(128 + i));
      return;
    }
  }
  for (const Stand& s : kStandIns) {
    if (s.code == code) {
      out += s.text;
      return;
    }
  }
  // A mark at the start of a text saying it is UTF-8 is no character.
  if (code == kByteOrderMark) return;
  out.push_back('?');
}

unsigned Byte(std::string_view bytes, size_t pos) {
  return pos < bytes.size() ? static_cast<unsigned char>(bytes[pos]) : 0x100u;
}

bool InRange(unsigned byte, unsigned low, unsigned high) { return byte >= low && byte <= high; }

// The length of the well-formed UTF-8 sequence that starts at `pos`, or 0
// when the bytes there are no such sequence.
size_t Utf8SequenceAt(std::string_view bytes, size_t pos) {
  unsigned lead = Byte(bytes, pos);
  if (lead < 0x80) return 1;
  size_t length;
  unsigned low = 0x80, high = 0xBF;  // the bounds of the second byte
  if (InRange(lead, 0xC2, 0xDF)) {
    length = 2;
  } else if (InRange(lead, 0xE0, 0xEF)) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // shorter forms are overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (InRange(lead, 0xF0, 0xF4)) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  if (!InRange(Byte(bytes, pos + 1), low, high)) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (!InRange(Byte(bytes, pos + i), 0x80, 0xBF)) return 0;
  }
  return length;
}

// The base capitals of code page 437's letters with marks, by byte.
struct Capital {
  unsigned char byte;
  const char* capital;
};
constexpr Capital kCapitals[] = {
    {0x80, "C"},  {0x81, "U"}, {0x82, "E"}, {0x83, "A"},  {0x84, "A"}, {0x85, "A"}, {0x86, "A"},
    {0x87, "C"},  {0x88, "E"}, {0x89, "E"}, {0x8A, "E"},  {0x8B, "I"}, {0x8C, "I"}, {0x8D, "I"},
    {0x8E, "A"},  {0x8F, "A"}, {0x90, "E"}, {0x91, "AE"}, {0x92, "AE"}, {0x93, "O"}, {0x94, "O"},
    {0x95, "O"},  {0x96, "U"}, {0x97, "U"}, {0x98, "Y"},  {0x99, "O"}, {0x9A, "U"}, {0xA0, "A"},
    {0xA1, "I"},  {0xA2, "O"}, {0xA3, "U"}, {0xA4, "N"},  {0xA5, "N"}, {0xE1, "SS"},
};

}  // namespace

Charset CharsetNamed(std::string_view identifier) {
  std::string name = UpperAscii(identifier);
  if (name.empty() || name == "CP437" || name == "IBMPC" || name == "ASCII") return Charset::kCp437;
  // ISO-8859-1 is the same set under its standard's name; some editors
  // write that one.
  if (name == "LATIN-1" || name == "ISO-8859-1") return Charset::kLatin1;
  if (name == "UTF-8") return Charset::kUtf8;
  return Charset::kOther;
}

std::string ToCp437(std::string_view bytes, Charset from) {
  if (from == Charset::kCp437 || from == Charset::kOther) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  if (from == Charset::kLatin1) {
    for (unsigned char c : bytes) {
      if (c >= 0x80 && c < 0xA0) {
        out.push_back('?');
      } else {
        AppendCharacter(out, c);
      }
    }
    return out;
  }
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t length = Utf8SequenceAt(bytes, pos);
    if (length == 0) {
      // One "?" for the bad lead and the continuation bytes that follow
      // it, so that a cut sequence shows as one unknown character.
      out.push_back('?');
      ++pos;
      while (pos < bytes.size() && InRange(Byte(bytes, pos), 0x80, 0xBF)) ++pos;
      continue;
    }
    uint32_t code = Byte(bytes, pos);
    if (length > 1) {
      code &= 0x7Fu >> length;
      for (size_t i = 1; i < length; ++i) code = (code << 6) | (Byte(bytes, pos + i) & 0x3Fu);
    }
    AppendCharacter(out, code);
    pos += length;
  }
  return out;
}

std::string BoardCapitals(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (unsigned char c : cp437) {
    if (c >= 'a' && c <= 'z') {
      out.push_back(static_cast<char>(c - 'a' + 'A'));
      continue;
    }
    if (c >= 32 && c <= 90) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    const char* capital = " ";
    for (const Capital& k : kCapitals) {
      if (k.byte == c) capital = k.capital;
    }
    out += capital;
  }
  return out;
}

}  // namespace pel
