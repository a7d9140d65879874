/*
 * Builds the actions that settle an import's record a stopped run left. PlanImportSettlement uses
 * the survey to tell a finished posting from one it can take back, raising when it is neither,
 * then adds log lines for the kept mail and PlanImportFinish's steps. Each import action carries
 * the same shared record, and every plan returned holds one kEndRecord.
 */
#include "netmail/import_settling.h"

#include "platform/paths.h"
#include "text/failure.h"
#include "text/rules.h"

namespace pel {

namespace {

Action ImportAction(Action::Kind kind, const std::shared_ptr<const ImportRecord>& record) {
  Action a;
  a.kind = kind;
  a.imported = record;
  return a;
}

// Settling messages are built as warnings.
Action SayAction(const std::string& words, const std::string& would) { return ImportSay(words, would, true); }

}  // namespace

// Only the first and last numbers show: {7, 8, 9} gives "#7-9", {7} gives "#7", an empty list "".
std::string NumbersText(const std::vector<long>& numbers) {
  if (numbers.empty()) return "";
  if (numbers.size() == 1) return "#" + std::to_string(numbers.front());
  return "#" + std::to_string(numbers.front()) + "-" + std::to_string(numbers.back());
}

void PlanImportFinish(Plan& plan, const std::shared_ptr<const ImportRecord>& record, const std::string& inbound,
                      const std::string& badDir, const std::vector<std::string>& keptBytes,
                      const std::string& keptRefusal) {
  const ImportRecord& r = *record;
  // Order: the dupe base first when there are keys, then the received mark, or the kept mail and
  // the packet's removal, and kEndRecord last.
  if (!r.keys.empty()) plan.push_back(ImportAction(Action::kReplaceDupeBase, record));
  if (r.stored) {
    Action mark = ImportAction(Action::kMarkReceived, record);
    mark.path = PathIn(inbound, r.packet);
    mark.source = r.packet;
    plan.push_back(std::move(mark));
  } else {
    for (size_t i = 0; i < r.kept.size(); ++i) {
      Action keep = ImportAction(Action::kKeepMail, record);
      keep.path = PathIn(badDir, r.kept[i].name);
      keep.source = r.packet;
      keep.name = r.kept[i].name;
      keep.length = r.kept[i].length;
      keep.digest = r.kept[i].digest;
      // Bytes are attached only where keptBytes reaches index i; otherwise the action is not
      // marked known.
      if (i < keptBytes.size()) {
        keep.bytes = keptBytes[i];
        keep.known = true;
      }
      keep.words = keptRefusal;
      plan.push_back(std::move(keep));
    }
    Action remove = ImportAction(Action::kRemovePacket, record);
    remove.path = PathIn(inbound, r.packet);
    remove.source = r.packet;
    remove.into = inbound;
    plan.push_back(std::move(remove));
  }
  Action end;
  end.kind = Action::kEndRecord;
  plan.push_back(std::move(end));
}

Plan PlanImportSettlement(const std::shared_ptr<const ImportRecord>& record, const ImportSettlingSurvey& found) {
  const ImportRecord& r = *record;
  const std::string cannot = "cannot settle " + std::string(kJournalName) + ", an import's record: ";
  const std::string kept = "; the record is kept, and nothing was changed";
  const std::string what = r.stored ? "message" : "packet";
  Plan plan;
  if (r.posts) {
    const std::string named = r.packet + " (" + NumbersText(r.numbers) + ")";
    // Records in place with a changed checkpoint mean the posting finished: it is only announced,
    // and the finishing steps follow.
    if (found.recordsThere && !found.checkpointAsBefore) {
      plan.push_back(SayAction("finishes the import of " + named +
                                   ", whose messages a stopped run had posted; they are not posted again",
                               "would finish the import of " + named +
                                   ", whose messages a stopped run had posted; they are not posted again"));
    } else if (found.checkpointAsBefore) {
      Action back = ImportAction(Action::kTakeBackPosting, record);
      back.words = cannot + "the posting of " + named +
                   " was cut short, and the message file no longer holds what it left, so the board has "
                   "written since" + kept;
      plan.push_back(std::move(back));
      Action end;
      end.kind = Action::kEndRecord;
      plan.push_back(std::move(end));
      plan.push_back(SayAction("took back the posting of " + named +
                                   " that a stopped run left unfinished; the " + what + " is imported again",
                               "would take back the posting of " + named +
                                   " that a stopped run left unfinished; the " + what + " is then imported again"));
      return plan;
    } else {
      // Neither case holds: Raise stops settling and no plan is returned.
      Raise(kPathFileAccess, cannot + "the posting of " + named +
                                 " is neither whole nor as it was before, the board having written the "
                                 "message file since" + kept);
    }
  } else {
    plan.push_back(SayAction("finishes the import of " + r.packet + " that a stopped run left",
                             "would finish the import of " + r.packet + " that a stopped run left"));
  }
  // Log lines reach only as far as both the survey's destinations and the record's kept names.
  for (size_t i = 0; i < found.keptDestinations.size() && i < r.kept.size(); ++i) {
    const std::string mail = found.keptDestinations[i] + " as " + UpperAscii(r.kept[i].name) + " in BADDIR";
    Action line;
    line.kind = Action::kImportLog;
    line.words = "* Pelidor kept " + mail;
    line.would = "would keep " + mail;
    plan.push_back(std::move(line));
  }
  PlanImportFinish(plan, record, found.inbound, found.badDir, found.keptBytes,
                   cannot + r.packet + " is no longer the packet it names, and the mail it kept for other "
                                       "systems is not all in BADDIR" + kept);
  return plan;
}

Action ImportSay(const std::string& words, const std::string& would, bool warn) {
  Action a;
  a.kind = Action::kImportSay;
  a.words = words;
  a.would = would;
  a.warn = warn;
  return a;
}

}  // namespace pel
