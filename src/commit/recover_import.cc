/*
 * Settles an import's journal record left by a stopped run, building a commit that the ordinary
 * apply carries out. RecoverImport first judges a recorded posting against the disk survey: a
 * posting found done is finished, a posting cut short before the board wrote again is taken back,
 * and anything else raises. A finished import gets its log words, then FinishImport appends one
 * round per output and closes by removing the journal. Words are pushed into `c.words` in the
 * order they are produced, so the kept-mail lines precede the outputs' rounds.
 */
#include <utility>

#include "commit/apply.h"
#include "commit/recover.h"
#include "commit/journal_export.h"
#include "platform/paths.h"
#include "text/failure.h"
#include "text/rules.h"

namespace pel {

namespace {

// A line settling says; the check tells it in its own words and lists it.
void Say(Commit& c, const std::string& done, const std::string& would) {
  c.words.push_back(ImportWords(c, Sentence{done, would}, false, true));
}

}  // namespace

// Only the first and last numbers are shown: {12} gives "#12", {12,13,14,15} gives "#12-15", and
// an empty list gives "".
std::string NumbersText(const std::vector<long>& numbers) {
  if (numbers.empty()) return "";
  if (numbers.size() == 1) return "#" + std::to_string(numbers.front());
  return "#" + std::to_string(numbers.front()) + "-" + std::to_string(numbers.back());
}

void FinishImport(Commit& c, ImportJournal& r, const std::string& inbound, const std::string& badDir,
                  std::vector<std::string> keptBytes, const std::string& keptRefusal) {
  // A dupe-base round is added only when the record has keys; they are moved out of `r`, so
  // `r.keys` must not be read after this.
  if (!r.keys.empty()) c.rounds.push_back({ReplaceDupeBase{std::move(r.keys)}});
  if (r.stored) {
    c.rounds.push_back({MarkReceived{PathIn(inbound, r.packet), r.packet, r.device, r.inode, r.length, r.digest}});
  } else {
    for (size_t i = 0; i < r.kept.size(); ++i) {
      KeepMail keep;
      keep.path = PathIn(badDir, r.kept[i].name);
      keep.name = r.kept[i].name;
      keep.source = r.packet;
      keep.length = r.kept[i].length;
      keep.digest = r.kept[i].digest;
      // `keptBytes` may be shorter than `kept`, or empty when the packet is no longer the named
      // one. Such an entry keeps `known` false and carries `refusal` as the words it stops with.
      if (i < keptBytes.size()) {
        keep.bytes = std::move(keptBytes[i]);
        keep.known = true;
      }
      keep.refusal = keptRefusal;
      c.rounds.push_back({std::move(keep)});
    }
    c.rounds.push_back({RemovePacket{PathIn(inbound, r.packet), r.packet, inbound, r.device, r.inode, r.length,
                                     r.digest}});
  }
  // The journal goes only at close, after every round above has been applied.
  c.close.how = Close::kRemove;
}

Commit RecoverImport(ImportJournal r, const ImportSettlingSurvey& found) {
  Commit c;
  c.direction = Commit::kImport;
  c.writing = Commit::kInTurn;
  const std::string cannot = "cannot settle " + std::string(kJournalName) + ", an import's record: ";
  const std::string kept = "; the record is kept, and nothing was changed";
  const std::string what = r.stored ? "message" : "packet";
  if (r.posts) {
    const std::string named = r.packet + " (" + NumbersText(r.numbers) + ")";
    Posting posting = TakePosting(r);
    switch (Judge(posting, PostingFound{found.checkpointAsBefore, found.recordsThere})) {
      case PostingJudged::kPosted:
        Say(c, "finishes the import of " + named + ", whose messages a stopped run had posted; they are not posted again",
            "would finish the import of " + named + ", whose messages a stopped run had posted; they are not posted "
                                                     "again");
        break;
      case PostingJudged::kTakeBack: {
        TakeBackPosting back;
        back.plan = std::move(posting.plan);
        back.replaced = std::move(posting.replaced);
        back.refusal = cannot + "the posting of " + named +
                       " was cut short, and the message file no longer holds what it left, so the board has "
                       "written since" + kept;
        // The take-back is this commit's only round, and the early return skips FinishImport. The
        // packet is left in place to be imported again by a later step.
        c.rounds.push_back({std::move(back)});
        c.close.how = Close::kRemove;
        Say(c, "took back the posting of " + named + " that a stopped run left unfinished; the " + what +
                   " is imported again",
            "would take back the posting of " + named + " that a stopped run left unfinished; the " + what +
                " is then imported again");
        return c;
      }
      case PostingJudged::kWrittenOver:
        // No words are said and no rounds are added before this, so the record and the board stay
        // untouched.
        Raise(kPathFileAccess, cannot + "the posting of " + named +
                                   " is neither whole nor as it was before, the board having written the "
                                   "message file since" + kept);
    }
  } else {
    Say(c, "finishes the import of " + r.packet + " that a stopped run left",
        "would finish the import of " + r.packet + " that a stopped run left");
  }
  // Bounded by both lists, so a destination without a kept name, or a kept name without a
  // destination, gets no line.
  for (size_t i = 0; i < found.keptDestinations.size() && i < r.kept.size(); ++i) {
    const std::string mail = found.keptDestinations[i] + " as " + UpperAscii(r.kept[i].name) + " in BADDIR";
    c.words.push_back(ImportWords(c, Sentence{"* Pelidor kept " + mail, "would keep " + mail}, true));
  }
  // `found.keptBytes` is passed by value, so the survey's copy is left intact while FinishImport
  // moves from its own.
  FinishImport(c, r, found.inbound, found.badDir, found.keptBytes,
               cannot + r.packet + " is no longer the packet it names, and the mail it kept for other "
                                   "systems is not all in BADDIR" + kept);
  return c;
}

}  // namespace pel
