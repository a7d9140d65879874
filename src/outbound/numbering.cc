/*
 * Keeps the stored-message numbers of the netmail directory current across a run. RefreshNumbers
 * applies the listing's changes to a name-to-value map and a multiset of values, and HighestNumber
 * reads the multiset's end. A multiset is used because different names can share a value, as
 * "1.msg" and "01.msg" both do.
 */
#include "outbound/numbering.h"

#include "text/rules.h"

namespace pel {

namespace {

// Callers pass only names that IsStoredMessageName accepts, so at least one digit is left once
// ".MSG" is dropped.
double BaseValue(std::string_view name) { return ReadNumber(name.substr(0, name.size() - 4)); }

void Forget(MessageNumbers& n, const std::string& name) {
  auto it = n.valueOf.find(name);
  if (it != n.valueOf.end()) {
    // Erasing through find removes one copy of the value, so another name with the same value
    // keeps its own.
    n.values.erase(n.values.find(it->second));
    n.valueOf.erase(it);
  }
}

}  // namespace

bool IsStoredMessageName(std::string_view name) {
  // Size 5 or more leaves at least one digit before the four-character ending.
  if (name.size() < 5 || !EqualsNoCase(name.substr(name.size() - 4), ".MSG")) return false;
  for (char c : name.substr(0, name.size() - 4)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string HighestMessageName(const std::vector<std::string>& matchingNames) {
  std::string candidate;
  bool have = false;
  for (const std::string& name : matchingNames) {
    std::string base = name.substr(0, name.size() - 4);
    // The strict comparison keeps the earlier name on equal values: with "5" before "05", "5" is
    // kept.
    if (!have || ReadNumber(candidate) < ReadNumber(base)) {
      candidate = base;
      have = true;
    }
  }
  // The list ends with an empty entry, which takes part with the value 0.
  if (have && ReadNumber(candidate) < 0) candidate.clear();
  return candidate;
}

void RefreshNumbers(MessageNumbers& numbers, const std::string& nativeDir) {
  std::vector<DirChange> changes;
  // When RefreshListing reports true, the old values are dropped and the listed changes alone
  // rebuild them.
  if (RefreshListing(numbers.listing, nativeDir, changes)) {
    numbers.valueOf.clear();
    numbers.values.clear();
  }
  for (const DirChange& c : changes) {
    // Each changed name is forgotten first, so a name that is re-added is counted once and a
    // removed one is only forgotten.
    Forget(numbers, c.name);
    if (c.added && !c.isDirectory && IsStoredMessageName(c.name)) {
      double v = BaseValue(c.name);
      numbers.valueOf[c.name] = v;
      numbers.values.insert(v);
    }
  }
}

double HighestNumber(const MessageNumbers& numbers) {
  // As with the empty end entry of a listing, nothing present counts as 0.
  if (numbers.values.empty() || *numbers.values.rbegin() < 0) return 0;
  return *numbers.values.rbegin();
}

bool NameTaken(const MessageNumbers& numbers, std::string_view name) {
  // The listing is searched, not the maps, so directories and names that do not number also count
  // as taken.
  return !FindInListing(numbers.listing, name).empty();
}

void CloseNumbers(MessageNumbers& numbers) {
  CloseListing(numbers.listing);
  // Resetting after closing lets the same MessageNumbers start empty on its next refresh.
  numbers = MessageNumbers{};
}

}  // namespace pel
