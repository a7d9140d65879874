#include "run/group.h"

#include <algorithm>
#include <cstdio>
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
  rs.serialCarried = it != rs.group.carried.end() && it->second.number == rs.scan.header.MsgNumber;
  if (rs.serialCarried) rs.msg.serial = it->second.serial;
  return rs.serialCarried;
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

std::string MessageWords(const JournalEntry& e) {
  return "message " + VisibleAscii(TrimBlanks(e.number)) + " (record " + std::to_string(e.record) +
         ", MSGID serial " + SerialText(e.serial) + ")";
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

// What every refusal to settle ends with.
std::string KeptWords() {
  return std::string("; the record is kept as it is. Check the disk and what else writes in the board "
                     "directory. Moving ") +
         kJournalName + " aside lets the runs go on, but may send the messages of its group twice, with the "
         "same MSGID";
}

[[noreturn]] void RefuseRecord(const std::string& why) {
  Raise(kPathFileAccess, "cannot settle " + std::string(kJournalName) + ": " + why + KeptWords());
}

// A record is believed only when the run's own user made it and nobody
// else may have changed it.
void RequireOwnRecord(const FileOwnership& o) {
  if (o.ownersKept && !o.ownedBySelf) {
    Raise(kPathFileAccess, "cannot settle " + std::string(kJournalName) + ": it belongs to " + o.owner +
                               ", not to " + o.self + ", the user this run is, so it is not trusted; if it is "
                               "Pelidor's, \"chown " + o.selfName + " " + kJournalName + "\" and \"chmod 600 " +
                               kJournalName + "\" let the next run settle it");
  }
  if (o.othersMayWrite) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", o.mode);
    Raise(kPathFileAccess, "cannot settle " + std::string(kJournalName) + ": others than its owner may write it (mode " +
                               mode + "), so it is not trusted; if it is Pelidor's, \"chmod 600 " + kJournalName +
                               "\" lets the next run settle it");
  }
}

// Every name the record would have the run touch is one Pelidor makes.
void RequireOwnNames(const JournalState& state, const OwnPlaces& places) {
  for (const JournalEntry& e : state.last.entries) {
    if (e.output == JournalEntry::kPacket && !IsOwnPacketPath(places, e.path)) {
      RefuseRecord("it names " + VisibleAscii(e.path) + ", which is no packet of Pelidor's in the configured "
                   "OUTBOUND");
    }
    if (e.output == JournalEntry::kStored && !IsOwnNetmailDirectory(places, e.path)) {
      RefuseRecord("it names " + VisibleAscii(e.path) + ", which is not the configured NETMAIL directory");
    }
  }
  for (const std::string& flag : state.flags) {
    if (!IsOwnFlagPath(places, flag)) {
      RefuseRecord("it names " + VisibleAscii(flag) + ", which is no busy flag of Pelidor's in the configured "
                   "OUTBOUND");
    }
  }
}

// Judges the packet at `path` for the group's messages `list`; a file that
// is not there, or not one to write through, holds none of them.
PacketVerdict JudgePacketAt(const std::string& path, std::vector<const JournalEntry*>& list, bool forWriting,
                            FileHandle* keep = nullptr) {
  PacketVerdict v;
  v.present.assign(list.size(), false);
  if (!IdentityOfPath(path).present) return v;
  std::string notAFile;
  FileHandle file = OpenSharedFile(path, notAFile, forWriting);
  if (!HandleOpen(file)) return v;
  try {
    FileIdentity id = IdentityOfOpenFile(file, path);
    v = JudgePacket(file, id.device, id.inode, id.size, list, path);
  } catch (...) {
    CloseHandle(file);
    throw;
  }
  if (keep != nullptr) {
    *keep = file;
  } else {
    CloseHandle(file);
  }
  return v;
}

