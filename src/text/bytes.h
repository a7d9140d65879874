// Little-endian words and fixed-width fields, byte by byte.
//
// Every file layout of the program is built in a byte buffer with these
// helpers and written with one call; nothing is ever laid out by casting a
// struct over memory.
#pragma once

#include <cstdint>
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

// The 64-bit FNV-1a digest of `bytes`: how the state files tell a damaged
// line or a changed header from the one they noted.
uint64_t Digest64(std::string_view bytes);
// The same digest taken over bytes that come in pieces: start from
// kDigest64Start and feed each piece in order.
constexpr uint64_t kDigest64Start = 14695981039346656037ull;
uint64_t Digest64More(uint64_t digest, std::string_view bytes);

}  // namespace pel
