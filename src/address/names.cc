#include "address/names.h"

#include "text/rules.h"

namespace pel {

void CapitaliseWordsInto(std::string& out, std::string_view text) {
  out.resize(text.size());
  char* to = out.empty() ? nullptr : &out[0];
  bool wordStart = true;
  for (const char c : text) {
    // A letter's case is its bit 0x20; a blank starts the next word.
    const bool letter = static_cast<unsigned char>((c | 0x20) - 'a') < 26;
    char d = c;
    if (letter) d = wordStart ? static_cast<char>(c & ~0x20) : static_cast<char>(c | 0x20);
    *to++ = d;
    wordStart = c == ' ';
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
