#include "commit/tell.h"

#include <variant>

#include "commit/apply.h"

namespace pel {

void Tell(const Commit& c, const Seam& seam, Overlay& overlay) {
  WordsOnTheWay words{c, [&seam](const Said& s) { seam.board.tell(s.words, s.warn, s.logLines); }};
  words.Through(Phase::kFlags, 0);
  // The flags, the serials and the journal: nothing the check takes or
  // writes; the verdicts tell what they are for.
  size_t k = 0;
  for (const std::vector<Output>& round : c.rounds) {
    for (const Output& o : round) {
      words.Through(Phase::kRounds, k);
      std::visit([&](const auto& out) { Tell(out, seam, overlay); }, o);
      ++k;
    }
  }
  words.Through(Phase::kRounds, k);
  if (c.releaseLog) seam.board.releaseLog(false, {});
  for (const Letter& l : c.letters) {
    if (!l.amongMarks) seam.board.tellLetter(l.letter, l.inPlace, false, l.words);
  }
  // The marks themselves are told by the verdicts; a letter a settled
  // message owes is told just before its mark.
  const std::vector<RecordMark>& marks = c.marks.records;
  for (size_t m = 0; m < marks.size(); ++m) {
    words.Through(Phase::kMarks, m);
    for (const Letter& l : c.letters) {
      if (l.amongMarks && l.beforeMark == m) seam.board.tellLetter(l.letter, false, true, l.words);
    }
  }
  words.Through(Phase::kMarks, marks.size());
  const std::vector<std::string>& flags = c.close.flagsToRemove;
  for (size_t f = 0; f <= flags.size(); ++f) words.Through(Phase::kClose, f);
  // A record that would end (removed or replaced) is settled for the rest
  // of the check; a group's closing line ends nothing the check wrote.
  if (c.close.how == Close::kRemove || c.close.how == Close::kReplace) seam.board.settled();
  words.Through(Phase::kClosed, c.words.size());
  // A group told is forgotten, its outputs taken as written: the next
  // messages to a node go after them.
  if (c.direction == Commit::kExport && !c.settling) seam.board.forgetGroup();
}

}  // namespace pel
