#include "run/group.h"

#include <algorithm>
#include <map>

#include "msgbase/scan.h"
#include "netmail/assembly.h"
#include "netmail/settling.h"
#include "notices/notices.h"
#include "platform/dir_listing.h"
#include "platform/durable.h"
#include "platform/files.h"
#include "platform/flags.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/system.h"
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

Action MarkAction(int16_t record, const std::string& number) {
  Action a;
  a.kind = Action::kMark;
  a.record = record;
  a.number = number;
  return a;
}

}  // namespace

void StageExport(RunState& rs, const StagedPlace& place) {
  JournalEntry e;
  e.record = rs.scan.foundHeaderRecord;
  e.number = rs.scan.header.MsgNumber;
  e.serial = rs.msg.serial;
  e.output = place.packet ? JournalEntry::kPacket : JournalEntry::kStored;
  e.path = place.path;
  e.existed = place.existed;
  e.device = place.device;
  e.inode = place.inode;
  e.offset = place.offset;
  e.floor = place.number;
  e.length = place.length;
  e.digest = place.digest;
  e.before = place.before;
  rs.group.entries.push_back(e);
  rs.held.log.holding = true;
}

void WriteExportLine(RunState& rs, const std::string& line) {
  rs.held.log.tag = rs.group.entries.empty() ? -1 : static_cast<int>(rs.group.entries.size() - 1);
  try {
    WriteLogLine(rs.held.log, line);
  } catch (...) {
    rs.held.log.tag = -1;
    throw;
  }
  rs.held.log.tag = -1;
}

