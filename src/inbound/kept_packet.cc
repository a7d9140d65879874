/*
 * Builds the kept packet for mail bound elsewhere and the log words that name its destinations.
 * KeptMailWords counts the messages, folds repeated addresses into distinct systems, and joins the
 * addresses of at most three of them with Listed.
 */
#include "inbound/kept_packet.h"

#include <algorithm>

namespace pel {

namespace {

constexpr size_t kSystemsNamed = 3;

std::string Listed(const std::vector<std::string>& items, const std::string& last) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    // Without a `last`, the final item is joined by " and "; with one, every item takes a comma
    // and `last` follows, so {a, b, c} with "2 more" gives "a, b, c and 2 more".
    if (i > 0) out += i + 1 == items.size() && last.empty() ? " and " : ", ";
    out += items[i];
  }
  return last.empty() ? out : out + " and " + last;
}

}  // namespace

std::string KeptPacketBytes(std::string_view header, const std::vector<std::string>& messages) {
  // The two extra bytes are for the closing word 0.
  size_t size = header.size() + 2;
  for (const std::string& m : messages) size += m.size();
  std::string out;
  out.reserve(size);
  out.append(header.data(), header.size());
  for (const std::string& m : messages) out += m;
  out.append(2, '\0');
  return out;
}

std::string KeptMailWords(const std::vector<FidoAddress>& destinations) {
  std::vector<FidoAddress> systems;
  for (const FidoAddress& d : destinations) {
    if (std::find(systems.begin(), systems.end(), d) == systems.end()) systems.push_back(d);
  }
  std::vector<std::string> named;
  for (size_t i = 0; i < systems.size() && i < kSystemsNamed; ++i) named.push_back(AddressText(systems[i]));
  const std::string what =
      destinations.size() == 1 ? "mail" : std::to_string(destinations.size()) + " messages";
  if (systems.size() <= kSystemsNamed) return what + " for " + Listed(named, "") + " (not this system)";
  return what + " for " + std::to_string(systems.size()) + " other systems (" +
         Listed(named, std::to_string(systems.size() - kSystemsNamed) + " more") + ")";
}

}  // namespace pel
