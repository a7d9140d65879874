#include "address/names.h"

#include "text/rules.h"

namespace pel {

std::string CapitaliseWords(std::string_view text) {
  std::string out(text);
  bool wordStart = true;
  for (char& c : out) {
    if (c == ' ') {
      wordStart = true;
      continue;
    }
    c = wordStart ? UpperAscii(c) : LowerAscii(c);
    wordStart = false;
  }
  return out;
}

std::string SenderName(std::string_view headerFrom, std::string_view sysopName) {
  if (UpperAscii(headerFrom) == "SYSOP") return std::string(sysopName);
  return CapitaliseWords(headerFrom);
}

}  // namespace pel
