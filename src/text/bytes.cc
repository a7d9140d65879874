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
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace pel
