#include "run/group.h"

#include <algorithm>
#include <map>

#include "commit/apply.h"
#include "commit/journal.h"
#include "commit/recover.h"
#include "commit/seam.h"
#include "msgbase/scan.h"
#include "outbound/assembly.h"
#include "outbound/serial_state.h"
#include "commit/settling.h"
#include "outbound/writer_outputs.h"
#include "notices/notices.h"
#include "platform/dir_listing.h"
#include "platform/durable.h"
#include "platform/files.h"
#include "platform/flags.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "run/commit_seam.h"
#include "run/import_steps.h"
#include "text/failure.h"
#include "text/rules.h"

namespace pel {

namespace {

void AppendRecord(RunState& rs, const std::string& bytes, bool sync) {
  OpenGroup& g = rs.group;
  bool opened = false;
  std::string start;
  if (!HandleOpen(g.journal)) {
    g.journal = OpenStateFileForAppend(kJournalName);
    opened = true;
    // A new record says its format first, in the same write as its first
    // block: cut short, the two are torn together.
    if (IdentityOfOpenFile(g.journal, kJournalName).size == 0) start = EncodeJournalStart();
  }
  if (!sync) {
    AppendToFile(g.journal, start + bytes, kJournalName);
    return;
  }
  AppendDurably(g.journal, start + bytes, kJournalName);
  // The record's name, too, must outlast a crash.
  if (opened) {
    if (int err = SyncDirectory("")) RaiseOsError(err, "sync the directory of", kJournalName);
    // A log the run made beside it has its name on the disk too.
    NoteDirectorySynced(rs.held.log, DirectoryOf(kJournalName));
  }
}

void PostOwedLetter(RunState& rs, const JournalLetter& letter) {
  std::string leftBehind;
  std::string whyNot = PostLetter(letter.rows, letter.to, rs.settings.messageBasePath, rs.held.letterFile,
                                  rs.held.screen, &leftBehind);
  if (!whyNot.empty()) WriteLogLine(rs.held.log, LetterNotSentLine(letter.to, whyNot));
  if (!leftBehind.empty()) WriteLogLine(rs.held.log, "* Pelidor " + leftBehind);
}

void ForgetOpenGroup(RunState& rs) {
  if (rs.held.log.holding) ReleaseHeldLines(rs.held.log, std::vector<bool>());
  ClearGroup(rs.held.writer, rs.told);
  rs.group.entries.clear();
  rs.group.letters.clear();
  rs.group.marks.clear();
}

// A group whose output found the disk changed since it was planned, handed
// back to the planner: what the run goes back to.
struct HandBack {
  bool may = false;          // the run can plan them again, and has not yet for this group
  int16_t from = 0;          // the first message of the group to plan again
  size_t messages = 0;       // messages written out in the group
  size_t refusedOwing = 0;   // refused ones that owe a letter: met again too
  std::vector<GroupMark> marks;  // refused ones owing nothing: marked now
  std::string why;
  std::vector<std::string> nodes;  // the group's nodes: each judged anew
  bool written = true;  // some of its output was written (and taken back)
};

HandBack HandBackOf(const RunState& rs, const std::string& node, const std::string& why) {
  const OpenGroup& g = rs.group;
  HandBack h;
  h.why = why;
  h.nodes = rs.held.writer.stagedNodes;
  if (!node.empty() && std::find(h.nodes.begin(), h.nodes.end(), node) == h.nodes.end()) {
    h.nodes.push_back(node);
  }
  h.messages = g.entries.size();
  h.may = g.mayHandBack && !g.handedBack && !g.entries.empty();
  if (!h.may) return h;
  h.from = g.entries.front().record;
  for (const JournalEntry& e : g.entries) h.from = std::min(h.from, e.record);
  for (const GroupMark& m : g.marks) {
    bool exported = false, owes = false;
    for (const JournalEntry& e : g.entries) exported = exported || e.record == m.record;
    for (const JournalLetter& l : g.letters) owes = owes || l.record == m.record;
    if (exported) continue;
    if (owes) {
      // Met again, with the letter it owes.
      ++h.refusedOwing;
    } else {
      h.marks.push_back(m);
    }
  }
  return h;
}

// The group's messages planned again from its first one: their node is
// judged anew (the message may go to NETMAIL instead), and a group that
// meets a changed disk once more stops the run. What was refused in it
// stands and is marked now.
void PlanAgain(RunState& rs, const HandBack& h) {
  OpenGroup& g = rs.group;
  g.handedBack = true;
  g.replan = true;
  // What the group wrote to its packets was taken back: each of its nodes
  // is taken and its packet found again, as for a node not met before.
  for (const std::string& node : h.nodes) {
    const std::string letGo = ForgetNode(rs.held.writer, node);
    if (!letGo.empty()) WriteLogLine(rs.held.log, "* Pelidor " + letGo);
  }
  std::string which = h.messages == 1 ? " message of its group was taken back and is"
                                      : " messages of its group were taken back and are";
  if (!h.written) which = h.messages == 1 ? " message of its group is" : " messages of its group are";
  WriteLogLine(rs.held.log,
               "* Pelidor found " + h.why + "; the " + std::to_string(h.messages) + which + " planned again");
  if (!h.marks.empty()) {
    // Their lines on the disk first, as a group's are; read afresh, as a
    // group's marks are.
    SyncLogBeforeMarks(rs);
    ForgetReadAhead(rs.held.messageBase);
    MarkRecordsSent(rs.held.messageBase, h.marks);
    SyncFileData(rs.held.messageBase.handle, rs.held.messageBase.path);
  }
  rs.exportCount -= static_cast<long>(h.messages);
  rs.notExportedCount -= static_cast<long>(h.refusedOwing);
  rs.scan.currentRecord = h.from;
  rs.scan.searchFloor = h.from;
  ForgetReadAhead(rs.held.messageBase);
}

}  // namespace

void StageExport(RunState& rs, StagedPlace&& place) {
  // A group begins afresh with its first entry, however the last one ended.
  if (rs.group.entries.empty()) rs.group.stagedLength = 0;
  // Room for a whole group at once: the entries are never moved as the
  // group grows (only the part used is ever touched).
  if (rs.group.entries.capacity() == 0) rs.group.entries.reserve(rs.groupLimits.messages);
  // Filled where it stays, the place's path moved in: no copy of it.
  JournalEntry& e = rs.group.entries.emplace_back();
  e.record = rs.scan.foundHeaderRecord;
  e.number = rs.scan.header.MsgNumber;
  e.serial = rs.msg.serial;
  e.output = place.packet ? JournalEntry::kPacket : JournalEntry::kStored;
  e.path = std::move(place.path);
  e.existed = place.existed;
  e.device = place.device;
  e.inode = place.inode;
  e.offset = place.offset;
  e.floor = place.number;
  e.length = place.length;
  e.digest = place.digest;
  e.before = place.before;
  rs.group.stagedLength += e.length;
  if (!rs.held.log.holding) ReserveHeldLines(rs.held.log, rs.groupLimits.messages);
  rs.held.log.holding = true;
}

namespace {

// The export line `append` makes, tagged as the line of the message just
// staged.
template <typename Append>
void WriteExportLineMade(RunState& rs, Append&& append) {
  rs.held.log.tag = rs.group.entries.empty() ? -1 : static_cast<int>(rs.group.entries.size() - 1);
  try {
    WriteLogLineMade(rs.held.log, append);
  } catch (...) {
    rs.held.log.tag = -1;
    throw;
  }
  rs.held.log.tag = -1;
}

}  // namespace

void WriteStoredExportLine(RunState& rs, const std::string& fileName) {
  WriteExportLineMade(rs, [&](std::string& out) {
    AppendStoredExportLine(out, rs.msg, rs.scan.header.ToName, fileName);
  });
}

void WritePacketExportLine(RunState& rs) {
  WriteExportLineMade(rs, [&](std::string& out) { AppendPacketExportLine(out, rs.msg, rs.scan.header.ToName); });
}

void SyncLogBeforeMarks(RunState& rs) {
  try {
    SyncRunLog(rs.held.log);
  } catch (const Failure& f) {
    rs.held.log.unsynced = false;
    rs.group.after.emplace_back(false, f);
  }
}

void StageMark(RunState& rs) {
  if (rs.group.marks.capacity() == 0) rs.group.marks.reserve(rs.groupLimits.messages);
  rs.group.marks.push_back(GroupMark{rs.scan.foundHeaderRecord, rs.scan.header.MsgNumber});
}

Commit PlanGroupCommit(RunState& rs) {
  OpenGroup& g = rs.group;
  WriterHold& hold = rs.held.writer;
  // Each group reads what the board wrote meanwhile afresh.
  ForgetReadAhead(rs.held.messageBase);
  Commit c;
  c.messages = g.entries.size();
  c.mayHandBack = g.mayHandBack && !g.handedBack && !g.entries.empty();
  c.releaseLog = true;
  c.marks.records = g.marks;
  if (!GroupHasOutput(hold) && g.letters.empty()) return c;  // the marks alone, with no record
  // The busy flags of the nodes met first in this group, in their own
  // round before the record that names them.
  c.flags = PlanFlagRound(hold);
  // Then the serials the group gives, in one write: before the record
  // that names them and the outputs that hold them.
  if (ReservationOwed(rs.serials)) c.serials = Reservation{rs.serials.reservedUpTo};
  JournalGroup block;
  block.seq = g.seq + 1;
  block.letters = g.letters;
  for (const auto& cr : g.carried) block.carried.push_back(cr.second);
  block.flags = hold.newFlags;
  // The group's entries are lent to the block while it is encoded.
  block.entries.swap(g.entries);
  std::string encoded;
  try {
    encoded = EncodeGroup(block);
  } catch (...) {
    block.entries.swap(g.entries);
    throw;
  }
  block.entries.swap(g.entries);
  c.record = JournalWrite{JournalWrite::kAppendSynced, block.seq, std::move(encoded)};
  std::vector<Output> outputs = PlanGroupOutputs(hold);
  if (!outputs.empty()) c.rounds.push_back(std::move(outputs));
  c.letters.reserve(g.letters.size());
  for (const JournalLetter& letter : g.letters) {
    Letter l;
    l.letter = letter;
    l.notePosted = EncodePosted(block.seq, letter.record);
    c.letters.push_back(std::move(l));
  }
  c.marks.sync = true;
  c.close = Close{Close::kAppendDone, block.seq, EncodeDone(block.seq), {}};
  return c;
}

Commit PlanLetterInPlace(RunState& rs, const std::string& to, const std::vector<std::string>& rows) {
  OpenGroup& g = rs.group;
  JournalGroup block;
  block.seq = g.seq + 1;
  block.letters = {JournalLetter{rs.scan.foundHeaderRecord, to, {}, rs.scan.header.MsgNumber}};
  for (const auto& cr : g.carried) block.carried.push_back(cr.second);
  block.flags = rs.held.writer.newFlags;
  Commit c;
  c.messages = g.entries.size();
  c.record = JournalWrite{JournalWrite::kAppendSynced, block.seq, EncodeGroup(block)};
  // Its line as soon as it is known whether it went, and on the disk
  // before the note that it went (a run stopped before the note writes
  // the letter, and its line, again).
  Letter inPlace;
  inPlace.letter = JournalLetter{rs.scan.foundHeaderRecord, to, rows, rs.scan.header.MsgNumber};
  inPlace.inPlace = true;
  inPlace.notePosted = EncodePosted(block.seq, rs.scan.foundHeaderRecord);
  c.letters.push_back(std::move(inPlace));
  c.marks.records = {RecordMark{rs.scan.foundHeaderRecord, rs.scan.header.MsgNumber}};
  c.marks.sync = true;
  c.close = Close{Close::kAppendDone, block.seq, EncodeDone(block.seq), {}};
  return c;
}

namespace {

// The seam of a group's commit: the disk, the writer's hold and the board
// (run/commit_seam.cc), with the group's own record and account; `back`
// receives the group when it is handed back.
Seam GroupSeam(RunState& rs, HandBack& back) {
  Seam seam = BoardSeam(rs);
  Board& b = seam.board;
  b.appendJournal = [&rs](const std::string& bytes, bool sync) { AppendRecord(rs, bytes, sync); };
  b.recording = [&rs](uint64_t seq) { rs.group.seq = seq; };
  b.recorded = [&rs] {
    rs.held.writer.newFlags.clear();
    rs.group.unsettled = true;
  };
  b.settled = [&rs] { rs.group.unsettled = false; };
  b.forgetGroup = [&rs] { ForgetOpenGroup(rs); };
  b.abandonCurrentOutput = [&rs] { return AbandonOutput(rs.held.writer.output); };
  b.handBack = [&rs, &back](const std::string& why, const std::string& node) { back = HandBackOf(rs, node, why); };
  b.postOwedLetter = [&rs](const JournalLetter& letter) { PostOwedLetter(rs, letter); };
  return seam;
}

}  // namespace

void ApplyGroupCommit(RunState& rs, const Commit& commit) {
  OpenGroup& g = rs.group;
  HandBack back;
  const Applied applied = Apply(commit, GroupSeam(rs, back));
  if (applied.how == Applied::kHandedBack) {
    back.written = applied.written;
    PlanAgain(rs, back);
    return;
  }
  if (applied.markedEarly) rs.markedEarly = true;
  if (applied.closed) {
    g.handedBack = false;
    for (const JournalEntry& e : g.entries) g.carried.erase(e.record);
    ForgetOpenGroup(rs);
  } else if (!applied.recorded) {
    g.marks.clear();
  }
}


bool CarriedSerial(RunState& rs) {
  auto it = rs.group.carried.find(rs.scan.foundHeaderRecord);
  rs.serials.carried = it != rs.group.carried.end() && it->second.number == rs.scan.header.MsgNumber;
  if (rs.serials.carried) rs.msg.serial = it->second.serial;
  return rs.serials.carried;
}

namespace {

// Where this run's configuration puts the outbound and the netmail
// directory; a setting that names no directory names no place of ours.
OwnPlaces OwnPlacesOf(const Settings& settings) {
  OwnPlaces places;
  for (auto [setting, place] : {std::pair<const std::string*, std::string*>{&settings.outboundDir, &places.outbound},
                                std::pair<const std::string*, std::string*>{&settings.netmailDir, &places.netmail}}) {
    if (setting->empty()) continue;
    try {
      *place = ExistingDirectory(*setting);
    } catch (const Failure&) {
    }
  }
  return places;
}

}  // namespace

void Say(RunState& rs, const std::string& words) {
  WriteLine(rs.held.screen, "Pelidor " + words);
  PresentScreen(rs.held.screen);
  WriteLogLine(rs.held.log, "* Pelidor " + words);
}

void RemoveRecordLeftover() {
  // A replacement of the record that a crash interrupted; whatever else
  // stands at that name is not Pelidor's and stays (the next replacement
  // then refuses it in words).
  RemoveOwnLeftover(kJournalTemp);
}

std::optional<Commit> PlanSettling(RunState& rs) {
  OpenGroup& g = rs.group;
  // Until it is settled, the record stays whatever ends the run: also one
  // that cannot be read, or is no file of Pelidor's at all.
  g.unsettled = true;
  StateFileRead read = ReadStateFileWithin(kJournalName, kJournalReadLimit);
  if (!read.present) {
    g.unsettled = false;
    return std::nullopt;
  }
  const JournalState state = read.tooLarge ? JournalState{} : ParseJournal(read.bytes);
  const std::string refusal = JournalRefusal(read.ownership, read.tooLarge, read.size, state, OwnPlacesOf(rs.settings));
  if (!refusal.empty()) Raise(kPathFileAccess, refusal);
  if (state.any) g.seq = state.last.seq;
  const RecordFile& messages = rs.held.messageBase;
  OpenPackets open;
  return RecoverExport(state, SurveySettling(
                                   state, open,
                                   [&messages](int16_t record, const std::string& number) {
                                     return StillUnsent(messages, record, number);
                                   },
                                   rs.settings.letters));
}

Seam SettlingSeam(RunState& rs) {
  Seam seam;
  seam.os.resolvePath = [](const std::string& path) { return ResolvePath(path); };
  seam.os.removeOwnStaleFlag = [](const std::string& path) { return RemoveOwnStaleFlag(path); };
  seam.os.takeFlag = [](const std::string& flag) { return TakeFlag(flag); };
  seam.os.viewPacket = [](const std::string& path, bool forWriting, FileHandle& file) {
    return ViewOfPacket(path, forWriting, file);
  };
  seam.os.closeHandle = [](FileHandle& file) { CloseHandle(file); };
  seam.os.cutBack = [](const FileHandle& file, uint64_t length, std::string_view end, const std::string& path) {
    CutFileBack(file, length, end, path);
  };
  seam.os.removeFile = [](const std::string& path) { RemoveFile(path); };
  seam.os.removeFileIfPresent = [](const std::string& path) { RemoveFileIfPresent(path); };
  seam.board.say = [&rs](const std::string& words) { Say(rs, words); };
  seam.board.postOwedLetter = [&rs](const JournalLetter& letter) { PostOwedLetter(rs, letter); };
  seam.board.syncLogBeforeMarks = [&rs] { SyncLogBeforeMarks(rs); };
  seam.board.mark = [&rs](const std::vector<RecordMark>& marks) {
    ForgetReadAhead(rs.held.messageBase);
    MarkRecordsSent(rs.held.messageBase, marks);
  };
  seam.board.syncMarks = [&rs] { SyncFileData(rs.held.messageBase.handle, rs.held.messageBase.path); };
  seam.board.carry = [&rs](const JournalCarried& c) { rs.group.carried[c.record] = c; };
  seam.board.removeJournal = [] { RemoveStateFile(kJournalName, true); };
  seam.board.replaceSettledJournal = [&rs](uint64_t seq, const std::string& bytes) {
    rs.group.seq = seq;
    ReplaceStateFile(kJournalName, kJournalTemp, bytes);
  };
  seam.board.settled = [&rs] { rs.group.unsettled = false; };
  return seam;
}

void EndRecord(RunState& rs) {
  OpenGroup& g = rs.group;
  CloseHandle(g.journal);
  if (g.unsettled || !g.carried.empty()) return;
  try {
    RemoveStateFile(kJournalName, false);
  } catch (const Failure& f) {
    WriteLogLine(rs.held.log, "* Pelidor " + f.what);
  }
}

}  // namespace pel
