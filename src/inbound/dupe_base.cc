#include "inbound/dupe_base.h"

#include <cstdio>
#include <optional>
#include <utility>

#include "platform/system.h"
#include "text/failure.h"
#include "text/rules.h"

namespace pel {

namespace {

void Damaged(DupeBase& base, std::string words) {
  base.damaged = true;
  base.damage = std::move(words);
  base.entries.clear();
}

// A line before its line feed, without the carriage return a text editor
// may have put before it.
std::string_view WithoutCr(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

DupeBase ParseDupeBase(std::string_view bytes) {
  DupeBase base;
  const std::string name = std::string(kDupeBaseName) + " ";
  size_t lf = bytes.find('\n');
  // Pelidor replaces the file whole and never appends to it, so even a
  // version line cut short is no write of Pelidor's: an empty file says
  // nothing about what was posted, and is not taken for a base without
  // entries.
  const std::string_view first = WithoutCr(bytes.substr(0, lf));
  if (bytes.empty()) {
    Damaged(base, "it is empty");
  } else if (first.substr(0, name.size()) != name) {
    Damaged(base, "it does not begin with its version line \"" + std::string(kDupeBaseFirstLine) + "\"");
  } else if (first != kDupeBaseFirstLine) {
    Damaged(base, "it is of version " + VisibleAscii(first.substr(name.size())) +
                      ", which this Pelidor does not know");
  } else if (lf == std::string_view::npos) {
    Damaged(base, "its version line has no line end");
  }
  if (base.damaged) return base;
  size_t at = lf + 1;
  for (size_t lineNumber = 2; at < bytes.size(); ++lineNumber) {
    lf = bytes.find('\n', at);
    if (lf == std::string_view::npos) {
      // A last line with no end: a write that stopped.
      base.tornBytes = bytes.size() - at;
      break;
    }
    std::optional<DupeEntry> e = ReadDupeLine(WithoutCr(bytes.substr(at, lf - at)));
    if (!e) {
      Damaged(base, "line " + std::to_string(lineNumber) + " (at byte " + std::to_string(at) +
                        ") is not a line of the dupe base");
      return base;
    }
    base.entries.push_back(*e);
    at = lf + 1;
  }
  return base;
}

std::string RenderDupeBase(const std::vector<DupeEntry>& entries) {
  std::string text = std::string(kDupeBaseFirstLine) + "\n";
  for (const DupeEntry& e : entries) text += DupeLineText(e) + "\n";
  return text;
}

std::string DupeBaseRefusal(const std::string& path, const FileOwnership& o, bool tooLarge, uint64_t size,
                            const DupeBase& base) {
  const std::string shown = ShownPath(path);
  const std::string cannot = "cannot use " + shown + ": ";
  // Only a base the run's own user made, and nobody else could have
  // changed, says which messages were posted.
  if (o.ownersKept && !o.ownedBySelf) {
    return cannot + "it belongs to " + o.owner + ", not to " + o.self +
           ", the user this run is, so it is not trusted; if it is Pelidor's, \"chown " + o.selfName + " " + shown +
           "\" and \"chmod 600 " + shown + "\" let the next import use it";
  }
  if (o.othersMayWrite) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", o.mode);
    return cannot + "others than its owner may write it (mode " + mode +
           "), so it is not trusted; if it is Pelidor's, \"chmod 600 " + shown + "\" lets the next import use it";
  }
  // Removing the file is the sysop's call: it forgets what was posted, so
  // a packet sent again within 180 days would be posted again.
  const std::string after = "; nothing is imported until it is put right (without the file, messages posted "
                            "before are no longer known as dupes)";
  if (tooLarge) return cannot + "it is " + std::to_string(size) + " bytes long, more than any dupe base of Pelidor's" + after;
  if (base.damaged) return cannot + base.damage + after;
  return std::string();
}

std::vector<DupeEntry> ReadDupeBaseFile(const std::string& path) {
  const StateFileRead read = ReadStateFileWithin(path, kDupeBaseReadLimit);
  if (!read.present) return {};
  const DupeBase base = read.tooLarge ? DupeBase{} : ParseDupeBase(read.bytes);
  const std::string refusal = DupeBaseRefusal(path, read.ownership, read.tooLarge, read.size, base);
  if (!refusal.empty()) Raise(kPathFileAccess, refusal);
  return base.entries;
}

void WriteDupeBaseFile(const std::vector<DupeEntry>& entries, const CalendarDay& today, const std::string& path) {
  ReplaceStateFile(path, kDupeBaseTemp, RenderDupeBase(FitDupeEntries(PruneDupeEntries(entries, today))));
}

}  // namespace pel