void StageMark(RunState& rs) {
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
    for (const GroupMark& m : g.marks) plan.push_back(MarkAction(m.record, m.number));
    return plan;
  }
  // The busy flags of the nodes met first in this group, in their own
  // round before the record that names them.
  Plan plan = PlanFlagRound(hold);
  plan.reserve(plan.size() + hold.stagedNodes.size() + hold.stagedStored.size() + 2 * g.letters.size() +
               g.marks.size() + 16);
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
  for (const GroupMark& m : g.marks) plan.push_back(MarkAction(m.record, m.number));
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
  plan.push_back(std::move(post));
  Action posted = RecordAction(Action::kNotePosted, block.seq, EncodePosted(block.seq, rs.scan.foundHeaderRecord));
  posted.record = rs.scan.foundHeaderRecord;
  plan.push_back(std::move(posted));
  plan.push_back(MarkAction(rs.scan.foundHeaderRecord, rs.scan.header.MsgNumber));
  plan.push_back(RecordAction(Action::kSyncMarks, block.seq));
  plan.push_back(RecordAction(Action::kCloseRecord, block.seq, EncodeDone(block.seq)));
  Action line = RecordAction(Action::kLetterLine, block.seq);
  line.letter = plan[1].letter;
  plan.push_back(std::move(line));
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
      case Action::kTakeFlag: {
        // The round of new flags: all of them together, before the record.
        size_t n = 1;
        while (i + n < plan.size() && plan[i + n].kind == Action::kTakeFlag) ++n;
        try {
          TakeFlagsTogether(hold, &a, n);
        } catch (...) {
          ForgetOpenGroup(rs);
          throw;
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
        // Every output of the group in rounds: written, synced, named.
        size_t n = 1;
        while (i + n < plan.size() && IsOutput(plan[i + n].kind)) ++n;
        try {
          ApplyOutputs(hold, &a, n, notes);
          i += n - 1;
        } catch (Failure& f) {
          // Nothing of the group is marked: what it wrote is taken back.
          // Taken back whole, the group is closed (a message written again
          // later keeps its serial only when it had one recorded before);
          // otherwise the record stays for the next run to settle.
          std::string undo = UndoGroupOutputs(hold);
          ForgetOpenGroup(rs);
          if (undo.empty()) {
            try {
              AppendRecord(rs, EncodeDone(seq), false);
              g.unsettled = false;
            } catch (const Failure&) {
            }
          } else {
            f.what += "; " + undo;
          }
          throw;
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
          ReleaseHeldLines(rs.held.log, std::vector<bool>(g.entries.size(), true));
          for (const std::string& line : notes) WriteLogLine(rs.held.log, line);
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
          if (a.kind == Action::kNotePosted) AppendRecord(rs, a.bytes, true);
          if (a.kind == Action::kMark) {
            // The headers are read afresh for the marks (what the board
            // wrote meanwhile counts), a block at a time.
            if (i == 0 || plan[i - 1].kind != Action::kMark) ForgetReadAhead(rs.held.messageBase);
            MarkRecordSent(rs.held.messageBase, a.record, a.number, true);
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
      default:
        Raise(kInternalError, "internal error: a step the group does not take");
    }
  }
  if (closed) {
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

// The packets the record's last group wrote to, opened for reading (not
// through a link, nor a file of more than one name: those hold none of
// the group's messages).
struct OpenPackets {
  std::map<std::string, FileHandle> files;
  ~OpenPackets() {
    for (auto& f : files) CloseHandle(f.second);
  }
};

PacketView ViewOfPacket(const std::string& path, bool forWriting, FileHandle& file) {
  if (!IdentityOfPath(path).present) return PacketView{};
  std::string notAFile;
  file = OpenSharedFile(path, notAFile, forWriting);
  if (!HandleOpen(file)) return PacketView{};
  FileIdentity id = IdentityOfOpenFile(file, path);
  return ViewOfOpenPacket(file, id.device, id.inode, id.size, path);
}

// What the settling needs to know of the disk and the message file.
SettleFindings Survey(RunState& rs, const JournalState& state, OpenPackets& open) {
  SettleFindings found;
  found.letters = rs.settings.letters;
  const RecordFile& messages = rs.held.messageBase;
  found.unsent = [&messages](int16_t record, const std::string& number) {
    return StillUnsent(messages, record, number);
  };
  for (const std::string& flag : state.flags) {
    if (IdentityOfPath(flag).present && LookAtFlag(flag).owner == FlagOwner::kOwnStale) {
      found.staleOwnFlags.insert(flag);
    }
  }
  if (state.done || state.version == 1) return found;
  for (const JournalEntry& e : state.last.entries) {
    if (e.output == JournalEntry::kPacket) {
      if (found.packets.count(e.path) == 0) found.packets[e.path] = ViewOfPacket(e.path, false, open.files[e.path]);
    } else {
      // A stored message is looked for among the numbers the group may
      // have given it: from the lowest floor of its directory up.
      int lowest = e.floor;
      for (const JournalEntry& other : state.last.entries) {
        if (other.output == JournalEntry::kStored && other.path == e.path) lowest = std::min(lowest, other.floor);
      }
      found.stored[e.record] = FindStoredMessage(e, lowest);
    }
  }
  return found;
}

// Cuts the packet at `step.path` back to what was judged, while holding its
// busy flag, and only while it is still as it was judged.
void CutPacketBack(const SettleStep& step, const std::vector<std::string>& recordedFlags) {
  const std::string& path = step.path;
  const std::string flag = FlagOfPacket(path);
  // The flag the stopped run left goes first: only when the record names it
  // and it is judged Pelidor's own and stale.
  ResolvedPath f = ResolvePath(flag);
  if (f.exists && std::find(recordedFlags.begin(), recordedFlags.end(), f.path) != recordedFlags.end()) {
    RemoveOwnStaleFlag(f.path);
  }
  if (!TakeFlag(flag)) {
    Raise(kPathFileAccess, "cannot settle " + std::string(kJournalName) + ": the busy flag " + ShownPath(flag) +
                               " is held, so " + ShownPath(path) + " cannot be cut back now");
  }
  FileHandle file;
  try {
    PacketVerdict again = JudgePacket(ViewOfPacket(path, true, file), step.entries);
    if (!HandleOpen(file) || !again.ours || again.length != step.verdict.length ||
        again.present != step.verdict.present) {
      Raise(kPathFileAccess, "cannot settle " + std::string(kJournalName) + ": " + ShownPath(path) +
                                 " changed while it was being settled");
    }
    CutFileBack(file, step.verdict.length, std::string(2, '\0'), path);
  } catch (...) {
    CloseHandle(file);
    RemoveFileIfPresent(flag);
    throw;
  }
  CloseHandle(file);
  RemoveFile(flag);
}

}  // namespace

void Say(RunState& rs, const std::string& words) {
  WriteLine(rs.held.screen, "Pelidor " + words);
  PresentScreen(rs.held.screen);
  WriteLogLine(rs.held.log, "* Pelidor " + words);
}

void RemoveRecordLeftover() {
  // A replacement of the record that a crash interrupted: only Pelidor
  // makes this name.
  RemoveFileIfPresent(kJournalTemp);
}

Settling PlanSettling(RunState& rs) {
  Settling s;
  OpenGroup& g = rs.group;
  // Until it is settled, the record stays whatever ends the run: also one
  // that cannot be read, or is no file of Pelidor's at all.
  g.unsettled = true;
  StateFileRead read = ReadStateFileWithin(kJournalName, kJournalReadLimit);
  if (!read.present) {
    g.unsettled = false;
    return s;
  }
  s.present = true;
  s.state = read.tooLarge ? JournalState{} : ParseJournal(read.bytes);
  const std::string refusal =
      RecordRefusal(read.ownership, read.tooLarge, read.size, s.state, OwnPlacesOf(rs.settings));
  if (!refusal.empty()) Raise(kPathFileAccess, refusal);
  if (!s.state.any) {
    // Cut short before its first block was whole: nothing was written after it.
    const std::string found = "found " + std::string(kJournalName) +
                              " without a whole group (a run stopped while writing it); nothing had "
                              "been written for it, so it ";
    SettleStep say;
    say.words = found + "is removed";
    say.would = "a run would find " + found.substr(6) + "would be removed";
    s.plan.steps.push_back(say);
    return s;
  }
  g.seq = s.state.last.seq;
  OpenPackets open;
  s.plan = PlanSettlement(s.state, Survey(rs, s.state, open));
  return s;
}

void ApplySettling(RunState& rs, const Settling& s) {
  OpenGroup& g = rs.group;
  if (!s.present) return;
  for (const SettleStep& step : s.plan.steps) {
    switch (step.kind) {
      case SettleStep::kSay:
        Say(rs, step.words);
        break;
      case SettleStep::kPostLetter:
        PostOwedLetter(rs, step.letter);
        break;
      case SettleStep::kCutPacket:
        CutPacketBack(step, s.state.flags);
        break;
      case SettleStep::kMark:
        MarkRecordSent(rs.held.messageBase, step.record, step.number);
        break;
      case SettleStep::kSyncMarks:
        SyncFileData(rs.held.messageBase.handle, rs.held.messageBase.path);
        break;
      case SettleStep::kRemoveFlag:
        RemoveOwnStaleFlag(step.path);
        break;
    }
  }
  g.carried = s.plan.carried;
  if (!s.state.any || s.plan.carried.empty()) {
    RemoveStateFile(kJournalName, true);
  } else {
    JournalGroup keep;
    keep.seq = ++g.seq;
    for (const auto& c : s.plan.carried) keep.carried.push_back(c.second);
    ReplaceStateFile(kJournalName, kJournalTemp, EncodeJournalStart() + EncodeGroup(keep) + EncodeDone(keep.seq));
  }
  g.unsettled = false;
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
