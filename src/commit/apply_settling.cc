// The settling's line through the commit's states (commit/apply.h).
#include <variant>

#include "commit/apply.h"
#include "text/failure.h"

namespace pel {

namespace {

// The settling's words, said in their order as the walk passes the place
// each is anchored to.
struct Sayer {
  const Commit& commit;
  const SettlingSteps& steps;
  size_t next = 0;

  static bool NotAfter(const Said& s, Phase at, size_t index) {
    return s.at < at || (s.at == at && s.index <= index);
  }
  // Says every word up to the step `index` of `at`.
  void Through(Phase at, size_t index) {
    while (next < commit.words.size() && NotAfter(commit.words[next], at, index)) steps.say(commit.words[next++]);
  }
  // Whether words wait at exactly that step.
  bool WaitAt(Phase at, size_t index) const {
    return next < commit.words.size() && commit.words[next].at == at && commit.words[next].index == index;
  }
};

}  // namespace

void WalkSettling(const Commit& commit, const SettlingSteps& steps) {
  Sayer say{commit, steps};
  // The outputs, each done and then said.
  size_t k = 0;
  for (const std::vector<Output>& round : commit.rounds) {
    for (const Output& out : round) {
      say.Through(Phase::kRounds, k);
      steps.write(out);
      ++k;
    }
  }
  say.Through(Phase::kRounds, k);
  // The marks: those with nothing said or posted between them in one go;
  // a letter a message owes goes just before its mark.
  const std::vector<RecordMark>& marks = commit.marks.records;
  size_t letter = 0;
  auto lettersAt = [&](size_t m) {
    return letter < commit.letters.size() && commit.letters[letter].amongMarks &&
           commit.letters[letter].beforeMark == m;
  };
  for (size_t m = 0; m < marks.size();) {
    say.Through(Phase::kMarks, m);
    for (; lettersAt(m); ++letter) steps.post(commit.letters[letter]);
    size_t end = m + 1;
    while (end < marks.size() && !say.WaitAt(Phase::kMarks, end) && !lettersAt(end)) ++end;
    steps.mark(std::vector<RecordMark>(marks.begin() + static_cast<long>(m), marks.begin() + static_cast<long>(end)));
    m = end;
  }
  say.Through(Phase::kMarks, marks.size());
  if (commit.marks.sync) steps.syncMarks();
  // The stopped run's busy flags, then the record's end.
  const std::vector<std::string>& flags = commit.close.flagsToRemove;
  for (size_t f = 0; f < flags.size(); ++f) {
    say.Through(Phase::kClose, f);
    steps.removeFlag(flags[f]);
  }
  say.Through(Phase::kClose, flags.size());
  steps.close(commit.close);
}

Applied ApplySettling(const Commit& commit, const Seam& seam) {
  SettlingSteps steps;
  steps.say = [&](const Said& said) {
    if (!said.words.done.empty()) seam.board.say(said.words.done);
  };
  steps.write = [&](const Output& output) {
    // Each written whole before the next: a cut back holds its packet's
    // flag only while it cuts, a carried serial goes to the run.
    Written written;
    std::visit([&](const auto& out) { Write(out, seam, written); }, output);
  };
  steps.post = [&](const Letter& letter) {
    if (!letter.words.done.empty()) seam.board.say(letter.words.done);
    seam.board.postOwedLetter(letter.letter);
  };
  steps.mark = [&](const std::vector<RecordMark>& marks) {
    // The words before them on the disk first; the headers read afresh.
    seam.board.syncLogBeforeMarks();
    seam.board.mark(marks);
  };
  steps.syncMarks = [&] { seam.board.syncMarks(); };
  steps.removeFlag = [&](const std::string& flag) { seam.os.removeOwnStaleFlag(flag); };
  steps.close = [&](const Close& close) {
    switch (close.how) {
      case Close::kRemove:
        seam.board.removeRecord();
        break;
      case Close::kReplace:
        seam.board.recording(close.seq);
        seam.board.replaceRecord(close.bytes);
        break;
      case Close::kNone:
      case Close::kAppendDone:
        Raise(kInternalError, "internal error: a settling that does not end its record");
    }
    seam.board.settled();
  };
  WalkSettling(commit, steps);
  return Applied{};
}

}  // namespace pel
