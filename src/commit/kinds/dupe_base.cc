/*
 * Adds an import's posted message keys to the dupe base. AddKeys finds the keys the base lacks and
 * appends them dated today. Write writes the file only when something was added, while Tell only
 * updates the held copy. The K lines carry the keys through the journal.
 */
#include "commit/kinds/dupe_base.h"

#include <utility>

#include "commit/journal_text.h"

namespace pel {

std::string StillAsPlanned(const ReplaceDupeBase&, const Seam&) { return ""; }

bool AddKeys(const ReplaceDupeBase& out, std::vector<DupeEntry>& entries, const CalendarDay& day) {
  const std::vector<DupeKey> missing = KeysMissing(entries, out.keys);
  if (missing.empty()) return false;
  entries = AddPosted(entries, missing, day);
  return true;
}

void Write(const ReplaceDupeBase& out, const Seam& seam, Written&) {
  seam.entering(Phase::kDupeBase);
  std::vector<DupeEntry> entries = seam.board.dupes();
  const CalendarDay day = seam.board.today();
  if (AddKeys(out, entries, day)) seam.board.writeDupes(entries, day);
  // The board holds the entries whether or not the file was written, so packets handled later see
  // these keys.
  seam.board.holdDupes(std::move(entries));
}

void Undo(const ReplaceDupeBase&, const TakeBack&, const Seam&, std::set<std::string>&) {}

Sentence Words(const ReplaceDupeBase&) { return Sentence{}; }

void EncodeLine(const ReplaceDupeBase& out, std::string& lines) {
  for (const DupeKey& k : out.keys) lines += "K " + JournalHexField(k.msgid) + " " + JournalHex64(k.digest) + "\n";
}

bool DecodeLine(const std::vector<std::string>& f, ReplaceDupeBase& out) {
  DupeKey k;
  if (f.size() != 3 || f[0] != "K" || !ReadJournalHexField(f[1], k.msgid) || !JournalNumber(f[2], k.digest, 16)) {
    return false;
  }
  // The key is appended rather than replacing earlier ones, so decoding successive K lines into
  // one value gathers every key.
  out.keys.push_back(std::move(k));
  return true;
}

void Tell(const ReplaceDupeBase& out, const Seam& seam, Overlay&) {
  std::vector<DupeEntry> entries = seam.board.dupes();
  AddKeys(out, entries, seam.board.today());
  seam.board.holdDupes(std::move(entries));
}

void TakeLines(std::vector<ReplaceDupeBase>& lines, ImportJournal& r) {
  if (!lines.empty()) r.keys = std::move(lines.front().keys);
}

// Writes one line per key, and no lines when there are no keys.
void PutLines(const ImportJournal& r, const ReplaceDupeBase*, std::string& out) { EncodeLine(ReplaceDupeBase{r.keys}, out); }

}  // namespace pel
