// Little-endian words and fixed-width fields, byte by byte.
//
// Every file layout of the program is built in a byte buffer with these
// helpers and written with one call; nothing is ever laid out by casting a
// struct over memory.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

namespace pel {

// Appends the 16-bit two's-complement form of `value`, low byte first.
void PutWord16LE(std::string& out, int value);
int GetWord16LE(std::string_view bytes, size_t offset);  // unsigned 0..65535

// `to` set to the bytes of `from`, written over its own when it already has
// their length, as a text of every message mostly has (the same address,
// date or name field as the message before): no call into the string's
// general replacing. `from` must not lie in `to`.
void AssignText(std::string& to, std::string_view from);

// `text` cut to `width` bytes or filled out with blanks.
std::string FixedText(std::string_view text, size_t width);

// `text` with every byte 0 turned into a blank: a field written with a
// terminating byte 0 must not be ended early by a byte 0 inside it.
std::string ZeroToBlank(std::string_view text);

// Appends the pieces end to end, `out` grown once: a line made of a few
// values and the words between them costs the copying of its bytes. No
// piece may lie within `out` (growing it may move its bytes).
void AppendJoined(std::string& out, std::initializer_list<std::string_view> pieces);

// `text` with every control byte (below 32, and 127) turned into a blank:
// what callers wrote stays data in the log and the plain transcript.
std::string ControlsToBlanks(std::string_view text);
// The same in place, for `text` from byte `from` on; a text without a
// control byte (the usual case) is only looked over, eight bytes a turn.
void BlankControls(std::string& text, size_t from);

// The length of `text` without its trailing blanks, eight bytes a turn (a
// field filled out with blanks, a line padded to the screen's width).
// Inline: a field of a width known when compiled costs a few compares.
inline size_t LengthWithoutTrailingBlanks(std::string_view text) {
  constexpr uint64_t kBlanks = 0x2020202020202020ull;
  size_t n = text.size();
  uint64_t x = 0;
  for (; n >= 8; n -= 8) {
    std::memcpy(&x, text.data() + n - 8, 8);
    if (x != kBlanks) break;
  }
  // What is left under eight bytes of a longer text is looked at as the
  // text's first word, whose other bytes are already known to be blanks.
  if (n > 0 && n < 8 && text.size() >= 8) {
    std::memcpy(&x, text.data(), 8);
    if (x == kBlanks) return 0;
  }
  while (n > 0 && text[n - 1] == ' ') --n;
  return n;
}

// Whether a byte of `text` is one `inByte` takes, looked for eight bytes a
// turn: `inWord` says whether any byte of a word of eight (read in the
// machine's order) is one. A text of eight bytes or more ends with a word
// that overlaps the one before it; a shorter one is looked at byte by byte.
template <typename WordTest, typename ByteTest>
bool AnyByteIn(std::string_view text, WordTest inWord, ByteTest inByte) {
  const size_t size = text.size();
  if (size < 8) {
    for (char c : text) {
      if (inByte(static_cast<unsigned char>(c))) return true;
    }
    return false;
  }
  uint64_t x = 0;
  for (size_t k = 0; k + 8 < size; k += 8) {
    std::memcpy(&x, text.data() + k, 8);
    if (inWord(x)) return true;
  }
  std::memcpy(&x, text.data() + size - 8, 8);
  return inWord(x);
}

// The 64-bit FNV-1a digest of `bytes`: how the state files tell a damaged
// line or a changed header from the one they noted.
uint64_t Digest64(std::string_view bytes);
// The same digest taken over bytes that come in pieces: start from
// kDigest64Start and feed each piece in order.
constexpr uint64_t kDigest64Start = 14695981039346656037ull;
uint64_t Digest64More(uint64_t digest, std::string_view bytes);

}  // namespace pel
