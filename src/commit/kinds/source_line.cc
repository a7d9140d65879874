#include "commit/kinds/source_line.h"

#include "commit/journal_text.h"

namespace pel {

void EncodeLine(const SourceLine& s, std::string& out) {
  out += (s.stored ? "M " : "I ") + JournalHexField(s.dir) + " " + JournalHexField(s.name) + " " +
         std::to_string(s.device) + " " + std::to_string(s.inode) + " " + std::to_string(s.length) + " " +
         JournalHex64(s.digest) + "\n";
}

bool DecodeLine(const std::vector<std::string>& f, SourceLine& s) {
  // Exactly seven fields with "I" or "M" first; anything else is not a source line.
  if (f.size() != 7 || (f[0] != "I" && f[0] != "M")) return false;
  s.stored = f[0] == "M";
  // An empty name is rejected even when every field reads.
  return ReadJournalHexField(f[1], s.dir) && ReadJournalHexField(f[2], s.name) && !s.name.empty() &&
         JournalNumber(f[3], s.device) && JournalNumber(f[4], s.inode) && JournalNumber(f[5], s.length) &&
         JournalNumber(f[6], s.digest, 16);
}

}  // namespace pel
