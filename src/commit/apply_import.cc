/*
 * Carries out an import's commit in one line, raising at the first failure. Words anchored before
 * the record are said first, then the record is replaced whole. Each round's outputs are then
 * written in turn, with the words anchored before that round said first. The words after the last
 * round follow, then the record is removed if the close asks, then the words after the close.
 * ImportWords anchors words wherever the commit has been built up to, and SaidAt matches them to
 * the point the walk reaches.
 */
#include "commit/apply_import.h"

#include <utility>
#include <variant>

#include "text/failure.h"

namespace pel {

namespace {

// Says only the words anchored at exactly this point, skipping empty text. Log lines are split on
// line feeds, each line going to importLine. "a\n" gives one line, with none after the final feed,
// while "a\n\nb" passes an empty middle line.
void SayAt(const Commit& c, const Seam& seam, Phase at, size_t round = 0) {
  for (const Said& s : c.words) {
    if (!SaidAt(s, at, round) || s.words.done.empty()) continue;
    if (!s.logLines) {
      seam.board.say(s.words.done);
      continue;
    }
    const std::string& text = s.words.done;
    for (size_t from = 0; from < text.size();) {
      size_t lf = text.find('\n', from);
      if (lf == std::string::npos) lf = text.size();
      seam.board.importLine(text.substr(from, lf - from));
      from = lf + 1;
    }
  }
}

// An import's output written; the export's never come in an import's commit.
struct WriteImportOutput {
  const Seam& seam;
  Written& written;
  void operator()(const SetAside& o) const { Write(o, seam, written); }
  void operator()(const FinishAside& o) const { Write(o, seam, written); }
  void operator()(const Posting& o) const { Write(o, seam, written); }
  void operator()(const TakeBackPosting& o) const { Write(o, seam, written); }
  void operator()(const ReplaceDupeBase& o) const { Write(o, seam, written); }
  void operator()(const KeepMail& o) const { Write(o, seam, written); }
  void operator()(const RemovePacket& o) const { Write(o, seam, written); }
  void operator()(const MarkReceived& o) const { Write(o, seam, written); }
  // An export's kind reaching an import raises an internal error instead of being written.
  void operator()(const PacketAppend&) const { NotTheImports(); }
  void operator()(const PacketMake&) const { NotTheImports(); }
  void operator()(const StoredPublish&) const { NotTheImports(); }
  void operator()(const CutBack&) const { NotTheImports(); }
  void operator()(const Carry&) const { NotTheImports(); }
  [[noreturn]] static void NotTheImports() { Raise(kInternalError, "internal error: not an output of the import"); }
};

}  // namespace

Said ImportWords(const Commit& c, Sentence words, bool logLines, bool warn) {
  Said s;
  // The close wins over the rounds. With two rounds built, index 2 puts the words before a third
  // round, or after the last.
  if (c.close.how != Close::kNone) {
    s.at = Phase::kClose;
  } else if (c.record || !c.rounds.empty()) {
    s.at = Phase::kRounds;
    s.index = c.rounds.size();
  } else {
    s.at = Phase::kFlags;
  }
  s.words = std::move(words);
  s.warn = warn;
  s.logLines = logLines;
  return s;
}

bool SaidAt(const Said& said, Phase at, size_t round) {
  // The index is compared only among the rounds.
  return said.at == at && (at != Phase::kRounds || said.index == round);
}

Applied ApplyImport(const Commit& c, const Seam& seam) {
  Applied applied;
  SayAt(c, seam, Phase::kFlags);
  if (c.record) {
    // Nothing is written before its record is on disk.
    seam.entering(Phase::kInboundPacket);
    seam.board.replaceRecord(c.record->bytes);
    applied.recorded = true;
  }
  Written written;
  for (size_t i = 0; i < c.rounds.size(); ++i) {
    SayAt(c, seam, Phase::kRounds, i);
    for (const Output& o : c.rounds[i]) std::visit(WriteImportOutput{seam, written}, o);
  }
  SayAt(c, seam, Phase::kRounds, c.rounds.size());
  // Only kRemove ends the record here; any other close leaves it for the next run.
  if (c.close.how == Close::kRemove) {
    seam.board.removeRecord();
    seam.board.settled();
    applied.closed = true;
  }
  SayAt(c, seam, Phase::kClose);
  return applied;
}

}  // namespace pel
