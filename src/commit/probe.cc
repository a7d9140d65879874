/*
 * Carries out and checks the planning steps declared in probe.h. Each kind of Probe has a Do
 * overload that acts on the disk and a Tell overload that only judges whether the run could act.
 * DoStep and TellProbe choose the overload by visiting the variant. Tell notes in the overlay's
 * flagsGone the busy flags a run would remove, so a later TakeFlag check can treat those names as
 * free. Steps whose preconditions no longer hold return kRefused, and Tell raises an OsFailure
 * where the run would lack permission.
 */
#include "commit/probe.h"

#include <cerrno>
#include <set>

#include "fido/outbound_names.h"
#include "platform/dir_listing.h"
#include "platform/durable.h"
#include "platform/files.h"
#include "platform/flags.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "text/rules.h"

namespace pel {

// Both OpenPacket facets put this text in `why` when the file no longer matches what the walk
// recorded.
const char kChangedSinceWalk[] = "changed since it was walked";

namespace {

// The check's counterpart of RemoveOwnStaleFlag: it judges the flag the same way but removes
// nothing.
bool JudgedOwnStale(const std::string& flag) { return LookAtFlag(flag).owner == FlagOwner::kOwnStale; }

// Busy flags: only Pelidor's own, of a process that no longer runs, hold
// a node for nobody (`gone` removes one, or judges that a run would).
// Anybody else's stay; an old one is worth a word.
void SweepFlagsIn(const std::string& dir, bool (*gone)(const std::string&), std::set<std::string>* told,
                  std::vector<std::string>& lines) {
  // A Failure while listing or looking ends the sweep quietly, and lines already added stay in
  // `lines`.
  try {
    for (const DirEntry& e : ListDirectory(dir)) {
      // Only non-directory entries whose last four characters match kBusyFlagEnding, ignoring
      // case, are looked at. The size test comes first so that substr never gets a start past the
      // name.
      if (e.isDirectory || e.name.size() < 4 ||
          !EqualsNoCase(e.name.substr(e.name.size() - 4), kBusyFlagEnding)) {
        continue;
      }
      std::string flag = PathIn(dir, e.name);
      if (gone(flag)) {
        // `told` is null in the run. In the check it collects the flags the plan treats as
        // removed, which Tell for TakeFlag consults.
        if (told != nullptr) told->insert(flag);
        lines.push_back("* Pelidor removed " + ShownPath(flag) + ", left behind by a process that stopped");
        continue;
      }
      // A flag not judged gone is looked at again, and only a foreign one older than
      // kOldForeignFlagSeconds gets a line. Ages are shown in whole hours, so 90000 seconds reads
      // as 25.
      FlagLook look = LookAtFlag(flag);
      if (look.exists && look.owner == FlagOwner::kForeign &&
          look.ageSeconds > kOldForeignFlagSeconds) {
        lines.push_back("* Pelidor found the busy flag " + ShownPath(flag) + ", " +
                        std::to_string(look.ageSeconds / 3600) +
                        " hours old and not its own; left alone (the program that made it "
                        "may have stopped without removing it)");
      }
    }
  } catch (const Failure&) {
  }
}

}  // namespace

StepResult Do(const probe::MakeDirectory& p, FileHandle&, std::vector<std::string>&, std::string&) {
  MakeDirectory(p.path);
  return StepResult::kDone;
}

StepResult Do(const probe::RemoveStaleFlag& p, FileHandle&, std::vector<std::string>&, std::string&) {
  // kRefused whenever RemoveOwnStaleFlag returns false.
  return RemoveOwnStaleFlag(p.path) ? StepResult::kDone : StepResult::kRefused;
}

StepResult Do(const probe::TakeFlag& p, FileHandle&, std::vector<std::string>&, std::string&) {
  return CreateFlagFile(p.path, OwnFlagText()) ? StepResult::kDone : StepResult::kRefused;
}

StepResult Do(const probe::OpenPacket& p, FileHandle& opened, std::vector<std::string>&, std::string& why) {
  FileHandle file = OpenSharedFile(p.path, why, true);
  if (!HandleOpen(file)) return StepResult::kRefused;
  FileIdentity id = IdentityOfOpenFile(file, p.path);
  // The size must equal the walked length exactly, while device and inode are compared only when
  // `known`. On a mismatch the handle is closed here, and `opened` is left untouched.
  if (id.size != p.length || (p.known && (id.device != p.device || id.inode != p.inode))) {
    CloseHandle(file);
    why = kChangedSinceWalk;
    return StepResult::kRefused;
  }
  // `opened` is set only once every check has passed.
  opened = file;
  return StepResult::kDone;
}

StepResult Do(const probe::SweepTemporaries& p, FileHandle&, std::vector<std::string>& lines, std::string&) {
  for (const std::string& name : RemoveStaleTempFiles(p.dir)) {
    lines.push_back("* Pelidor removed " + ShownPath(PathIn(p.dir, name)) + ", left behind by a process that stopped");
  }
  return StepResult::kDone;
}

StepResult Do(const probe::SettleClaims& p, FileHandle&, std::vector<std::string>& lines, std::string&) {
  for (std::string& line : SettleLeftoverClaims(p.dir)) lines.push_back(std::move(line));
  return StepResult::kDone;
}

StepResult Do(const probe::SweepFlags& p, FileHandle&, std::vector<std::string>& lines, std::string&) {
  SweepFlagsIn(p.dir, RemoveOwnStaleFlag, nullptr, lines);
  return StepResult::kDone;
}

StepResult Tell(const probe::MakeDirectory& p, Overlay&, std::vector<std::string>&, std::string&) {
  // In the words of the run, which would make it there.
  if (!MayCreateIn(DirectoryOf(p.path))) throw OsFailure(EACCES, "create the directory", p.path);
  return StepResult::kTold;
}

StepResult Tell(const probe::RemoveStaleFlag& p, Overlay& told, std::vector<std::string>&, std::string&) {
  if (!JudgedOwnStale(p.path)) return StepResult::kRefused;
  told.flagsGone.insert(p.path);
  return StepResult::kTold;
}

StepResult Tell(const probe::TakeFlag& p, Overlay& told, std::vector<std::string>&, std::string&) {
  // Nothing may stand at the name, but a flag the plan removed.
  if (LookAtEntry(p.path).kind != EntryKind::kMissing && told.flagsGone.count(p.path) == 0) {
    return StepResult::kRefused;
  }
  // In the words of the run, which makes the flag as a new file there.
  if (!MayCreateIn(DirectoryOf(p.path))) throw OsFailure(EACCES, "create a file in", DirectoryOf(p.path));
  return StepResult::kTold;
}

StepResult Tell(const probe::OpenPacket& p, Overlay&, std::vector<std::string>&, std::string& why) {
  FileIdentity id = IdentityOfPath(p.path);
  // Nothing is opened. The identity is read from the path, and a missing file is refused as
  // changed.
  if (!id.present || id.size != p.length || (p.known && (id.device != p.device || id.inode != p.inode))) {
    why = kChangedSinceWalk;
    return StepResult::kRefused;
  }
  // Only write permission is checked, and it is raised as the failure that opening the file would
  // meet.
  if (!MayWrite(p.path)) throw OsFailure(EACCES, "open", p.path);
  return StepResult::kTold;
}

// Nothing a sysop needs to hear of before a run.
StepResult Tell(const probe::SweepTemporaries&, Overlay&, std::vector<std::string>&, std::string&) {
  return StepResult::kTold;
}

// Nothing a sysop needs to hear of before a run.
StepResult Tell(const probe::SettleClaims&, Overlay&, std::vector<std::string>&, std::string&) {
  return StepResult::kTold;
}

StepResult Tell(const probe::SweepFlags& p, Overlay& told, std::vector<std::string>& lines, std::string&) {
  // Passing flagsGone lets later TakeFlag checks treat the swept flags as gone.
  SweepFlagsIn(p.dir, JudgedOwnStale, &told.flagsGone, lines);
  return StepResult::kTold;
}

StepResult DoStep(FileHandle& opened, const Probe& p, std::vector<std::string>& lines, std::string& why) {
  // std::visit picks the Do overload for the probe's kind, so a kind added to Probe without a Do
  // overload does not compile.
  return std::visit([&](const auto& k) { return Do(k, opened, lines, why); }, p);
}

StepResult TellProbe(Overlay& told, const Probe& p, std::vector<std::string>& lines, std::string& why) {
  return std::visit([&](const auto& k) { return Tell(k, told, lines, why); }, p);
}

}  // namespace pel
