// The dupe base PELIDOR.DUP in the board directory: the keys of the
// messages the import has posted (see inbound/incoming.h for a line's
// form), so that a packet a mailer sends twice is not posted twice.
//
//   PELIDOR.DUP 1
//   YYYYMMDD<TAB><MSGID text or -><TAB><digest, 16 upper-case hex digits>
//   ...
//
// Each line ends with a line feed (a carriage return before it is read as
// well). The file is input like the write-ahead record: it is believed
// only when the run's own user owns it and nobody else may write it, it is
// never longer than 16 MiB, its first line names its version, and one that
// does not read stops the import in words -- it is never recreated empty,
// which would let every message it remembers be posted again. A last line
// with no line end and nothing after it is what a write cut short leaves:
// it is dropped. The file is only ever replaced whole, pruned to 180 days
// and its last 20,000 lines, and never written longer than it is read
// (kDupeBaseReadLimit; the oldest lines go first), for the owner alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commit/dupe_entries.h"
#include "inbound/incoming.h"
#include "platform/durable.h"

namespace pel {

constexpr char kDupeBaseName[] = "PELIDOR.DUP";
constexpr char kDupeBaseTemp[] = ".pelidor-dup.tmp";

// What the bytes of a dupe base hold.
struct DupeBase {
  bool damaged = false;
  std::string damage;  // what does not read, and where, in words
  std::vector<DupeEntry> entries;
  size_t tornBytes = 0;  // bytes of a last line cut short, dropped
};
DupeBase ParseDupeBase(std::string_view bytes);

// The file's bytes for `entries`, in their order.
std::string RenderDupeBase(const std::vector<DupeEntry>& entries);

// Why a dupe base as read cannot be used, in words naming the file and
// what the sysop can do; empty when it can.
std::string DupeBaseRefusal(const std::string& path, const FileOwnership& o, bool tooLarge, uint64_t size,
                            const DupeBase& base);

// Reads the dupe base at `path` (native): no entries when there is none;
// anything DupeBaseRefusal refuses raises (kPathFileAccess), as do links,
// other kinds of file and read errors.
std::vector<DupeEntry> ReadDupeBaseFile(const std::string& path = kDupeBaseName);

// Replaces the dupe base at `path` whole with `entries` pruned as of
// `today`, for the owner alone, through the fixed temporary name
// kDupeBaseTemp in its directory.
void WriteDupeBaseFile(const std::vector<DupeEntry>& entries, const CalendarDay& today,
                       const std::string& path = kDupeBaseName);

}  // namespace pel
