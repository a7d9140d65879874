#include "commit/journal_import.h"

#include "fido/inbound_names.h"
#include "text/rules.h"

namespace pel {

bool IsJournalPacketName(std::string_view name) {
  // Without a separator a name stays inside INBOUND: "..pkt" is a file
  // there like any other, as the listing takes it.
  return IsPacketName(name) && name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

bool StoredMessageNumber(std::string_view name, unsigned long& number) {
  const size_t dot = name.find('.');
  if (dot == 0 || dot == std::string_view::npos || dot > 9 || !EqualsNoCase(name.substr(dot), ".msg")) return false;
  number = 0;
  for (size_t i = 0; i < dot; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
    number = number * 10 + static_cast<unsigned long>(name[i] - '0');
  }
  return number != 1;
}

}  // namespace pel
