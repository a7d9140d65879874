/*
 * Keeps two indexes of a directory in step with what SyncDirWatch reports. `names` holds every
 * entry, and `byLower` groups the entries by their lower-case form, so a lookup that ignores case
 * is one map find. RefreshListing must run before FindInListing can see current names.
 */
#include "platform/dir_listing.h"

#include "text/rules.h"

namespace pel {

bool RefreshListing(DirListing& listing, const std::string& nativeDir,
                    std::vector<DirChange>& changes) {
  bool full = SyncDirWatch(listing.watch, nativeDir, changes);
  if (full) {
    listing.names.clear();
    listing.byLower.clear();
  }
  for (const DirChange& c : changes) {
    std::string lower = LowerAscii(c.name);
    if (c.added) {
      listing.names.insert(c.name);
      listing.byLower[lower].insert(c.name);
    } else if (listing.names.erase(c.name) != 0) {
      auto it = listing.byLower.find(lower);
      it->second.erase(c.name);
      if (it->second.empty()) listing.byLower.erase(it);
    }
  }
  return full;
}

std::string FindInListing(const DirListing& listing, std::string_view name) {
  auto it = listing.byLower.find(LowerAscii(name));
  if (it == listing.byLower.end()) return std::string();
  if (it->second.count(std::string(name)) != 0) return std::string(name);
  // Only a match that ignores case is left here. The set's byte order makes the first name win:
  // "README" comes before "readme".
  return *it->second.begin();
}

void CloseListing(DirListing& listing) {
  CloseDirWatch(listing.watch);
  listing = DirListing{};
}

}  // namespace pel
