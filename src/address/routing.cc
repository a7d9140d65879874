#include "address/routing.h"

#include "text/rules.h"

namespace pel {

bool HasDestinationLine(std::string_view firstLine) {
  return firstLine.size() >= 3 && UpperAscii(firstLine[0]) == 'T' && UpperAscii(firstLine[1]) == 'O' &&
         firstLine[2] == ':';
}

std::string_view DestinationText(std::string_view firstLine) {
  // From the fourth character on (nothing when the line is shorter), its
  // leading blanks passed over, up to the next blank.
  std::string_view dest = firstLine.size() > 3 ? firstLine.substr(3) : std::string_view();
  const size_t first = dest.find_first_not_of(' ');
  dest = first == std::string_view::npos ? std::string_view() : dest.substr(first);
  return dest.substr(0, dest.find(' '));
}

double ZoneValue(std::string_view addressText) {
  const std::string_view zone = BeforeColon(addressText);
  // One to four plain digits, as nearly every zone is written, read here;
  // anything else by the number rule.
  if (!zone.empty() && zone.size() <= 4) {
    int value = 0;
    size_t i = 0;
    for (; i < zone.size() && zone[i] >= '0' && zone[i] <= '9'; ++i) value = value * 10 + (zone[i] - '0');
    if (i == zone.size()) return value;
  }
  return ReadNumber(zone);
}

std::string_view ChooseOrigin(std::string_view destination, std::string_view mainAddress,
                              const std::array<std::string, 9>& akas) {
  // The first alternative is compared by value (02 matches 2), the later
  // ones as texts (02 does not match 2).
  if (ZoneValue(akas[0]) == ZoneValue(destination)) return akas[0];
  const std::string_view destZone = BeforeColon(destination);
  for (size_t i = 1; i < akas.size(); ++i) {
    if (akas[i].empty()) break;
    if (BeforeColon(akas[i]) == destZone) return akas[i];
  }
  return mainAddress;
}

std::string_view AddressPart(std::string_view text) {
  size_t n = 0;
  while (n < text.size() && ((text[n] >= '0' && text[n] <= '9') || text[n] == ':' || text[n] == '/' || text[n] == '.')) {
    ++n;
  }
  return text.substr(0, n);
}

std::string_view WithoutPoint(std::string_view addressText) {
  const size_t dot = addressText.find('.');
  if (dot == std::string_view::npos) return addressText;
  // A "." in first place is no address: an empty text rather than anything
  // left over from another message.
  std::string_view node = addressText.substr(0, dot);
  while (!node.empty() && node.back() == ' ') node.remove_suffix(1);
  return node;
}

}  // namespace pel
