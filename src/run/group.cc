#include "run/group.h"

#include <algorithm>
#include <map>

#include "commit/recover.h"
#include "commit/seam.h"
#include "msgbase/scan.h"
#include "netmail/assembly.h"
#include "netmail/serial_state.h"
#include "netmail/settling.h"
#include "notices/notices.h"
#include "platform/dir_listing.h"
#include "platform/durable.h"
#include "platform/files.h"
#include "platform/flags.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/system.h"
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
  ClearGroup(rs.held.writer);
  rs.group.entries.clear();
  rs.group.letters.clear();
  rs.group.marks.clear();
}

// Takes back what the open group wrote and forgets it. Taken back whole,
// the group is closed (a message written again later keeps its serial only
// when it had one recorded before); otherwise the record stays for the
// next run to settle. Returns words for what could not be taken back.
std::string TakeBackGroup(RunState& rs, uint64_t seq) {
  OpenGroup& g = rs.group;
  std::string undo = UndoGroupOutputs(rs.held.writer);
  ForgetOpenGroup(rs);
  if (undo.empty()) {
    try {
      AppendRecord(rs, EncodeDone(seq), false);
      g.unsettled = false;
    } catch (const Failure&) {
    }
  }
  return undo;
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

HandBack HandBackOf(const RunState& rs, const Action& a, const std::string& why) {
  const OpenGroup& g = rs.group;
  HandBack h;
  h.why = why;
  h.nodes = rs.held.writer.stagedNodes;
  if (!a.node.empty() && std::find(h.nodes.begin(), h.nodes.end(), a.node) == h.nodes.end()) {
    h.nodes.push_back(a.node);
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

std::string CannotWrite(const RunState& rs, const std::string& changed) {
  const size_t n = rs.group.entries.size();
  return "cannot write the group of " + std::to_string(n) + " message" + (n == 1 ? "" : "s") + ": " + changed;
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

Action RecordAction(Action::Kind kind, uint64_t seq, std::string bytes = std::string()) {
  Action a;
  a.kind = kind;
  a.seq = seq;
  a.bytes = std::move(bytes);
  return a;
}

bool IsOutput(Action::Kind kind) {
  return kind == Action::kMakePacket || kind == Action::kAppendBytes || kind == Action::kPublishStored ||
         kind == Action::kSyncDirectory;
}

// The serials the group's messages took in the plan and the state file
// does not hold yet, written once for the group.
void PlanReservation(const RunState& rs, Plan& plan) {
  if (!ReservationOwed(rs.serials)) return;
  Action a;
  a.kind = Action::kReserveSerials;
  a.serial = rs.serials.reservedUpTo;
  plan.push_back(std::move(a));
}

// The group's marks, all in one action: a plan of one action per message
// cost a page of memory every few messages.
Action MarksAction(std::vector<RecordMark> marks) {
  Action a;
  a.kind = Action::kMark;
  a.marks = std::move(marks);
  return a;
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

Plan PlanGroupCommit(RunState& rs) {
  OpenGroup& g = rs.group;
  WriterHold& hold = rs.held.writer;
  // Each group reads what the board wrote meanwhile afresh.
  ForgetReadAhead(rs.held.messageBase);
  if (!GroupHasOutput(hold) && g.letters.empty()) {
    // Nothing to write: the marks alone, with no record.
    Plan plan;
    plan.push_back(RecordAction(Action::kReleaseLog, 0));
    if (!g.marks.empty()) plan.push_back(MarksAction(g.marks));
    return plan;
  }
  // The busy flags of the nodes met first in this group, in their own
  // round before the record that names them.
  Plan plan = PlanFlagRound(hold);
  plan.reserve(plan.size() + hold.stagedNodes.size() + hold.stagedStored.size() + 2 * g.letters.size() + 16);
  // Then the serials the group gives, in one write: before the record
  // that names them and the outputs that hold them.
  PlanReservation(rs, plan);
  JournalGroup block;
  block.seq = g.seq + 1;
  block.letters = g.letters;
  for (const auto& c : g.carried) block.carried.push_back(c.second);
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
  plan.push_back(RecordAction(Action::kRecordGroup, block.seq, std::move(encoded)));
  for (Action& a : PlanGroupOutputs(hold)) plan.push_back(std::move(a));
  plan.push_back(RecordAction(Action::kReleaseLog, block.seq));
  for (const JournalLetter& letter : g.letters) {
    Action post = RecordAction(Action::kPostLetter, block.seq);
    post.letter = letter;
    plan.push_back(std::move(post));
    Action posted = RecordAction(Action::kNotePosted, block.seq, EncodePosted(block.seq, letter.record));
    posted.record = letter.record;
    plan.push_back(std::move(posted));
  }
  if (!g.marks.empty()) plan.push_back(MarksAction(g.marks));
  plan.push_back(RecordAction(Action::kSyncMarks, block.seq));
  plan.push_back(RecordAction(Action::kCloseRecord, block.seq, EncodeDone(block.seq)));
  return plan;
}

Plan PlanLetterInPlace(RunState& rs, const std::string& to, const std::vector<std::string>& rows) {
  OpenGroup& g = rs.group;
  JournalGroup block;
  block.seq = g.seq + 1;
  block.letters = {JournalLetter{rs.scan.foundHeaderRecord, to, {}, rs.scan.header.MsgNumber}};
  for (const auto& c : g.carried) block.carried.push_back(c.second);
  block.flags = rs.held.writer.newFlags;
  Plan plan;
  plan.push_back(RecordAction(Action::kRecordGroup, block.seq, EncodeGroup(block)));
  Action post = RecordAction(Action::kPostLetter, block.seq);
  post.letter = JournalLetter{rs.scan.foundHeaderRecord, to, rows, rs.scan.header.MsgNumber};
  post.inPlace = true;
  // The letter's line as soon as it is known whether it went, and on the
  // disk before the note that it went (a run stopped before the note
  // writes the letter, and its line, again).
  Action line = RecordAction(Action::kLetterLine, block.seq);
  line.letter = post.letter;
  plan.push_back(std::move(post));
  plan.push_back(std::move(line));
  Action posted = RecordAction(Action::kNotePosted, block.seq, EncodePosted(block.seq, rs.scan.foundHeaderRecord));
  posted.record = rs.scan.foundHeaderRecord;
  plan.push_back(std::move(posted));
  plan.push_back(MarksAction({RecordMark{rs.scan.foundHeaderRecord, rs.scan.header.MsgNumber}}));
  plan.push_back(RecordAction(Action::kSyncMarks, block.seq));
  plan.push_back(RecordAction(Action::kCloseRecord, block.seq, EncodeDone(block.seq)));
  return plan;
}

void ApplyPlan(RunState& rs, const Plan& plan) {
  OpenGroup& g = rs.group;
  WriterHold& hold = rs.held.writer;
  bool recorded = false;    // a block went to the record
  bool outputs = false;     // its outputs are being written
  bool closed = false;      // its closing line went
  bool inPlace = false;     // it carries the letter in the message's place
  std::vector<std::string> notes;
  std::string letterWhyNot, letterLeftBehind;
  uint64_t seq = 0;
  for (size_t i = 0; i < plan.size(); ++i) {
    const Action& a = plan[i];
    switch (a.kind) {
      case Action::kRecordGroup:
        g.seq = a.seq;
        seq = a.seq;
        try {
          AppendRecord(rs, a.bytes, true);
        } catch (...) {
          ForgetOpenGroup(rs);
          throw;
        }
        recorded = true;
        hold.newFlags.clear();
        g.unsettled = true;
        break;
      case Action::kReserveSerials: {
        // A failure is reported as the serials', whatever the group's trap.
        const Trap inForce = rs.trap;
        rs.trap = Trap::kSerialReserve;
        try {
          WriteSerialState(kSerialStateName, a.serial, rs.waiting);
        } catch (...) {
          // Nothing of the group may go out without its serials.
          ForgetOpenGroup(rs);
          throw;
        }
        rs.trap = inForce;
        rs.serials.onDisk = a.serial;
        break;
      }
      case Action::kTakeFlag: {
        // The round of new flags: all of them together, before the record.
        size_t n = 1;
        while (i + n < plan.size() && plan[i + n].kind == Action::kTakeFlag) ++n;
        RoundChange found;
        try {
          found = TakeFlagsTogether(hold, &a, n);
          if (!found.why.empty() && !HandBackOf(rs, a, found.why).may) {
            Raise(found.code, CannotWrite(rs, found.why) +
                                  "; nothing of the group was written, and its messages wait for the next run");
          }
        } catch (...) {
          ForgetOpenGroup(rs);
          throw;
        }
        if (!found.why.empty()) {
          // A flag somebody else took (its node's messages now go to the
          // netmail directory) or a packet changed since the plan: nothing
          // of the group is written yet, and its messages are planned again.
          HandBack handBack = HandBackOf(rs, a, found.why);
          handBack.written = false;
          ForgetOpenGroup(rs);
          PlanAgain(rs, handBack);
          return;
        }
        i += n - 1;
        break;
      }
      case Action::kMakePacket:
      case Action::kAppendBytes:
      case Action::kPublishStored:
      case Action::kSyncDirectory: {
        if (!outputs) hold.undo.clear();
        outputs = true;
        // Every output of the group in rounds: written, synced, named --
        // once each still stands on the disk as it was planned on.
        {
          size_t n = 1;
          while (i + n < plan.size() && IsOutput(plan[i + n].kind)) ++n;
          std::string changed;
          const Action* at = &a;
          try {
            for (size_t k = 0; k < n && changed.empty(); ++k) {
              at = &plan[i + k];
              changed = OutputChangedSincePlanned(hold, *at);
            }
            if (changed.empty()) {
              ApplyOutputs(hold, &a, n, notes);
              i += n - 1;
            } else if (!HandBackOf(rs, *at, changed).may) {
              Raise(kPathFileAccess, CannotWrite(rs, changed));
            }
          } catch (Failure& f) {
            // A zone or point directory that refused the group's new packet:
            // taken back whole, the group is planned again, and that
            // destination's mail goes to the netmail directory.
            std::string refused;
            refused.swap(hold.refusedInGroup);
            HandBack handBack;
            if (!refused.empty()) {
              handBack = HandBackOf(rs, *at, "a zone or point directory refusing a new packet (" + f.what + ")");
            }
            // Nothing of the group is marked: what it wrote is taken back.
            const std::string undo = TakeBackGroup(rs, seq);
            if (!undo.empty()) f.what += "; " + undo;
            if (refused.empty() || !handBack.may || !undo.empty() || g.unsettled) throw;
            PlanAgain(rs, handBack);
            return;
          }
          if (!changed.empty()) {
            // What the group was planned on no longer holds: taken back
            // whole, its messages are planned again.
            const HandBack handBack = HandBackOf(rs, *at, changed);
            const std::string words = CannotWrite(rs, changed);
            const std::string undo = TakeBackGroup(rs, seq);
            if (!undo.empty()) Raise(kPathFileAccess, words + "; " + undo);
            if (g.unsettled) Raise(kPathFileAccess, words);
            PlanAgain(rs, handBack);
            return;
          }
        }
        break;
      }
      case Action::kReleaseLog:
        ClearGroup(hold);
        if (!recorded) {
          if (rs.held.log.holding) ReleaseHeldLines(rs.held.log, std::vector<bool>(g.entries.size(), true));
          break;
        }
        try {
          // The outputs' notes join the held lines: the group's lines go
          // out in one write, after its outputs and before its marks.
          for (const std::string& line : notes) WriteLogLine(rs.held.log, line);
          ReleaseHeldLines(rs.held.log, std::vector<bool>(g.entries.size(), true));
        } catch (const Failure& f) {
          g.after.emplace_back(false, f);
        }
        break;
      case Action::kPostLetter:
        if (a.inPlace) {
          // The message's only output: a letter file that cannot be made
          // stops the step, and the message stays for the next run.
          inPlace = true;
          letterWhyNot = PostLetter(a.letter.rows, a.letter.to, rs.settings.messageBasePath, rs.held.letterFile,
                                    rs.held.screen, &letterLeftBehind);
          break;
        }
        // From here on the group is on disk and its letters go out:
        // whatever fails next leaves the record for the next run to settle,
        // and nothing of the group is done a second time in this run.
        try {
          PostOwedLetter(rs, a.letter);
        } catch (const Failure& f) {
          // Not posted, and said so; the message goes out all the same.
          g.after.emplace_back(true, f);
          if (i + 1 < plan.size() && plan[i + 1].kind == Action::kNotePosted) ++i;
        } catch (...) {
          ForgetOpenGroup(rs);
          throw;
        }
        break;
      case Action::kNotePosted:
      case Action::kMark:
      case Action::kSyncMarks:
      case Action::kCloseRecord:
        try {
          // Words before marks: the lines written so far (the group's, a
          // letter's, what settling says it finishes) are on the disk
          // before a letter is noted as posted and before the first mark;
          // once per group, as nothing is written in between.
          if (a.kind == Action::kNotePosted) {
            SyncLogBeforeMarks(rs);
            AppendRecord(rs, a.bytes, true);
          }
          if (a.kind == Action::kMark) {
            // The headers are read afresh for the marks (what the board
            // wrote meanwhile counts), a block at a time, and each block's
            // marks written back in one write.
            if (i == 0 || plan[i - 1].kind != Action::kMark) {
              SyncLogBeforeMarks(rs);
              ForgetReadAhead(rs.held.messageBase);
            }
            MarkRecordsSent(rs.held.messageBase, a.marks);
          }
          if (a.kind == Action::kSyncMarks) SyncFileData(rs.held.messageBase.handle, rs.held.messageBase.path);
          if (a.kind == Action::kCloseRecord) AppendRecord(rs, a.bytes, false);
        } catch (...) {
          // Marks alone (no record) are tried again with the next group.
          if (recorded) ForgetOpenGroup(rs);
          throw;
        }
        if (a.kind == Action::kCloseRecord) {
          g.unsettled = false;
          closed = true;
          if (inPlace) rs.markedEarly = true;
        }
        break;
      case Action::kLetterLine:
        WriteLogLine(rs.held.log, letterWhyNot.empty() ? LetterSentLine(rs.scan.header)
                                                       : LetterNotSentLine(a.letter.to, letterWhyNot));
        if (!letterLeftBehind.empty()) WriteLogLine(rs.held.log, "* Pelidor " + letterLeftBehind);
        break;
      case Action::kEndRecord:
        // The import's record, settled.
        RemoveStateFile(kJournalName, true);
        g.unsettled = false;
        break;
      case Action::kMakeDirectory:
      case Action::kRemoveStaleFlag:
      case Action::kOpenPacket:
      case Action::kSweepTemporaries:
      case Action::kSettleClaims:
      case Action::kSweepFlags:
      case Action::kImportSay:
      case Action::kImportLog:
      case Action::kFinishAside:
      case Action::kSetAside:
      case Action::kWriteImportRecord:
      case Action::kPostGroup:
      case Action::kTakeBackPosting:
      case Action::kReplaceDupeBase:
      case Action::kKeepMail:
      case Action::kRemovePacket:
      case Action::kMarkReceived:
        if (IsImportStep(a.kind)) {
          ApplyImportStep(rs, a);
          break;
        }
        Raise(kInternalError, "internal error: a step the group does not take");
    }
  }
  if (closed) {
    g.handedBack = false;
    for (const JournalEntry& e : g.entries) g.carried.erase(e.record);
    ForgetOpenGroup(rs);
  } else if (!recorded) {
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
  const std::string refusal = RecordRefusal(read.ownership, read.tooLarge, read.size, state, OwnPlacesOf(rs.settings));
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
  seam.board.removeRecord = [] { RemoveStateFile(kJournalName, true); };
  seam.board.replaceRecord = [&rs](uint64_t seq, const std::string& bytes) {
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