// Cuts the packet at `path` back to what `v` found, while holding its
// busy flag, and only while it is still as it was judged.
void CutPacketBack(const std::string& path, std::vector<const JournalEntry*>& list, const PacketVerdict& v,
                   const std::vector<std::string>& recordedFlags) {
  const std::string flag = FlagOfPacket(path);
  // The flag the stopped run left goes first: only when the record names it
  // and it is judged Pelidor's own and stale.
  ResolvedPath f = ResolvePath(flag);
  if (f.exists && std::find(recordedFlags.begin(), recordedFlags.end(), f.path) != recordedFlags.end()) {
    RemoveOwnStaleFlag(f.path);
  }
  if (!TakeFlag(flag)) {
    Raise(kPathFileAccess, "cannot settle " + std::string(kJournalName) + ": the busy flag " + flag +
                               " is held, so " + path + " cannot be cut back now");
  }
  try {
    FileHandle file;
    PacketVerdict again = JudgePacketAt(path, list, true, &file);
    if (!HandleOpen(file) || !again.ours || again.length != v.length || again.present != v.present) {
      CloseHandle(file);
      Raise(kPathFileAccess, "cannot settle " + std::string(kJournalName) + ": " + path +
                                 " changed while it was being settled");
    }
    try {
      CutFileBack(file, v.length, std::string(2, '\0'), path);
    } catch (...) {
      CloseHandle(file);
      throw;
    }
    CloseHandle(file);
  } catch (...) {
    RemoveFileIfPresent(flag);
    throw;
  }
  RemoveFile(flag);
}

}  // namespace

