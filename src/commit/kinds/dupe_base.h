// The dupe base gains the keys of the messages an import posted that it
// lacks (all of them, unless a stopped run already added some), dated
// today.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "commit/overlay.h"
#include "commit/round.h"
#include "commit/seam.h"
#include "commit/sentence.h"
#include "commit/dupe_entries.h"
#include "commit/journal_import.h"

namespace pel {

struct ReplaceDupeBase {
  std::vector<DupeKey> keys;  // one per message posted
  // The letter of its journal lines, one per key, all of one dupe base.
  static constexpr std::string_view kLetters = "K";
  static constexpr bool kLinesMakeOne = true;
};

// Nothing to find before: the keys it lacks are looked up as it is written.
std::string StillAsPlanned(const ReplaceDupeBase& out, const Seam& seam);

// Writes the dupe base when it lacks a key; the run holds it as it now is.
void Write(const ReplaceDupeBase& out, const Seam& seam, Written& written);

// Adds to `entries` the keys they lack, dated `day` (then pruned and
// fitted); false, `entries` untouched, when none was lacking (and so the
// file is not written).
bool AddKeys(const ReplaceDupeBase& out, std::vector<DupeEntry>& entries, const CalendarDay& day);

// Nothing a round takes back: an import's output is a step of its own,
// and what fails in it stops the import with the journal kept.
void Undo(const ReplaceDupeBase& out, const TakeBack& step, const Seam& seam, std::set<std::string>& dirs);

// Silent: the posted messages' lines say it.
Sentence Words(const ReplaceDupeBase& out);

// Told: the keys are held as added, for the packets after.
void Tell(const ReplaceDupeBase& out, const Seam& seam, Overlay& overlay);

// Its lines in an import's record, one per key: "K <MSGID text or -> <dupe
// digest>"; and back from one line's fields (JournalFields), the key added
// to `out`. False when the line is no dupe key's.
void EncodeLine(const ReplaceDupeBase& out, std::string& lines);
bool DecodeLine(const std::vector<std::string>& fields, ReplaceDupeBase& out);
// The keys its lines gave, taken into the import's journal as read; and
// its lines, from the journal's keys.
void TakeLines(std::vector<ReplaceDupeBase>& lines, ImportJournal& journal);
void PutLines(const ImportJournal& journal, const ReplaceDupeBase* kind, std::string& out);

}  // namespace pel
