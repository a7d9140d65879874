// Screen bytes as the glyphs of code page 437, in UTF-8.
#pragma once

#include <string_view>

namespace pel {

// The glyph of `byte`. Control bytes get their picture glyphs, so no byte of
// a caller's text can act on the terminal; byte 0 shows as a blank.
std::string_view Cp437Glyph(unsigned char byte);

}  // namespace pel
