#include "address/routing.h"

#include "text/rules.h"

namespace pel {

bool HasDestinationLine(std::string_view firstLine) {
  return UpperAscii(firstLine.substr(0, 3)) == "TO:";
}

std::string DestinationText(std::string_view firstLine) {
  std::string dest = LTrimBlanks(Mid(firstLine, 4));
  long blank = InStr(dest, " ");
  if (blank > 0) dest = Left(dest, blank - 1);
  return dest;
}

double ZoneValue(std::string_view addressText) { return ReadNumber(BeforeColon(addressText)); }

std::string ChooseOrigin(std::string_view destination, std::string_view mainAddress,
                         const std::array<std::string, 9>& akas) {
  // The first alternative is compared by value (02 matches 2), the later
  // ones as texts (02 does not match 2).
  if (ZoneValue(akas[0]) == ZoneValue(destination)) return akas[0];
  std::string destZone = BeforeColon(destination);
  for (size_t i = 1; i < akas.size(); ++i) {
    if (akas[i].empty()) break;
    if (BeforeColon(akas[i]) == destZone) return akas[i];
  }
  return std::string(mainAddress);
}

std::string AddressPart(std::string_view text) {
  size_t end = text.find_first_not_of("0123456789:/.");
  return std::string(text.substr(0, end));
}

std::string WithoutPoint(std::string_view addressText) {
  long dot = InStr(addressText, ".");
  if (dot == 0) return std::string(addressText);
  // A "." in first place is no address; give an empty text rather than
  // anything left over from another message.
  if (dot == 1) return std::string();
  return RTrimBlanks(Left(addressText, dot - 1));
}

}  // namespace pel
