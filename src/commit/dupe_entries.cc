#include "commit/dupe_entries.h"

#include <functional>
#include <unordered_set>

#include "text/bytes.h"
#include "text/rules.h"

namespace pel {

namespace {

// Days since 1970-01-01 of a day of the proleptic Gregorian calendar.
long DayNumber(const CalendarDay& d) {
  long y = d.year - (d.month <= 2 ? 1 : 0);
  long era = (y >= 0 ? y : y - 399) / 400;
  long yearOfEra = y - era * 400;
  long m = d.month;
  long dayOfYear = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d.day - 1;
  long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// Keys in DupeKeyForm, looked up by hash: the digest is a hash of the
// content already, mixed with the MSGID's so that keys sharing one still
// spread.
struct KeyHash {
  size_t operator()(const DupeKey& k) const {
    return static_cast<size_t>(k.digest) ^ (std::hash<std::string>()(k.msgid) * 0x9E3779B97F4A7C15ull);
  }
};
using KeySet = std::unordered_set<DupeKey, KeyHash>;

KeySet KeysOf(const std::vector<DupeEntry>& entries, size_t more) {
  KeySet set;
  set.reserve(entries.size() + more);
  for (const DupeEntry& e : entries) set.insert(DupeKeyForm(e.key));
  return set;
}

// The bytes of an entry's line with its line feed.
size_t LineBytes(const DupeEntry& e) { return DupeLineText(e).size() + 1; }

// Two decimal digits, a leading zero for a number below 10.
std::string TwoDigits(int value) {
  return std::string(1, static_cast<char>('0' + value / 10)) + static_cast<char>('0' + value % 10);
}

// 16 upper-case hexadecimal digits.
std::string Hex16(uint64_t value) {
  std::string high = HexText(static_cast<uint32_t>(value >> 32));
  std::string low = HexText(static_cast<uint32_t>(value));
  return std::string(8 - high.size(), '0') + high + std::string(8 - low.size(), '0') + low;
}

}  // namespace

std::string DupeMsgidForm(std::string_view msgid) {
  if (msgid.empty()) return "-";
  if (msgid.size() > kDupeMsgidLongest) return "#" + Hex16(Digest64(msgid));
  return std::string(msgid);
}

std::string DupeLineText(const DupeEntry& e) {
  const std::string digest = Hex16(e.key.digest);
  std::string year = PlainNumber(e.posted.year);
  year = std::string(year.size() < 4 ? 4 - year.size() : 0, '0') + year;
  return year + TwoDigits(e.posted.month) + TwoDigits(e.posted.day) + "\t" + e.key.msgid + "\t" +
         digest;
}

DupeKey DupeKeyForm(const DupeKey& key) {
  if (key.msgid.size() <= kDupeMsgidLongest) return key;
  return DupeKey{DupeMsgidForm(key.msgid), key.digest};
}

std::vector<DupeEntry> PruneDupeEntries(const std::vector<DupeEntry>& entries,
                                        const CalendarDay& today) {
  const long todayNumber = DayNumber(today);
  std::vector<DupeEntry> kept;
  for (const DupeEntry& e : entries) {
    if (todayNumber - DayNumber(e.posted) <= kDupeKeepDays) kept.push_back(e);
  }
  if (kept.size() > kDupeKeepLines) {
    kept.erase(kept.begin(), kept.end() - static_cast<long>(kDupeKeepLines));
  }
  return kept;
}

std::vector<DupeEntry> FitDupeEntries(const std::vector<DupeEntry>& entries, uint64_t limit) {
  uint64_t bytes = std::string(kDupeBaseFirstLine).size() + 1;
  size_t first = entries.size();
  while (first > 0 && bytes + LineBytes(entries[first - 1]) <= limit) bytes += LineBytes(entries[--first]);
  return std::vector<DupeEntry>(entries.begin() + static_cast<long>(first), entries.end());
}

std::vector<bool> DupesAmong(const std::vector<DupeEntry>& entries, const std::vector<DupeKey>& keys) {
  std::vector<bool> dupe(keys.size(), false);
  KeySet seen = KeysOf(entries, keys.size());
  // A key not seen yet is seen from then on: the same message later in
  // the packet is its dupe.
  for (size_t i = 0; i < keys.size(); ++i) dupe[i] = !seen.insert(DupeKeyForm(keys[i])).second;
  return dupe;
}

std::vector<DupeKey> KeysMissing(const std::vector<DupeEntry>& entries, const std::vector<DupeKey>& keys) {
  std::vector<DupeKey> missing;
  const std::vector<bool> dupe = DupesAmong(entries, keys);
  for (size_t i = 0; i < keys.size(); ++i) {
    if (!dupe[i]) missing.push_back(keys[i]);
  }
  return missing;
}

std::vector<DupeEntry> AddPosted(const std::vector<DupeEntry>& entries, const std::vector<DupeKey>& posted,
                                 const CalendarDay& today) {
  std::vector<DupeEntry> all = entries;
  for (const DupeKey& key : posted) all.push_back(DupeEntry{today, DupeKeyForm(key)});
  return FitDupeEntries(PruneDupeEntries(all, today));
}

}  // namespace pel
