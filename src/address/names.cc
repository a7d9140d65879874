#include "address/names.h"

#include "text/rules.h"

namespace pel {

namespace {
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
}  // namespace

void CapitaliseWordsInto(std::string& out, std::string_view text) {
  out.resize(text.size());
  bool wordStart = true;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ') {
      out[i] = c;
      wordStart = true;
      continue;
    }
    out[i] = wordStart ? Upper(c) : Lower(c);
    wordStart = false;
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
