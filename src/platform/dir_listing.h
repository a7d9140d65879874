// A directory's entry names, kept current through a DirWatch, with lookups
// that ignore letter case.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dir_watch.h"

namespace pel {

struct DirListing {
  DirWatch watch;
  std::set<std::string> names;
  std::map<std::string, std::set<std::string>> byLower;  // lower-case name -> names
};

// Brings the listing of `nativeDir` up to date. `changes` receives what
// changed; the return value is true when the listing was taken anew and
// `changes` holds every entry. Raises when the directory cannot be listed.
bool RefreshListing(DirListing& listing, const std::string& nativeDir,
                    std::vector<DirChange>& changes);
// The entry whose name equals `name` regardless of case (the exact name
// when present, else the first in name order); empty when there is none.
std::string FindInListing(const DirListing& listing, std::string_view name);
void CloseListing(DirListing& listing);

}  // namespace pel
