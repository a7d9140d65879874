#include "text/bytes.h"

#include <cstdint>
#include <cstring>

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

void AssignText(std::string& to, std::string_view from) {
  if (to.size() == from.size()) {
    if (!from.empty()) std::memcpy(&to[0], from.data(), from.size());
  } else {
    to.assign(from.data(), from.size());
  }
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

namespace {
bool IsControl(unsigned char b) { return b < 32 || b == 127; }

// Whether a word holds a control byte: a byte below 32 sets its top bit in
// the first word, a byte 127 (zero once turned by 127) in the second: the
// usual exact tests for a byte less than n, and for a zero byte, in a word.
bool ControlInWord(uint64_t x) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kTops = 0x8080808080808080ull;
  const uint64_t y = x ^ (kOnes * 127);
  return ((((x - kOnes * 32) & ~x) | ((y - kOnes) & ~y)) & kTops) != 0;
}

bool HoldsControlByte(std::string_view text) {
  return AnyByteIn(text, [](uint64_t x) { return ControlInWord(x); }, [](unsigned char b) { return IsControl(b); });
}
}  // namespace

void BlankControls(std::string& text, size_t from) {
  if (!HoldsControlByte(std::string_view(text).substr(from))) return;
  for (size_t i = from; i < text.size(); ++i) {
    if (IsControl(static_cast<unsigned char>(text[i]))) text[i] = ' ';
  }
}

void AppendJoined(std::string& out, std::initializer_list<std::string_view> pieces) {
  size_t size = 0;
  for (std::string_view piece : pieces) size += piece.size();
  size_t at = out.size();
  out.resize(at + size);
  for (std::string_view piece : pieces) {
    if (!piece.empty()) std::memcpy(&out[at], piece.data(), piece.size());
    at += piece.size();
  }
}

std::string ControlsToBlanks(std::string_view text) {
  std::string out(text);
  BlankControls(out, 0);
  return out;
}

uint64_t Digest64(std::string_view bytes) { return Digest64More(kDigest64Start, bytes); }

uint64_t Digest64More(uint64_t h, std::string_view bytes) {
  // Eight bytes a turn: the same byte-by-byte value, with an eighth of the
  // loop's own counting (every packed message and every record block is
  // digested whole).
  constexpr uint64_t kPrime = 1099511628211ull;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  for (; n >= 8; n -= 8, p += 8) {
    h = (h ^ p[0]) * kPrime;
    h = (h ^ p[1]) * kPrime;
    h = (h ^ p[2]) * kPrime;
    h = (h ^ p[3]) * kPrime;
    h = (h ^ p[4]) * kPrime;
    h = (h ^ p[5]) * kPrime;
    h = (h ^ p[6]) * kPrime;
    h = (h ^ p[7]) * kPrime;
  }
  for (; n > 0; --n, ++p) h = (h ^ *p) * kPrime;
  return h;
}

}  // namespace pel
