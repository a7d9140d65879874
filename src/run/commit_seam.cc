#include "run/commit_seam.h"

#include "commit/platform_os.h"
#include "outbound/serial_state.h"
#include "outbound/writers.h"
#include "notices/notices.h"
#include "platform/durable.h"
#include "run/group.h"
#include "run/run_log.h"
#include "run/traps.h"

namespace pel {

Seam BoardSeam(RunState& rs) {
  Seam seam;
  seam.os = PlatformOs();
  Board& b = seam.board;
  BindHold(b, rs.held.writer);
  b.writeSerials = [&rs](uint32_t upTo) {
    WriteSerialState(kSerialStateName, upTo, rs.waiting);
    rs.serials.onDisk = upTo;
  };
  b.keepForAfter = [&rs](bool letter, const Failure& f) { rs.group.after.emplace_back(letter, f); };
  // The group's outputs are on disk or were never planned: the writer
  // forgets them, and the held lines go out in one write.
  b.releaseLog = [&rs](bool recorded, const std::vector<std::string>& notes) {
    ClearGroup(rs.held.writer, rs.told);
    const std::vector<bool> written(rs.group.entries.size(), true);
    if (!recorded) {
      if (rs.held.log.holding) ReleaseHeldLines(rs.held.log, written);
      return;
    }
    for (const std::string& line : notes) WriteLogLine(rs.held.log, line);
    ReleaseHeldLines(rs.held.log, written);
  };
  b.syncLogBeforeMarks = [&rs] { SyncLogBeforeMarks(rs); };
  b.postLetterInPlace = [&rs](const JournalLetter& letter) {
    std::string leftBehind;
    const std::string whyNot = PostLetter(letter.rows, letter.to, rs.settings.messageBasePath, rs.held.letterFile,
                                          rs.held.screen, &leftBehind);
    WriteLogLine(rs.held.log, whyNot.empty() ? LetterSentLine(rs.scan.header) : LetterNotSentLine(letter.to, whyNot));
    if (!leftBehind.empty()) WriteLogLine(rs.held.log, "* Pelidor " + leftBehind);
  };
  b.mark = [&rs](const std::vector<RecordMark>& marks) {
    ForgetReadAhead(rs.held.messageBase);
    MarkRecordsSent(rs.held.messageBase, marks);
  };
  b.syncMarks = [&rs] { SyncFileData(rs.held.messageBase.handle, rs.held.messageBase.path); };
  // The serials' failure is reported as theirs, whatever the group's trap;
  // every other state is the group's.
  const Trap group = rs.trap;
  seam.entering = [&rs, group](Phase phase) { rs.trap = phase == Phase::kSerials ? Trap::kSerialReserve : group; };
  return seam;
}

}  // namespace pel
