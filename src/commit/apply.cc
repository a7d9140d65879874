#include "commit/apply.h"

#include <algorithm>
#include <set>
#include <utility>
#include <variant>

#include "platform/os_error.h"
#include "platform/system.h"
#include "text/failure.h"

namespace pel {

namespace {

// The new files of a round, each open under no name until it is named:
// whatever is left open when the round ends (a failure) is abandoned.
struct NewFilesOpen {
  const Seam& seam;
  std::vector<OutputFile> files;
  ~NewFilesOpen() {
    for (OutputFile& f : files) seam.os.abandonOutput(f);
  }
};

// The state the line enters next, for a seam that follows them (a
// settling's follows none).
void Entering(const Seam& seam, Phase phase) {
  if (seam.entering) seam.entering(phase);
}

// Words said as they are passed: "Pelidor …" on the screen and in the log,
// or an import's whole log lines, one by one.
void SayDone(const Seam& seam, const Said& s) {
  if (s.words.done.empty()) return;
  if (!s.logLines) {
    seam.board.say(s.words.done);
    return;
  }
  const std::string& text = s.words.done;
  for (size_t from = 0; from < text.size();) {
    size_t lf = text.find('\n', from);
    if (lf == std::string::npos) lf = text.size();
    seam.board.importLine(text.substr(from, lf - from));
    from = lf + 1;
  }
}

std::string CannotWrite(const Commit& c, const std::string& changed) {
  const size_t n = c.messages;
  return "cannot write the group of " + std::to_string(n) + " message" + (n == 1 ? "" : "s") + ": " + changed;
}

// The outputs of every round, one after the other, as the take-back finds
// them by their index.
std::vector<const Output*> OutputsInOrder(const Commit& c) {
  std::vector<const Output*> all;
  for (const std::vector<Output>& round : c.rounds) {
    for (const Output& o : round) all.push_back(&o);
  }
  return all;
}

// Passing the flags: all taken together before the journal that names them.
// False: the group went back to the planner.
bool EnterFlags(const Commit& c, const Seam& seam, Applied& applied) {
  if (c.flags.empty()) return true;
  Entering(seam, Phase::kFlags);
  FlagsTaken found;
  try {
    found = seam.board.takeFlags(c.flags);
    if (!found.why.empty() && !c.mayHandBack) {
      Raise(found.code,
            CannotWrite(c, found.why) + "; nothing of the group was written, and its messages wait for the next run");
    }
  } catch (...) {
    seam.board.forgetGroup();
    throw;
  }
  if (found.why.empty()) return true;
  // A flag somebody else took (its node's messages now go to the netmail
  // directory) or a packet changed since the plan: nothing of the group is
  // written yet, and its messages are planned again.
  seam.board.handBack(found.why, c.flags.front().nodeKey);
  seam.board.forgetGroup();
  applied.how = Applied::kHandedBack;
  applied.why = found.why;
  applied.written = false;
  return false;
}

// The serials before the journal that names them and the outputs that hold
// them: nothing of the group goes out without them.
void EnterSerials(const Commit& c, const Seam& seam) {
  if (!c.serials) return;
  Entering(seam, Phase::kSerials);
  try {
    seam.board.writeSerials(c.serials->upTo);
  } catch (...) {
    seam.board.forgetGroup();
    throw;
  }
}

// The block in the journal before any output it names: a group's appended
// and synced (the run's account of its open group told), an import's
// replacing the journal whole.
void EnterJournal(const Commit& c, const Seam& seam, Applied& applied) {
  if (!c.record) return;
  Entering(seam, c.record->at);
  switch (c.record->how) {
    case JournalWrite::kReplace:
      seam.board.replaceJournal(c.record->bytes);
      applied.recorded = true;
      return;
    case JournalWrite::kAppendSynced:
      seam.board.recording(c.record->seq);
      try {
        seam.board.appendJournal(c.record->bytes, true);
      } catch (...) {
        seam.board.forgetGroup();
        throw;
      }
      applied.recorded = true;
      seam.board.recorded();
      return;
  }
}

// Takes back what the rounds wrote, the last first, and forgets the
// group; taken back whole, the group is closed. Returns words for what
// could not be taken back.
std::string TakeBackGroup(const Commit& c, const Seam& seam, const Written& written, bool& settled) {
  const std::vector<const Output*> outputs = OutputsInOrder(c);
  std::string problems = seam.board.abandonCurrentOutput();
  std::set<std::string> dirs;
  for (auto step = written.takeBack.rbegin(); step != written.takeBack.rend(); ++step) {
    try {
      std::visit([&](const auto& o) { Undo(o, *step, seam, dirs); }, *outputs.at(step->output));
    } catch (const Failure& f) {
      if (!problems.empty()) problems += "; ";
      problems += "could not take back " + ShownPath(step->path) + ": " + f.what;
    }
  }
  for (const std::string& dir : dirs) seam.os.syncDirectory(dir);
  seam.board.forgetGroup();
  settled = false;
  if (problems.empty() && c.close.how == Close::kAppendDone) {
    try {
      seam.board.appendJournal(c.close.bytes, false);
      seam.board.settled();
      settled = true;
    } catch (const Failure&) {
    }
  }
  return problems;
}

// Every output of the group in rounds: written, synced, named -- once each
// still stands on the disk as it was planned on. False: the group went
// back to the planner.
bool EnterRounds(const Commit& c, const Seam& seam, WordsOnTheWay& words, Written& written, Applied& applied) {
  if (c.writing == Commit::kInTurn) {
    // Each output whole, and the words after it, in turn: what fails stops
    // the line where it is met, with the journal kept as it is.
    size_t k = 0;
    for (const std::vector<Output>& round : c.rounds) {
      for (const Output& o : round) {
        words.Through(Phase::kRounds, k);
        Written one;
        WriteRound(&o, 1, k, seam, one);
        ++k;
      }
    }
    words.Through(Phase::kRounds, k);
    return true;
  }
  size_t first = 0;  // index of the round's first output among all
  for (const std::vector<Output>& round : c.rounds) {
    words.Through(Phase::kRounds, first);
    Entering(seam, Phase::kRounds);
    std::string changed;
    try {
      for (size_t i = 0; i < round.size() && changed.empty(); ++i) {
        changed = std::visit([&](const auto& o) { return StillAsPlanned(o, seam); }, round[i]);
      }
      if (changed.empty()) {
        WriteRound(round, first, seam, written);
      } else if (!c.mayHandBack) {
        Raise(kPathFileAccess, CannotWrite(c, changed));
      }
    } catch (Failure& f) {
      // A zone or point directory that refused the group's new packet:
      // taken back whole, the group is planned again, and that
      // destination's mail goes to the netmail directory.
      const bool refused = !written.refusedDir.empty();
      if (refused && c.mayHandBack) {
        seam.board.handBack("a zone or point directory refusing a new packet (" + f.what + ")", std::string());
      }
      // Nothing of the group is marked: what it wrote is taken back.
      bool settled = false;
      const std::string undo = TakeBackGroup(c, seam, written, settled);
      if (!undo.empty()) f.what += "; " + undo;
      if (!refused || !c.mayHandBack || !undo.empty() || !settled) throw;
      applied.how = Applied::kHandedBack;
      applied.why = f.what;
      applied.written = true;
      return false;
    }
    if (!changed.empty()) {
      // What the group was planned on no longer holds: taken back whole,
      // its messages are planned again.
      seam.board.handBack(changed, std::string());
      const std::string stop = CannotWrite(c, changed);
      bool settled = false;
      const std::string undo = TakeBackGroup(c, seam, written, settled);
      if (!undo.empty()) Raise(kPathFileAccess, stop + "; " + undo);
      if (!settled) Raise(kPathFileAccess, stop);
      applied.how = Applied::kHandedBack;
      applied.why = changed;
      applied.written = true;
      return false;
    }
    first += round.size();
  }
  words.Through(Phase::kRounds, first);
  return true;
}

// The group's held log lines, in one write after its outputs (with what
// the outputs noted) and before its marks.
void EnterLogRelease(const Commit& c, const Seam& seam, const Written& written, const Applied& applied) {
  if (!c.releaseLog) return;
  Entering(seam, Phase::kLogRelease);
  if (!applied.recorded) {
    seam.board.releaseLog(false, written.notes);
    return;
  }
  try {
    seam.board.releaseLog(true, written.notes);
  } catch (const Failure& f) {
    seam.board.keepForAfter(false, f);
  }
}

// Runs `step`; a failure once the block is in the journal forgets the
// group (the journal stays for the next run to settle). Marks alone (no
// record) are tried again with the next group.
template <typename Step>
void AfterTheJournal(const Seam& seam, const Applied& applied, Step&& step) {
  try {
    step();
  } catch (...) {
    if (applied.recorded) seam.board.forgetGroup();
    throw;
  }
}

// The group's letters (a settling's go among its marks).
void EnterLetters(const Commit& c, const Seam& seam, Applied& applied) {
  const bool any = std::any_of(c.letters.begin(), c.letters.end(), [](const Letter& l) { return !l.amongMarks; });
  if (!any) return;
  Entering(seam, Phase::kLetters);
  for (const Letter& l : c.letters) {
    if (l.amongMarks) continue;
    if (l.inPlace) {
      // The message's only output: a letter file that cannot be made
      // stops the step, and the message stays for the next run.
      seam.board.postLetterInPlace(l.letter);
    } else {
      // From here on the group is on disk and its letters go out: whatever
      // fails next leaves the journal for the next run to settle, and
      // nothing of the group is done a second time in this run.
      try {
        seam.board.postOwedLetter(l.letter);
      } catch (const Failure& f) {
        // Not posted, and said so; the message goes out all the same.
        seam.board.keepForAfter(true, f);
        continue;
      } catch (...) {
        seam.board.forgetGroup();
        throw;
      }
    }
    if (l.notePosted.empty()) continue;
    // The lines written so far are on the disk before a letter is noted
    // as posted.
    AfterTheJournal(seam, applied, [&] {
      seam.board.syncLogBeforeMarks();
      seam.board.appendJournal(l.notePosted, true);
    });
  }
}

// The marks, each run of them with nothing said or posted between them
// in one go, the lines written so far on the disk before each run (the
// headers read afresh: what the board wrote meanwhile counts); a letter a
// settled message owes goes just before its mark, its words first; then
// the message file synced.
void EnterMarks(const Commit& c, const Seam& seam, WordsOnTheWay& words, const Applied& applied) {
  const std::vector<RecordMark>& marks = c.marks.records;
  if (marks.empty() && !c.marks.sync) return;
  Entering(seam, Phase::kMarks);
  std::vector<const Letter*> owed;
  for (const Letter& l : c.letters) {
    if (l.amongMarks) owed.push_back(&l);
  }
  size_t letter = 0;
  const auto lettersAt = [&](size_t m) { return letter < owed.size() && owed[letter]->beforeMark == m; };
  AfterTheJournal(seam, applied, [&] {
    for (size_t m = 0; m < marks.size();) {
      words.Through(Phase::kMarks, m);
      for (; lettersAt(m); ++letter) {
        if (!owed[letter]->words.done.empty()) seam.board.say(owed[letter]->words.done);
        seam.board.postOwedLetter(owed[letter]->letter);
      }
      size_t end = m + 1;
      while (end < marks.size() && !words.WaitAt(Phase::kMarks, end) && !lettersAt(end)) ++end;
      seam.board.syncLogBeforeMarks();
      if (m == 0 && end == marks.size()) {
        seam.board.mark(marks);
      } else {
        seam.board.mark(std::vector<RecordMark>(marks.begin() + static_cast<long>(m),
                                                marks.begin() + static_cast<long>(end)));
      }
      m = end;
    }
    words.Through(Phase::kMarks, marks.size());
    if (c.marks.sync) seam.board.syncMarks();
  });
}

// The end: the stopped run's busy flags removed (a settling's), then the
// record closed -- a group's closing line (not synced: lost in a crash, it
// leaves a group whose outputs are whole and whose messages are marked,
// which the next run settles by finding just that), or the journal removed
// or replaced.
void EnterClose(const Commit& c, const Seam& seam, WordsOnTheWay& words, Applied& applied) {
  if (c.close.how == Close::kNone) return;
  // Outputs in turn each enter their own file's phase, and the journal's
  // end stays in the last one's: a failure there is the same step's.
  if (c.writing == Commit::kTogether) Entering(seam, Phase::kClose);
  const std::vector<std::string>& flags = c.close.flagsToRemove;
  for (size_t f = 0; f < flags.size(); ++f) {
    words.Through(Phase::kClose, f);
    seam.os.removeOwnStaleFlag(flags[f]);
  }
  words.Through(Phase::kClose, flags.size());
  switch (c.close.how) {
    case Close::kAppendDone:
      AfterTheJournal(seam, applied, [&] { seam.board.appendJournal(c.close.bytes, false); });
      break;
    case Close::kRemove:
      seam.board.removeJournal();
      break;
    case Close::kReplace:
      seam.board.replaceSettledJournal(c.close.seq, c.close.bytes);
      break;
    case Close::kNone:
      break;
  }
  seam.board.settled();
  applied.closed = true;
  for (const Letter& l : c.letters) applied.markedEarly = applied.markedEarly || l.inPlace;
}

}  // namespace

void WriteRound(const Output* round, size_t n, size_t first, const Seam& seam, Written& written) {
  // Writes in place first (their write-back started, so that their syncs
  // overlap the new files'), each output's take-back known before it.
  for (size_t i = 0; i < n; ++i) {
    written.at = first + i;
    std::visit([&](const auto& o) { Write(o, seam, written); }, round[i]);
  }
  // New files, as many at once as the open-file limit allows: each written
  // under no name, write-back started for all, each synced, then named.
  std::vector<NewFile>& made = written.newFiles;
  const size_t atOnce = made.empty() ? 1 : std::max<size_t>(seam.board.newFilesAtOnce(), 1);
  for (size_t from = 0; from < made.size(); from += atOnce) {
    const size_t to = std::min(made.size(), from + atOnce);
    NewFilesOpen open{seam, std::vector<OutputFile>(to - from)};
    for (size_t i = from; i < to; ++i) {
      OutputFile& out = open.files[i - from];
      made[i].begin(made[i], out, seam, written);
      seam.os.writeOutput(out, made[i].bytes);
      seam.os.startWritingBack(out.handle);
    }
    for (size_t i = from; i < to; ++i) seam.os.syncFileData(open.files[i - from].handle, made[i].path);
    for (size_t i = from; i < to; ++i) made[i].link(made[i], open.files[i - from], seam, written);
  }
  for (const ToSync& s : written.toSync) seam.os.syncFileData(s.file, s.path);
  for (const std::string& dir : written.dirs) {
    if (int err = seam.os.syncDirectory(dir)) RaiseOsError(err, "sync the directory", dir);
  }
}

void WriteRound(const std::vector<Output>& round, size_t first, const Seam& seam, Written& written) {
  WriteRound(round.data(), round.size(), first, seam, written);
}

void WordsOnTheWay::Through(Phase at, size_t index) {
  const auto notAfter = [&](const Said& s) { return s.at < at || (s.at == at && s.index <= index); };
  while (next < commit.words.size() && notAfter(commit.words[next])) say(commit.words[next++]);
}

bool WordsOnTheWay::WaitAt(Phase at, size_t index) const {
  return next < commit.words.size() && commit.words[next].at == at && commit.words[next].index == index;
}

Said ImportWords(const Commit& c, Sentence words, bool logLines, bool warn) {
  Said s;
  if (c.close.how != Close::kNone) {
    s.at = Phase::kClosed;
  } else if (c.record || !c.rounds.empty()) {
    s.at = Phase::kRounds;
    for (const std::vector<Output>& round : c.rounds) s.index += round.size();
  } else {
    s.at = Phase::kFlags;
  }
  s.words = std::move(words);
  s.warn = warn;
  s.logLines = logLines;
  return s;
}

bool SaidAt(const Said& said, Phase at, size_t output) {
  return said.at == at && (at != Phase::kRounds || said.index == output);
}

Applied Apply(const Commit& c, const Seam& seam) {
  Applied applied;
  WordsOnTheWay words{c, [&seam](const Said& s) { SayDone(seam, s); }};
  words.Through(Phase::kFlags, 0);
  if (!EnterFlags(c, seam, applied)) return applied;
  EnterSerials(c, seam);
  EnterJournal(c, seam, applied);
  Written written;
  if (!EnterRounds(c, seam, words, written, applied)) return applied;
  EnterLogRelease(c, seam, written, applied);
  EnterLetters(c, seam, applied);
  EnterMarks(c, seam, words, applied);
  EnterClose(c, seam, words, applied);
  words.Through(Phase::kClosed, c.words.size());
  return applied;
}

}  // namespace pel
