#include "address/names.h"

#include <cstdint>

#include "text/rules.h"

namespace pel {

namespace {

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kTops = 0x8080808080808080ull;

// Eight bytes as one word, the first byte lowest, and back: the shifts
// keep the order the same on every machine (the compiler makes each one
// load or store).
uint64_t LoadEight(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return uint64_t{b[0]} | uint64_t{b[1]} << 8 | uint64_t{b[2]} << 16 | uint64_t{b[3]} << 24 |
         uint64_t{b[4]} << 32 | uint64_t{b[5]} << 40 | uint64_t{b[6]} << 48 | uint64_t{b[7]} << 56;
}

void StoreEight(char* p, uint64_t x) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<char>(x >> (8 * i));
}

// One byte: a letter's case is its bit 0x20; a blank before it starts a word.
char Capitalised(char c, bool wordStart) {
  const bool letter = static_cast<unsigned char>((c | 0x20) - 'a') < 26;
  if (!letter) return c;
  return wordStart ? static_cast<char>(c & ~0x20) : static_cast<char>(c | 0x20);
}

}  // namespace

void CapitaliseWordsInto(std::string& out, std::string_view text) {
  out.resize(text.size());
  char* to = out.empty() ? nullptr : &out[0];
  const char* from = text.data();
  size_t n = text.size();
  // Eight bytes a turn. In each byte's top bit: whether it is an ASCII
  // letter (its bit 0x20 set, below 128, and from 'a' to 'z'; the sums stay
  // within the byte), and whether the byte before it is a blank (a word
  // starts at the text's first byte).
  uint64_t blankBefore = 0x80;
  for (; n >= 8; n -= 8, from += 8, to += 8) {
    const uint64_t x = LoadEight(from);
    const uint64_t low = (x | kOnes * 0x20) & ~kTops;
    const uint64_t letters = (low + kOnes * (0x80 - 'a')) & ~(low + kOnes * (0x80 - 'z' - 1)) & ~x & kTops;
    const uint64_t z = x ^ (kOnes * ' ');
    const uint64_t blanks = ~(((z & ~kTops) + ~kTops) | z) & kTops;
    const uint64_t starts = (blanks << 8 | blankBefore) & kTops;
    blankBefore = blanks >> 56;
    StoreEight(to, (x | letters >> 2) & ~((letters & starts) >> 2));
  }
  bool wordStart = blankBefore != 0;
  for (; n > 0; --n, ++from, ++to) {
    *to = Capitalised(*from, wordStart);
    wordStart = *from == ' ';
  }
}

std::string CapitaliseWords(std::string_view text) {
  std::string out;
  CapitaliseWordsInto(out, text);
  return out;
}

bool IsSysopAlias(std::string_view headerFrom) { return EqualsNoCase(headerFrom, "SYSOP"); }

std::string SenderName(std::string_view headerFrom, std::string_view sysopName) {
  if (IsSysopAlias(headerFrom)) return std::string(sysopName);
  return CapitaliseWords(headerFrom);
}

}  // namespace pel