void SettleRecord(RunState& rs) {
  // A replacement of the record that a crash interrupted: only Pelidor
  // makes this name.
  if (!rs.dryRun) RemoveFileIfPresent(kJournalTemp);
  StateFileRead read = ReadStateFileWithin(kJournalName, kJournalReadLimit);
  if (!read.present) return;
  OpenGroup& g = rs.group;
  // Until it is settled, the record stays whatever ends the run.
  g.unsettled = true;
  RequireOwnRecord(read.ownership);
  if (read.tooLarge) {
    RefuseRecord("it is " + std::to_string(read.size) + " bytes long, more than any record of Pelidor's");
  }
  JournalState state = ParseJournal(read.bytes);
  if (state.damaged) RefuseRecord(state.damage + " at byte " + std::to_string(state.damageAt));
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
  RequireOwnNames(state, OwnPlacesOf(rs.settings));
  g.seq = state.last.seq;
  std::map<int16_t, JournalCarried> carried;
  for (const JournalCarried& c : state.last.carried) carried[c.record] = c;
  std::vector<std::string> flags = state.flags;

  if (state.done) {
    for (const JournalEntry& e : state.last.entries) carried.erase(e.record);
  } else if (state.version == 1) {
    // An earlier version's record names no message's length or digest: a
    // message cut short or overwritten would pass for whole. Nothing is
    // cut or marked; each message goes out again with its serial, so a
    // copy that did get out is dropped as a duplicate where it arrives.
    const JournalGroup& last = state.last;
    Say(rs, "found an unfinished group of " + std::to_string(last.entries.size()) + " message" +
                (last.entries.size() == 1 ? "" : "s") + " in " + kJournalName +
                " of an earlier version of Pelidor: nothing is cut back or marked, and each message goes "
                "out again with the same MSGID serial");
    for (const JournalEntry& e : last.entries) carried[e.record] = JournalCarried{e.record, e.number, e.serial};
  } else {
    const JournalGroup& last = state.last;
    Say(rs, "found an unfinished group of " + std::to_string(last.entries.size()) + " message" +
                (last.entries.size() == 1 ? "" : "s") + " in " + kJournalName +
                ": a run stopped while writing it; each is judged by what its output holds");
    std::map<int16_t, bool> whole;
    std::map<int16_t, std::string> where;
    // Packets, each with the group's messages to it.
    std::map<std::string, std::vector<const JournalEntry*>> packets;
    std::vector<const JournalEntry*> stored;
    for (const JournalEntry& e : last.entries) {
      if (e.output == JournalEntry::kPacket) {
        packets[e.path].push_back(&e);
      } else {
        stored.push_back(&e);
      }
    }
    for (auto& entry : packets) {
      const std::string& path = entry.first;
      std::vector<const JournalEntry*>& list = entry.second;
      const bool there = IdentityOfPath(path).present;
      PacketVerdict v = JudgePacketAt(path, list, false);
      if (there && !v.ours) {
        Say(rs, "found " + path + " to be another file than the one the group wrote to; it is left alone");
      }
      for (size_t i = 0; i < list.size(); ++i) {
        whole[list[i]->record] = v.present[i];
        where[list[i]->record] = path;
      }
      if (v.ours && v.cut) {
        if (v.length < v.size) {
          const std::string back = path + " back to " + std::to_string(v.length) + " bytes (it has " +
                                   std::to_string(v.size) +
                                   "), its length with the last whole message of the group and the "
                                   "packet end";
          Say(rs, "cut " + back, "a run would cut " + back);
        } else {
          const std::string end = path + " its packet end again after the last whole message of the group (" +
                                  std::to_string(v.length) + " bytes)";
          Say(rs, "gave " + end, "a run would give " + end);
        }
        if (!rs.dryRun) CutPacketBack(path, list, v, flags);
      }
    }
    // A stored message is found by its length and digest among the numbers
    // the group may have given it.
    for (const JournalEntry* e : stored) {
      int lowest = e->floor;
      for (const JournalEntry* other : stored) {
        if (other->path == e->path) lowest = std::min(lowest, other->floor);
      }
      const std::string file = FindStoredMessage(*e, lowest);
      whole[e->record] = !file.empty();
      where[e->record] = file.empty() ? e->path : file;
    }
    std::vector<int16_t> marked;
    for (const JournalEntry& e : last.entries) {
      if (whole[e.record]) {
        bool unsent = StillUnsent(rs.held.messageBase, e.record, e.number);
        const std::string complete = MessageWords(e) + " is complete in " + where[e.record] + "; ";
        Say(rs, complete + (unsent ? "marked as sent" : "it was marked already"),
            complete + (unsent ? "a run would mark it as sent" : "it was marked already"));
        if (!unsent) continue;
        marked.push_back(e.record);
        carried.erase(e.record);
        for (const JournalLetter& l : last.letters) {
          if (l.record != e.record ||
              std::find(state.posted.begin(), state.posted.end(), l.record) != state.posted.end()) {
            continue;
          }
          const std::string letter = " the letter to " + VisibleAscii(l.to) + " that " + MessageWords(e) + " owes";
          if (!rs.settings.letters) {
            // Letters go out only where the sysop asked for them.
            Say(rs, "does not post" + letter + ": ELVISMODE is not 1 on this board",
                "a run would not post" + letter + ": ELVISMODE is not 1 on this board");
            continue;
          }
          Say(rs, "posts" + letter, "a run would post" + letter);
          PostOwedLetter(rs, l);
        }
        if (!rs.dryRun) MarkRecordSent(rs.held.messageBase, e.record, e.number);
      } else {
        const std::string absent =
            MessageWords(e) + " is not in " + where[e.record] + " (never written, or taken by the mailer already); it ";
        Say(rs, absent + "goes out again with the same MSGID serial",
            absent + "would go out again with the same MSGID serial");
        carried[e.record] = JournalCarried{e.record, e.number, e.serial};
      }
    }
    // A letter that went out in place of its message.
    for (const JournalLetter& l : last.letters) {
      bool ofEntry = false;
      for (const JournalEntry& e : last.entries) ofEntry = ofEntry || e.record == l.record;
      if (ofEntry) continue;
      const std::string which = "message " + VisibleAscii(TrimBlanks(l.number)) + " (record " +
                                std::to_string(l.record) + ")";
      if (std::find(state.posted.begin(), state.posted.end(), l.record) == state.posted.end()) {
        Say(rs, "found the letter to " + VisibleAscii(l.to) + " for " + which +
                    " perhaps not posted; the run meets the message again and writes the letter again");
        continue;
      }
      if (!StillUnsent(rs.held.messageBase, l.record, l.number)) continue;
      const std::string posted = "found the letter to " + VisibleAscii(l.to) + " for " + which + " posted; the message ";
      Say(rs, posted + "is marked", "a run would find " + posted.substr(6) + "would be marked");
      if (!rs.dryRun) {
        MarkRecordSent(rs.held.messageBase, l.record, l.number);
        marked.push_back(l.record);
      }
    }
    if (!rs.dryRun && !marked.empty()) SyncFileData(rs.held.messageBase.handle, rs.held.messageBase.path);
  }
  // A carried message the board has since removed or marked needs nothing.
  for (auto it = carried.begin(); it != carried.end();) {
    if (StillUnsent(rs.held.messageBase, it->first, it->second.number)) {
      ++it;
    } else {
      it = carried.erase(it);
    }
  }
  for (const std::string& flag : flags) {
    // A flag the record names is removed only when it is judged Pelidor's
    // own and its process gone; an empty one, or anybody else's, stays.
    if (!IdentityOfPath(flag).present) continue;
    if (LookAtFlag(flag).owner != FlagOwner::kOwnStale) continue;
    const std::string held = " the busy flag " + flag + " that the stopped run held";
    Say(rs, "removed" + held, "a run would remove" + held);
    if (!rs.dryRun) RemoveOwnStaleFlag(flag);
  }
  g.carried = carried;
  if (rs.dryRun) {
    g.unsettled = false;
    return;
  }
  if (carried.empty()) {
    RemoveStateFile(kJournalName, true);
  } else {
    JournalGroup keep;
    keep.seq = ++g.seq;
    for (const auto& c : carried) keep.carried.push_back(c.second);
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
