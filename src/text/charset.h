// Character sets of inbound mail, and the board's capitals.
//
// The board shows code page 437 and nothing else, so text that says it is
// written in another set is mapped into it byte by byte: each character the
// code page has becomes its byte, every other character one "?". Names on
// the board are compared byte for byte in capitals, so header names are
// brought to the board's capital form here too.
#pragma once

#include <string>
#include <string_view>

namespace pel {

enum class Charset {
  kCp437,   // no mark, CP437, IBMPC, ASCII: taken as the board's own bytes
  kLatin1,  // LATIN-1 (ISO 8859-1)
  kUtf8,    // UTF-8
  kOther,   // a set the board cannot show: the bytes are kept as they are
};

// The set a CHRS (or CHARSET) identifier names, letter case ignored; an
// empty identifier is the board's own set.
Charset CharsetNamed(std::string_view identifier);

// `bytes` written in `from`, as code page 437. Latin-1's bytes 128-159 are
// no characters the board could show and become "?"; malformed UTF-8 (a
// stray continuation byte, a sequence cut short, an overlong form, a
// surrogate, a value above U+10FFFF) becomes one "?" per bad piece and the
// next byte is read afresh. kCp437 and kOther come back unchanged.
std::string ToCp437(std::string_view bytes, Charset from);

// A name or subject in the board's capitals: ASCII letters in capitals,
// code page 437's Latin letters with marks as their base capital (the
// ligatures and the sharp s as two capitals: AE, SS), and every other byte
// outside 32-90 a blank.
std::string BoardCapitals(std::string_view cp437);

}  // namespace pel
