// The steps a writer hands the run while it plans, one at a time, because
// what comes next is judged on what the step left (a packet is looked at
// only while its node's flag is held): a destination's directory to make,
// a stale busy flag of Pelidor's own to remove, a flag to take, a walked
// packet to open for appending, and the sweep of what a stopped process
// left. Each is a kind with two facets: Do (what a run does: kDone, or
// kRefused with `why` when what it requires no longer holds; an OS failure
// raises; a packet opened is handed back in `opened`, for the writer to
// keep as its node's) and Tell (what the check says: whether it could be done, raising
// the failure doing it would meet; kTold: the writer goes on as though it
// were done, and the overlay the check's commits fill keeps what the step
// would leave: the busy flags it would have removed).
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "commit/overlay.h"
#include "platform/handle.h"

namespace pel {

// What came of one step: done on the disk, told only (the check; the plan
// goes on as though it were done), or refused because what it requires no
// longer holds (`why` says what).
enum class StepResult { kDone, kTold, kRefused };

// Why a packet is not opened to append: it is not the file that was walked.
extern const char kChangedSinceWalk[];

namespace probe {

// A destination's zone or point directory; nothing may stand there.
struct MakeDirectory {
  std::string path;
};
// A busy flag, removed while it is judged Pelidor's own and stale.
struct RemoveStaleFlag {
  std::string path;
};
// Our busy flag; nothing may stand at its name (`known`: the directory's
// listing, read just before, shows nothing there).
struct TakeFlag {
  std::string path;
  bool known = false;
};
// The packet of node `node` opened to append: still the file of device
// and inode (when `known`), `length` long.
struct OpenPacket {
  std::string path;
  std::string node;
  uint64_t length = 0;
  bool known = false;
  uint64_t device = 0, inode = 0;
};
// What a stopped process left in the directory `dir`: Pelidor's own
// temporary files (regular files, by their name); a flag's takeover left
// half done; busy flags of Pelidor's own whose process no longer runs.
struct SweepTemporaries {
  std::string dir;
};
struct SettleClaims {
  std::string dir;
};
struct SweepFlags {
  std::string dir;
};

}  // namespace probe

using Probe = std::variant<probe::MakeDirectory, probe::RemoveStaleFlag, probe::TakeFlag, probe::OpenPacket,
                           probe::SweepTemporaries, probe::SettleClaims, probe::SweepFlags>;

StepResult Do(const probe::MakeDirectory& p, FileHandle& opened, std::vector<std::string>& lines, std::string& why);
StepResult Do(const probe::RemoveStaleFlag& p, FileHandle& opened, std::vector<std::string>& lines, std::string& why);
StepResult Do(const probe::TakeFlag& p, FileHandle& opened, std::vector<std::string>& lines, std::string& why);
StepResult Do(const probe::OpenPacket& p, FileHandle& opened, std::vector<std::string>& lines, std::string& why);
StepResult Do(const probe::SweepTemporaries& p, FileHandle& opened, std::vector<std::string>& lines, std::string& why);
StepResult Do(const probe::SettleClaims& p, FileHandle& opened, std::vector<std::string>& lines, std::string& why);
StepResult Do(const probe::SweepFlags& p, FileHandle& opened, std::vector<std::string>& lines, std::string& why);

StepResult Tell(const probe::MakeDirectory& p, Overlay& told, std::vector<std::string>& lines, std::string& why);
StepResult Tell(const probe::RemoveStaleFlag& p, Overlay& told, std::vector<std::string>& lines, std::string& why);
StepResult Tell(const probe::TakeFlag& p, Overlay& told, std::vector<std::string>& lines, std::string& why);
StepResult Tell(const probe::OpenPacket& p, Overlay& told, std::vector<std::string>& lines, std::string& why);
StepResult Tell(const probe::SweepTemporaries& p, Overlay& told, std::vector<std::string>& lines, std::string& why);
StepResult Tell(const probe::SettleClaims& p, Overlay& told, std::vector<std::string>& lines, std::string& why);
StepResult Tell(const probe::SweepFlags& p, Overlay& told, std::vector<std::string>& lines, std::string& why);

// Either facet of whichever kind `p` is.
StepResult DoStep(FileHandle& opened, const Probe& p, std::vector<std::string>& lines, std::string& why);
StepResult TellProbe(Overlay& told, const Probe& p, std::vector<std::string>& lines, std::string& why);

}  // namespace pel
