// Word-by-word capitals for names and subjects.
#pragma once

#include <string>
#include <string_view>

namespace pel {

// First letter of every blank-separated word upper case, the rest lower
// case; only ASCII letters change, every blank stays where it was.
std::string CapitaliseWords(std::string_view text);
// The same into `out`, which keeps its room: a run capitalises three texts
// of every message.
void CapitaliseWordsInto(std::string& out, std::string_view text);

// Whether the header's sender reads SYSOP, in any letter case.
bool IsSysopAlias(std::string_view headerFrom);

// The sender name as written out: capitalised, or the system operator's
// configured name (unchanged) when the header's sender reads SYSOP.
std::string SenderName(std::string_view headerFrom, std::string_view sysopName);

}  // namespace pel
