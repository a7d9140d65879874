// Word-by-word capitals for names and subjects.
#pragma once

#include <string>
#include <string_view>

namespace pel {

// First letter of every blank-separated word upper case, the rest lower
// case; only ASCII letters change, every blank stays where it was.
std::string CapitaliseWords(std::string_view text);

// The sender name as written out: capitalised, or the system operator's
// configured name (unchanged) when the header's sender reads SYSOP.
std::string SenderName(std::string_view headerFrom, std::string_view sysopName);

}  // namespace pel
