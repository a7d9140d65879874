// The dupe base's entries as the import's commit adds to them: the key
// a message posted leaves, the day it is dated, and the rules that add
// keys, prune the old and fit what is kept in the room a base may take.
// The file that holds them, PELIDOR.DUP, is read and written by
// inbound/dupe_base.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pel {

// Dupe base: a message seen before has the same MSGID text (or none) and
// the same digest of its content. An MSGID longer than kDupeMsgidLongest
// bytes is kept as "#" and the 16 hexadecimal digits of its digest, so a
// sender's long MSGIDs cannot fill the base; a line an earlier Pelidor
// wrote with such an MSGID in full still matches, compared in that form.
constexpr size_t kDupeMsgidLongest = 80;
struct DupeKey {
  std::string msgid;  // DupeMsgidForm of the MSGID
  uint64_t digest = 0;
  bool operator==(const DupeKey& o) const { return msgid == o.msgid && digest == o.digest; }
};
// The MSGID as a dupe key holds it: "-" for none, "#<16 hex digits>" for
// one longer than kDupeMsgidLongest, else its text.
std::string DupeMsgidForm(std::string_view msgid);
// The key with its MSGID in that form (an old line's may be longer).
DupeKey DupeKeyForm(const DupeKey& key);

constexpr const char* kDupeBaseFirstLine = "PELIDOR.DUP 1";
constexpr long kDupeKeepDays = 180;
constexpr size_t kDupeKeepLines = 20000;

// A day of the calendar (month 1-12).
struct CalendarDay {
  int year = 0, month = 0, day = 0;
};

struct DupeEntry {
  CalendarDay posted;
  DupeKey key;
};

// "YYYYMMDD<TAB><msgid><TAB><digest>": an entry's line in the file.
std::string DupeLineText(const DupeEntry& e);

// The entries kept: those not older than 180 days before `today` (days
// after it, from a clock set back, are kept), then the last 20,000 of them.
std::vector<DupeEntry> PruneDupeEntries(const std::vector<DupeEntry>& entries,
                                        const CalendarDay& today);

// The most bytes a dupe base is read with, and so written with.
constexpr uint64_t kDupeBaseReadLimit = uint64_t{16} << 20;

// The last of `entries` whose file, version line included, is at most
// `limit` bytes: the oldest are dropped first, so a base written is always
// one that reads.
std::vector<DupeEntry> FitDupeEntries(const std::vector<DupeEntry>& entries, uint64_t limit = kDupeBaseReadLimit);

// Which of `keys` are dupes: of a message in `entries`, or of one before it
// among `keys` (a packet holding the same message twice posts it once).
// Keys are compared in DupeKeyForm and looked up by hash: time linear in
// the entries and the keys.
std::vector<bool> DupesAmong(const std::vector<DupeEntry>& entries, const std::vector<DupeKey>& keys);

// Those of `keys` that are no dupes (DupesAmong), in their order.
std::vector<DupeKey> KeysMissing(const std::vector<DupeEntry>& entries, const std::vector<DupeKey>& keys);

// `entries` with the keys posted on `today` added, then pruned and fitted.
std::vector<DupeEntry> AddPosted(const std::vector<DupeEntry>& entries, const std::vector<DupeKey>& posted,
                                 const CalendarDay& today);

}  // namespace pel
