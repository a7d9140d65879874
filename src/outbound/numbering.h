// Numbering of stored messages: one above the highest number present.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dir_listing.h"

namespace pel {

// Whether a directory entry takes part in numbering: a file named by plain
// decimal digits and ".MSG" in any letter case ("12.msg", not "1e9.msg").
bool IsStoredMessageName(std::string_view name);

// The base name (name without its last four characters) of the name with
// the largest numeric value, the earlier one on equal values; "" when there
// are none. A name that does not begin with a number counts as 0.
std::string HighestMessageName(const std::vector<std::string>& matchingNames);

// The numbers present in the netmail directory, kept current across the
// messages of a run (see platform/dir_watch.h).
struct MessageNumbers {
  DirListing listing;
  std::map<std::string, double> valueOf;  // file name -> numeric value
  std::multiset<double> values;
};

// Refreshes the view of `nativeDir`; raises when it cannot be listed.
void RefreshNumbers(MessageNumbers& numbers, const std::string& nativeDir);
// Numeric value of the highest base name present (0 when none).
double HighestNumber(const MessageNumbers& numbers);
// Whether an entry of that name exists, in any letter case.
bool NameTaken(const MessageNumbers& numbers, std::string_view name);
void CloseNumbers(MessageNumbers& numbers);

}  // namespace pel
