#include "commit/recover.h"

#include <algorithm>
#include <map>
#include <set>

#include "commit/journal.h"
#include "fido/builders.h"
#include "platform/system.h"
#include "text/rules.h"

namespace pel {

namespace {

std::string MessageWords(const JournalEntry& e) {
  return "message " + VisibleAscii(TrimBlanks(e.number)) + " (record " + std::to_string(e.record) +
         ", MSGID serial " + SerialText(e.serial) + ")";
}

// The settling's words: said in the order they are added, at the state
// (and step) the commit has reached; the check lists each among its
// warnings.
struct Saying {
  Commit& commit;
  void At(Phase at, size_t index, Sentence words) {
    commit.words.push_back(Said{at, index, std::move(words), true});
  }
  // Words that read the same done or told.
  void At(Phase at, size_t index, const std::string& words) { At(at, index, Sentence{words, words}); }
};

// The packets the group wrote to, judged: each cut back when it is the
// group's file and does not end soundly. Said as they are met, a cut once
// it is done.
void JudgePackets(const JournalState& state, const SettleFindings& found, Commit& commit, Saying& say,
                  std::map<int16_t, bool>& whole, std::map<int16_t, std::string>& where) {
  std::vector<Output>& round = commit.rounds.front();
  // Packets, each with the group's messages to it in offset order.
  std::map<std::string, RecordedPacket> packets;
  for (const JournalEntry& e : state.last.entries) {
    if (e.output == JournalEntry::kPacket) packets[e.path].messages.push_back(e);
  }
  for (auto& entry : packets) {
    const std::string& path = entry.first;
    RecordedPacket& recorded = entry.second;
    recorded.path = path;
    std::vector<JournalEntry>& list = recorded.messages;
    std::stable_sort(list.begin(), list.end(),
                     [](const JournalEntry& a, const JournalEntry& b) { return a.offset < b.offset; });
    auto view = found.packets.find(path);
    const PacketView none;
    const PacketView& packet = view == found.packets.end() ? none : view->second;
    PacketJudgement v = Judge(recorded, packet);
    if (packet.present && !v.ours) {
      say.At(Phase::kRounds, round.size(),
             "found " + ShownPath(path) + " to be another file than the one the group wrote to; it is left alone");
    }
    for (size_t i = 0; i < list.size(); ++i) {
      whole[list[i].record] = v.present[i];
      where[list[i].record] = path;
    }
    if (v.ours && v.cut) {
      CutBack cut;
      cut.path = path;
      cut.length = v.length;
      cut.found = v.size;
      cut.device = packet.device;
      cut.inode = packet.inode;
      cut.entries = std::move(list);
      cut.whole = std::move(v.present);
      cut.recordedFlags = state.flags;
      // Said once it is done: a cut refused (its flag held, the packet
      // changed) stops the run before the words.
      Sentence words = Words(cut);
      round.push_back(std::move(cut));
      say.At(Phase::kRounds, round.size(), std::move(words));
    }
  }
}

// The group's messages, each judged by where its output was found: a
// whole one marked (a letter it owes posted first), an absent one going
// out again; then a letter that went out in place of its message. True
// when anything is marked.
void JudgeMessages(const JournalState& state, const SettleFindings& found, Commit& commit, Saying& say,
                   std::map<int16_t, bool>& whole, std::map<int16_t, std::string>& where,
                   std::map<int16_t, JournalCarried>& carried) {
  const JournalGroup& last = state.last;
  std::vector<RecordMark>& marks = commit.marks.records;
  for (const JournalEntry& e : last.entries) {
    if (e.output != JournalEntry::kStored) continue;
    auto hit = found.stored.find(e.record);
    whole[e.record] = hit != found.stored.end() && !hit->second.empty();
    where[e.record] = whole[e.record] ? hit->second : e.path;
  }
  auto posted = [&](int16_t record) {
    return std::find(state.posted.begin(), state.posted.end(), record) != state.posted.end();
  };
  for (const JournalEntry& e : last.entries) {
    if (!whole[e.record]) {
      const std::string absent =
          MessageWords(e) + " is not in " + ShownPath(where[e.record]) + " (never written, or taken by the mailer already); it ";
      say.At(Phase::kMarks, marks.size(),
             Sentence{absent + "goes out again with the same MSGID serial",
                      absent + "would go out again with the same MSGID serial"});
      carried[e.record] = JournalCarried{e.record, e.number, e.serial};
      continue;
    }
    const bool unsent = found.unsent(e.record, e.number);
    const std::string complete = MessageWords(e) + " is complete in " + ShownPath(where[e.record]) + "; ";
    say.At(Phase::kMarks, marks.size(),
           Sentence{complete + (unsent ? "marked as sent" : "it was marked already"),
                    complete + (unsent ? "a run would mark it as sent" : "it was marked already")});
    if (!unsent) continue;
    carried.erase(e.record);
    for (const JournalLetter& l : last.letters) {
      if (l.record != e.record || posted(l.record)) continue;
      const std::string letter = " the letter to " + VisibleAscii(l.to) + " that " + MessageWords(e) + " owes";
      if (!found.letters) {
        // Letters go out only where the sysop asked for them.
        say.At(Phase::kMarks, marks.size(),
               Sentence{"does not post" + letter + ": ELVISMODE is not 1 on this board",
                        "a run would not post" + letter + ": ELVISMODE is not 1 on this board"});
        continue;
      }
      Letter post;
      post.letter = l;
      post.amongMarks = true;
      post.beforeMark = marks.size();
      post.words = Sentence{"posts" + letter, "a run would post" + letter};
      commit.letters.push_back(std::move(post));
    }
    marks.push_back(RecordMark{e.record, e.number});
  }
  // A letter that went out in place of its message.
  for (const JournalLetter& l : last.letters) {
    bool ofEntry = false;
    for (const JournalEntry& e : last.entries) ofEntry = ofEntry || e.record == l.record;
    if (ofEntry) continue;
    const std::string which =
        "message " + VisibleAscii(TrimBlanks(l.number)) + " (record " + std::to_string(l.record) + ")";
    if (!posted(l.record)) {
      say.At(Phase::kMarks, marks.size(),
             "found the letter to " + VisibleAscii(l.to) + " for " + which +
                 " perhaps not posted; the run meets the message again and writes the letter again");
      continue;
    }
    if (!found.unsent(l.record, l.number)) continue;
    const std::string letter = "the letter to " + VisibleAscii(l.to) + " for " + which + " posted; the message ";
    say.At(Phase::kMarks, marks.size(),
           Sentence{"found " + letter + "is marked", "a run would find " + letter + "would be marked"});
    marks.push_back(RecordMark{l.record, l.number});
  }
  commit.marks.sync = !marks.empty();
}

}  // namespace

Commit RecoverExport(const JournalState& state, const SettleFindings& found) {
  Commit commit;
  commit.direction = Commit::kExport;
  commit.settling = true;
  commit.writing = Commit::kInTurn;
  commit.rounds.emplace_back();
  Saying say{commit};
  if (!state.any) {
    // Cut short before its first block was whole: nothing was written after it.
    const std::string words = std::string(kJournalName) +
                              " without a whole group (a run stopped while writing it); nothing had "
                              "been written for it, so it ";
    say.At(Phase::kRounds, 0, Sentence{"found " + words + "is removed", "a run would find " + words + "would be removed"});
    commit.close.how = Close::kRemove;
    return commit;
  }
  std::map<int16_t, JournalCarried> carried;
  const JournalGroup& last = state.last;
  for (const JournalCarried& c : last.carried) carried[c.record] = c;
  const std::string group = std::to_string(last.entries.size()) + " message" + (last.entries.size() == 1 ? "" : "s");

  if (state.done) {
    for (const JournalEntry& e : last.entries) carried.erase(e.record);
  } else if (state.version == 1) {
    // An earlier version's record names no message's length or digest: a
    // message cut short or overwritten would pass for whole. Nothing is
    // cut or marked; each message goes out again with its serial, so a
    // copy that did get out is dropped as a duplicate where it arrives.
    say.At(Phase::kRounds, 0,
           "found an unfinished group of " + group + " in " + kJournalName +
               " of an earlier version of Pelidor: nothing is cut back or marked, and each message goes "
               "out again with the same MSGID serial");
    for (const JournalEntry& e : last.entries) carried[e.record] = JournalCarried{e.record, e.number, e.serial};
  } else {
    say.At(Phase::kRounds, 0,
           "found an unfinished group of " + group + " in " + kJournalName +
               ": a run stopped while writing it; each is judged by what its output holds");
    std::map<int16_t, bool> whole;
    std::map<int16_t, std::string> where;
    JudgePackets(state, found, commit, say, whole, where);
    JudgeMessages(state, found, commit, say, whole, where, carried);
  }
  // A carried message the board has since removed or marked needs nothing.
  for (auto it = carried.begin(); it != carried.end();) {
    if (found.unsent(it->first, it->second.number)) {
      ++it;
    } else {
      it = carried.erase(it);
    }
  }
  // A flag the journal names is removed only when it is judged Pelidor's own
  // and its process gone; an empty one, or anybody else's, stays.
  std::set<std::string> seen;
  for (const std::string& flag : state.flags) {
    if (found.staleOwnFlags.count(flag) == 0 || !seen.insert(flag).second) continue;
    const std::string held = " the busy flag " + ShownPath(flag) + " that the stopped run held";
    say.At(Phase::kClose, commit.close.flagsToRemove.size(), Sentence{"removed" + held, "a run would remove" + held});
    commit.close.flagsToRemove.push_back(flag);
  }
  // What goes out again keeps its serial in a new record; with nothing
  // carried, the journal goes.
  JournalGroup keep;
  keep.seq = last.seq + 1;
  for (const auto& c : carried) {
    commit.rounds.front().push_back(Carry{c.second.record, c.second.number, c.second.serial});
    keep.carried.push_back(c.second);
  }
  if (carried.empty()) {
    commit.close.how = Close::kRemove;
  } else {
    commit.close.how = Close::kReplace;
    commit.close.seq = keep.seq;
    commit.close.bytes = EncodeJournalStart() + EncodeGroup(keep) + EncodeDone(keep.seq);
  }
  return commit;
}

}  // namespace pel
