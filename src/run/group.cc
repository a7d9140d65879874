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
                                  rs.held.screen, rs.dryRun, &leftBehind);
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

}  // namespace

void StageExport(RunState& rs, const StagedPlace& place) {
  if (rs.dryRun) return;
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
  rs.held.log.tag = rs.dryRun || rs.group.entries.empty() ? -1 : static_cast<int>(rs.group.entries.size() - 1);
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

void CommitGroup(RunState& rs) {
  OpenGroup& g = rs.group;
  WriterHold& hold = rs.held.writer;
  // Each group reads what the board wrote meanwhile afresh.
  ForgetReadAhead(rs.held.messageBase);
  if (rs.dryRun) {
    std::vector<JournalLetter> letters;
    letters.swap(g.letters);
    ForgetOpenGroup(rs);
    for (const JournalLetter& letter : letters) PostOwedLetter(rs, letter);
    return;
  }
  if (!GroupHasOutput(hold) && g.letters.empty()) {
    if (rs.held.log.holding) ReleaseHeldLines(rs.held.log, std::vector<bool>(g.entries.size(), true));
    for (const GroupMark& m : g.marks) MarkRecordSent(rs.held.messageBase, m.record, m.number);
    g.marks.clear();
    return;
  }
  JournalGroup block;
  block.seq = ++g.seq;
  block.entries = g.entries;
  block.letters = g.letters;
  for (const auto& c : g.carried) block.carried.push_back(c.second);
  block.flags = hold.newFlags;
  try {
    AppendRecord(rs, EncodeGroup(block), true);
  } catch (...) {
    ForgetOpenGroup(rs);
    throw;
  }
  hold.newFlags.clear();
  g.unsettled = true;
  std::vector<std::string> notes;
  try {
    notes = WriteStagedOutputs(hold);
  } catch (Failure& f) {
    // Nothing of the group is marked: what it wrote is taken back. Taken
    // back whole, the group is closed (a message written again later keeps
    // its serial only when it had one recorded before); otherwise the
    // record stays for the next run to settle.
    std::string undo = UndoGroupOutputs(hold);
    ForgetOpenGroup(rs);
    if (undo.empty()) {
      try {
        AppendRecord(rs, EncodeDone(block.seq), false);
        g.unsettled = false;
      } catch (const Failure&) {
      }
    } else {
      f.what += "; " + undo;
    }
    throw;
  }
  ClearGroup(hold);
  try {
    ReleaseHeldLines(rs.held.log, std::vector<bool>(g.entries.size(), true));
    for (const std::string& line : notes) WriteLogLine(rs.held.log, line);
  } catch (const Failure& f) {
    g.after.emplace_back(false, f);
  }
  // From here on the group is on disk and its letters go out: whatever
  // fails next leaves the record for the next run to settle, and nothing
  // of the group is done a second time in this run (a run that stops
  // commits its open group again on the way out).
  try {
    std::vector<JournalLetter> letters;
    letters.swap(g.letters);
    for (const JournalLetter& letter : letters) {
      try {
        PostOwedLetter(rs, letter);
      } catch (const Failure& f) {
        // Not posted, and said so; the message goes out all the same.
        g.after.emplace_back(true, f);
        continue;
      }
      AppendRecord(rs, EncodePosted(block.seq, letter.record), true);
    }
    for (const GroupMark& m : g.marks) MarkRecordSent(rs.held.messageBase, m.record, m.number);
    SyncFileData(rs.held.messageBase.handle, rs.held.messageBase.path);
    AppendRecord(rs, EncodeDone(block.seq), false);
  } catch (...) {
    ForgetOpenGroup(rs);
    throw;
  }
  g.unsettled = false;
  for (const JournalEntry& e : g.entries) g.carried.erase(e.record);
  ForgetOpenGroup(rs);
}

void NoteLetterOwed(RunState& rs, const std::string& to) {
  if (rs.dryRun) return;
  OpenGroup& g = rs.group;
  JournalGroup block;
  block.seq = ++g.seq;
  block.letters = {JournalLetter{rs.scan.foundHeaderRecord, to, {}, rs.scan.header.MsgNumber}};
  for (const auto& c : g.carried) block.carried.push_back(c.second);
  block.flags = rs.held.writer.newFlags;
  AppendRecord(rs, EncodeGroup(block), true);
  rs.held.writer.newFlags.clear();
  g.unsettled = true;
}

void NoteLetterPosted(RunState& rs) {
  if (rs.dryRun) return;
  OpenGroup& g = rs.group;
  AppendRecord(rs, EncodePosted(g.seq, rs.scan.foundHeaderRecord), true);
  MarkRecordSent(rs.held.messageBase, rs.scan.foundHeaderRecord, rs.scan.header.MsgNumber);
  SyncFileData(rs.held.messageBase.handle, rs.held.messageBase.path);
  AppendRecord(rs, EncodeDone(g.seq), false);
  g.unsettled = false;
  rs.markedEarly = true;
}

bool CarriedSerial(RunState& rs) {
  auto it = rs.group.carried.find(rs.scan.foundHeaderRecord);
  rs.serials.carried = it != rs.group.carried.end() && it->second.number == rs.scan.header.MsgNumber;
  if (rs.serials.carried) rs.msg.serial = it->second.serial;
  return rs.serials.carried;
}

namespace {

// A line in words on the screen and in the log; a dry run keeps the line
// a run would log and lists among the check's warnings what a run would do
// (`would`, when the words differ).
void Say(RunState& rs, const std::string& words, const std::string& would = std::string()) {
  WriteLine(rs.held.screen, "Pelidor " + words);
  PresentScreen(rs.held.screen);
  WriteLogLine(rs.held.log, "* Pelidor " + words);
  if (rs.dryRun) rs.warnings.push_back(would.empty() ? words : would);
}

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

void SettleRecord(RunState& rs) {
  // A replacement of the record that a crash interrupted: only Pelidor
  // makes this name.
  if (!rs.dryRun) RemoveFileIfPresent(kJournalTemp);
  OpenGroup& g = rs.group;
  // Until it is settled, the record stays whatever ends the run: also one
  // that cannot be read, or is no file of Pelidor's at all.
  g.unsettled = true;
  StateFileRead read = ReadStateFileWithin(kJournalName, kJournalReadLimit);
  if (!read.present) {
    g.unsettled = false;
    return;
  }
  const JournalState state = read.tooLarge ? JournalState{} : ParseJournal(read.bytes);
  const std::string refusal =
      RecordRefusal(read.ownership, read.tooLarge, read.size, state, OwnPlacesOf(rs.settings));
  if (!refusal.empty()) Raise(kPathFileAccess, refusal);
  if (!state.any) {
    // Cut short before its first block was whole: nothing was written after it.
    const std::string found = "found " + std::string(kJournalName) +
                              " without a whole group (a run stopped while writing it); nothing had "
                              "been written for it, so it ";
    Say(rs, found + "is removed", "a run would find " + found.substr(6) + "would be removed");
    if (!rs.dryRun) RemoveStateFile(kJournalName, true);
    g.unsettled = false;
    return;
  }
  g.seq = state.last.seq;
  SettlePlan plan;
  {
    OpenPackets open;
    plan = PlanSettlement(state, Survey(rs, state, open));
  }
  for (const SettleStep& step : plan.steps) {
    switch (step.kind) {
      case SettleStep::kSay:
        Say(rs, step.words, step.would);
        break;
      case SettleStep::kPostLetter:
        PostOwedLetter(rs, step.letter);
        break;
      case SettleStep::kCutPacket:
        if (!rs.dryRun) CutPacketBack(step, state.flags);
        break;
      case SettleStep::kMark:
        if (!rs.dryRun) MarkRecordSent(rs.held.messageBase, step.record, step.number);
        break;
      case SettleStep::kSyncMarks:
        if (!rs.dryRun) SyncFileData(rs.held.messageBase.handle, rs.held.messageBase.path);
        break;
      case SettleStep::kRemoveFlag:
        if (!rs.dryRun) RemoveOwnStaleFlag(step.path);
        break;
    }
  }
  g.carried = plan.carried;
  if (rs.dryRun) {
    g.unsettled = false;
    return;
  }
  if (plan.carried.empty()) {
    RemoveStateFile(kJournalName, true);
  } else {
    JournalGroup keep;
    keep.seq = ++g.seq;
    for (const auto& c : plan.carried) keep.carried.push_back(c.second);
    ReplaceStateFile(kJournalName, kJournalTemp, EncodeJournalStart() + EncodeGroup(keep) + EncodeDone(keep.seq));
  }
  g.unsettled = false;
}

void EndRecord(RunState& rs) {
  if (rs.dryRun) return;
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
