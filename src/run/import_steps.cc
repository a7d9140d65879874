#include "run/import_steps.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "commit/apply_import.h"
#include "commit/platform_os.h"
#include "console/screen.h"
#include "console/status.h"
#include "msgbase/posting.h"
#include "netmail/dupe_base.h"
#include "netmail/inbound_plan.h"
#include "netmail/journal.h"
#include "platform/clock.h"
#include "platform/durable.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "run/run_log.h"
#include "run/traps.h"
#include "text/failure.h"

namespace pel {

namespace {

// Calls `each` for every line of `text`, lines parted by line feeds;
// nothing for an empty text.
template <typename Each>
void EachLine(const std::string& text, Each&& each) {
  for (size_t at = 0; at < text.size();) {
    size_t lf = text.find('\n', at);
    if (lf == std::string::npos) lf = text.size();
    each(text.substr(at, lf - at));
    at = lf + 1;
  }
}

CalendarDay Today() {
  const std::optional<CalendarDay> today = ClockDay(ReadClock().date);
  return today ? *today : CalendarDay{1980, 1, 1};
}

std::vector<std::string> NamesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const DirEntry& d : ListDirectory(dir)) names.push_back(d.name);
  return names;
}

DirNames DirNamesIn(const std::string& dir) { return DirNamesOf(NamesIn(dir)); }

}  // namespace

void ShowImportLine(RunState& rs, const std::string& text) {
  Screen& s = rs.held.screen;
  if (s.row > kScreenRows - 3) {
    const char* status = TrapRowOf(rs.trap).status;
    ShowStatus(s, status != nullptr ? status : kStatusInbound);
  }
  WriteLine(s, text);
  PresentScreen(s);
}

namespace {

// A log line of the import, and the same words on the screen, without
// the mark that opens the line in the log ("* " or two blanks).
void LogDone(RunState& rs, const std::string& line) {
  const size_t mark = line.rfind("* ", 0) == 0 || line.rfind("  ", 0) == 0 ? 2 : 0;
  ShowImportLine(rs, line.substr(mark));
  WriteLogLine(rs.held.log, line);
}

// What the import did, on the screen and in the log.
void SayDone(RunState& rs, const std::string& words) { LogDone(rs, "* Pelidor " + words); }

}  // namespace

Seam ImportSeam(RunState& rs) {
  Seam s;
  s.entering = [&rs](Phase p) {
    switch (p) {
      case Phase::kInboundPacket: Enter(rs, Trap::kInboundPacket); return;
      case Phase::kPosting: Enter(rs, Trap::kPosting); return;
      case Phase::kDupeBase: Enter(rs, Trap::kDupeBase); return;
      case Phase::kFlags:
      case Phase::kSerials:
      case Phase::kRecord:
      case Phase::kRounds:
      case Phase::kLogRelease:
      case Phase::kLetters:
      case Phase::kMarks:
      case Phase::kClose:
        // The export's states: an import's commit passes none of them.
        return;
    }
  };
  s.os = PlatformOs();
  Board& b = s.board;
  b.say = [&rs](const std::string& words) { SayDone(rs, words); };
  b.importLine = [&rs](const std::string& line) { LogDone(rs, line); };
  b.syncLog = [&rs] { SyncRunLog(rs.held.log); };
  b.writePosting = [&rs](const PostingPlan& plan, bool* begun) { WritePosting(rs.held.messageBase, plan, begun); };
  b.putPostingBack = [&rs](const PostingPlan& plan, std::string_view replaced, bool begun) {
    return PutPostingBack(rs.held.messageBase, plan, replaced, begun);
  };
  b.replaceRecord = [](const std::string& bytes) { ReplaceStateFile(kJournalName, kJournalTemp, bytes); };
  b.removeRecord = [] { RemoveStateFile(kJournalName, true); };
  b.settled = [&rs] { rs.group.unsettled = false; };
  b.dupes = [&rs] { return rs.imports.dupesRead ? rs.imports.dupes : ReadDupeBaseFile(); };
  b.writeDupes = [](const std::vector<DupeEntry>& entries, const CalendarDay& day) {
    WriteDupeBaseFile(entries, day);
  };
  b.holdDupes = [&rs](std::vector<DupeEntry> entries) {
    if (rs.imports.dupesRead) rs.imports.dupes = std::move(entries);
  };
  b.today = [] { return Today(); };
  return s;
}

bool StillThePacket(RunState& rs, const std::string& path, const ImportRecord& r) {
  return StillThePacket(RemovePacket{path, r.packet, DirectoryOf(path), r.device, r.inode, r.length, r.digest},
                        ImportSeam(rs));
}

