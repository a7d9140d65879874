#include "run/import_steps.h"

#include <optional>
#include <utility>
#include <vector>

#include "commit/apply.h"
#include "commit/platform_os.h"
#include "console/screen.h"
#include "console/status.h"
#include "msgbase/posting.h"
#include "inbound/dupe_base.h"
#include "inbound/packet_fate.h"
#include "inbound/plan.h"
#include "commit/journal_export.h"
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

CalendarDay Today() { return ImportDay(ReadClock().date); }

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
      case Phase::kJournal:
      case Phase::kRounds:
      case Phase::kLogRelease:
      case Phase::kLetters:
      case Phase::kMarks:
      case Phase::kClose:
      case Phase::kClosed:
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
  b.replaceJournal = [](const std::string& bytes) { ReplaceStateFile(kJournalName, kJournalTemp, bytes); };
  b.removeJournal = [] { RemoveStateFile(kJournalName, true); };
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

bool StillThePacket(RunState& rs, const std::string& path, const ImportJournal& r) {
  return StillThePacket(RemovePacket{path, r.packet, DirectoryOf(path), r.device, r.inode, r.length, r.digest},
                        ImportSeam(rs));
}

namespace {

// The check's words for a step, on the screen only: the log the check
// keeps holds the line the run would write instead.
void TellOnScreen(RunState& rs, const std::string& words) { ShowImportLine(rs, "Pelidor " + words); }

}  // namespace

Seam ImportCheckSeam(RunState& rs) {
  Seam s;
  s.os = PlatformOs();
  Board& b = s.board;
  // Words told: the check's on the screen (and among its warnings), the
  // run's own in the log the check keeps, word for word.
  b.tell = [&rs](const Sentence& words, bool warn, bool logLines) {
    EachLine(words.would, [&](const std::string& line) {
      TellOnScreen(rs, line);
      if (warn) rs.warnings.push_back("a run " + line);
    });
    if (logLines) {
      EachLine(words.done, [&](const std::string& line) { WriteLogLine(rs.held.log, line); });
    } else if (!words.done.empty()) {
      WriteLogLine(rs.held.log, "* Pelidor " + words.done);
    }
  };
  b.messageFileAsPlanned = [&rs] { return rs.imports.planned; };
  // The dupe base as the check holds it, with the keys told added.
  b.dupes = [&rs] { return rs.imports.dupes; };
  b.holdDupes = [&rs](std::vector<DupeEntry> entries) { rs.imports.dupes = std::move(entries); };
  b.today = [] { return Today(); };
  b.settled = [&rs] { rs.group.unsettled = false; };
  return s;
}

}  // namespace pel
