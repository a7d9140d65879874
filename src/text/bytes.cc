#include "text/bytes.h"

namespace pel {

void PutWord16LE(std::string& out, int value) {
  unsigned v = static_cast<unsigned>(value) & 0xFFFFu;
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

int GetWord16LE(std::string_view bytes, size_t offset) {
  auto lo = static_cast<unsigned char>(bytes[offset]);
  auto hi = static_cast<unsigned char>(bytes[offset + 1]);
  return lo | (hi << 8);
}

std::string FixedText(std::string_view text, size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

std::string ZeroToBlank(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\0') c = ' ';
  }
  return out;
}

std::string ControlsToBlanks(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    auto b = static_cast<unsigned char>(c);
    if (b < 32 || b == 127) c = ' ';
  }
  return out;
}

uint64_t Digest64(std::string_view bytes) { return Digest64More(kDigest64Start, bytes); }

uint64_t Digest64More(uint64_t h, std::string_view bytes) {
  // Four bytes a turn: the same byte-by-byte value, with a quarter of the
  // loop's own counting (every packed message and every record block is
  // digested whole).
  constexpr uint64_t kPrime = 1099511628211ull;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  for (; n >= 4; n -= 4, p += 4) {
    h = (h ^ p[0]) * kPrime;
    h = (h ^ p[1]) * kPrime;
    h = (h ^ p[2]) * kPrime;
    h = (h ^ p[3]) * kPrime;
  }
  for (; n > 0; --n, ++p) h = (h ^ *p) * kPrime;
  return h;
}

}  // namespace pel