namespace {

// The check's words for a step, on the screen only: the log the check
// keeps holds the line the run would write instead.
void TellOnScreen(RunState& rs, const std::string& words) { ShowImportLine(rs, "Pelidor " + words); }

// Words told: the check's on the screen (and among its warnings), the
// run's own in the log the check keeps, word for word.
void TellWords(RunState& rs, const Said& s) {
  EachLine(s.words.would, [&](const std::string& line) {
    TellOnScreen(rs, line);
    if (s.warn) rs.warnings.push_back("a run " + line);
  });
  if (s.logLines) {
    EachLine(s.words.done, [&](const std::string& line) { WriteLogLine(rs.held.log, line); });
  } else if (!s.words.done.empty()) {
    WriteLogLine(rs.held.log, "* Pelidor " + s.words.done);
  }
}

void TellWordsAt(RunState& rs, const Commit& c, Phase at, size_t round = 0) {
  for (const Said& s : c.words) {
    if (SaidAt(s, at, round)) TellWords(rs, s);
  }
}

// Each output told, and taken as done for what is planned after it.
struct TellOutput {
  RunState& rs;

  void operator()(const SetAside& out) const {
    ImportHeld& held = rs.imports;
    // A packet too large to be copied is renamed in INBOUND instead, as
    // the run would: when BADDIR lies on another file system.
    const FileIdentity packet = IdentityOfPath(out.path);
    const FileIdentity bad = IdentityOfDirectory(out.into);
    if (packet.present && bad.present && packet.device != bad.device && packet.size > kLargestInboundPacket) {
      const Sentence left =
          LeftTooLargeWords(out, SetAsideName(out.source, "big", DirNamesIn(DirectoryOf(out.path))));
      TellOnScreen(rs, left.would);
      WriteLogLine(rs.held.log, "* Pelidor " + left.done);
      return;
    }
    held.toldNames.insert(out.name);
    const Sentence words = Words(out);
    TellOnScreen(rs, words.would);
    WriteLogLine(rs.held.log, "* Pelidor " + words.done);
  }
  void operator()(const FinishAside& out) const {
    const Sentence words = Words(out);
    TellOnScreen(rs, words.would);
    WriteLogLine(rs.held.log, "* Pelidor " + words.done);
  }
  void operator()(const Posting& out) const {
    // The packets after go on from the file as this posting leaves it.
    ImportHeld& held = rs.imports;
    const PostingPlan& p = out.plan;
    FileAsRead read = held.planned;
    read.checkpoint = p.newCheckpoint;
    long record = p.firstRecord;
    for (size_t i = 0; i < p.numbers.size(); ++i) {
      const size_t at = static_cast<size_t>(record - p.firstRecord) * kRecordSize;
      const std::string blocks = p.records.substr(at + 116, 4);
      read.headers.push_back(HeaderSeen{record, p.numbers[i], true});
      record += std::max(1L, std::atol(blocks.c_str()));
    }
    read.length = std::max<long long>(read.length, static_cast<long long>(p.nextRecord - 1) * kRecordSize);
    held.toldFile = std::move(read);
    held.told = true;
  }
  void operator()(const TakeBackPosting&) const {}
  void operator()(const ReplaceDupeBase& out) const { AddKeys(out, rs.imports.dupes, Today()); }
  void operator()(const KeepMail& out) const { rs.imports.toldNames.insert(out.name); }
  void operator()(const RemovePacket& out) const { rs.imports.toldGone.insert(out.path); }
  void operator()(const MarkReceived& out) const {
    rs.imports.toldGone.insert(out.path);
    EachLine(Words(out).would, [&](const std::string& line) { TellOnScreen(rs, line); });
  }
  // The export's outputs: never in an import's commit.
  void operator()(const PacketAppend&) const { NotTheImports(); }
  void operator()(const PacketMake&) const { NotTheImports(); }
  void operator()(const StoredPublish&) const { NotTheImports(); }
  void operator()(const CutBack&) const { NotTheImports(); }
  void operator()(const Carry&) const { NotTheImports(); }
  [[noreturn]] static void NotTheImports() { Raise(kInternalError, "internal error: not an output of the import"); }
};

}  // namespace

void TellImport(RunState& rs, const Commit& c) {
  TellWordsAt(rs, c, Phase::kFlags);
  for (size_t i = 0; i < c.rounds.size(); ++i) {
    TellWordsAt(rs, c, Phase::kRounds, i);
    for (const Output& o : c.rounds[i]) std::visit(TellOutput{rs}, o);
  }
  TellWordsAt(rs, c, Phase::kRounds, c.rounds.size());
  if (c.close.how == Close::kRemove) rs.group.unsettled = false;
  TellWordsAt(rs, c, Phase::kClose);
}

}  // namespace pel
