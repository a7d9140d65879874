// The two writers of an exported message: a numbered stored message (.msg)
// in the netmail directory, or a packed message in the destination's
// outbound packet.
//
// A writer only reports what happened; the run decides what comes next.
// Every failure leaves no trace on disk: a new file appears complete or not
// at all, an appended packet gets back its exact former bytes.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "commit/probe.h"
#include "commit/seam.h"
#include "config/settings.h"
#include "outbound/assembly.h"
#include "outbound/message_bytes.h"
#include "outbound/numbering.h"
#include "outbound/targets.h"
#include "platform/dir_listing.h"
#include "platform/files.h"
#include "text/failure.h"

namespace pel {

// Attribute word of a stored message: private, kill/sent when configured,
// and local always.
int StoredAttributeWord(int attribute, bool killSent);

// A node whose busy flag this run holds, and its checked packet. A run
// keeps each until it ends, so the mailer never takes a packet in the
// middle of a run and the packet is walked only once.
struct HeldNode {
  std::string flag;    // native path of our busy flag (none when taking it was only told)
  std::string packet;  // native path of the packet; empty until it exists
  FileHandle file;     // the packet, open for writing, once it exists
  unsigned long lastUse = 0;
  // Where the packet stands with what the open group adds: its length, and
  // the bytes the group writes from `pendingFrom` on (`staged`: it has
  // some). They are built in `pending` and move into the group's output
  // when its outputs are planned (PlanGroupOutputs). A packet the group
  // makes is created then.
  uint64_t length = 0;
  uint64_t pendingFrom = 0;
  std::string pending;
  bool staged = false;
  bool pendingCreate = false;
  bool known = false;  // device and inode hold the packet's identity
  uint64_t device = 0, inode = 0;
  // The busy flag is to be taken with the group's other new flags, in one
  // round before its record (DoFlagWithGroup); until then it is not ours and
  // nothing at its name is ever removed for this node.
  bool flagPending = false;
};

// A stored message of the open group, written when the group is.
struct StagedStored {
  std::string dir;
  int number = 0;
  std::string bytes;
};

// Where a message of the open group goes, for the write-ahead record.
struct StagedPlace {
  bool packet = true;
  std::string path;      // the packet, or the netmail directory
  bool existed = false;  // the packet is there already: device and inode say which file
  uint64_t device = 0, inode = 0;
  uint64_t offset = 0;   // where its packed message starts
  int number = 0;        // the stored message's number
  uint64_t length = 0;   // the packed or stored message's bytes: how many,
  uint64_t digest = 0;   // and their digest
  uint64_t before = 0;   // existed, first of the group there: PacketPrefixDigest at `offset`
};

// The stored-message numbers this run has given (on disk or still
// planned): a mark for each number, and the highest, so that giving one
// and asking after one cost the same however many were given.
struct GivenNumbers {
  std::bitset<kHighestStoredNumber + 1> marks;
  int highest = 0;  // 0: none given yet
};
// Gives `number` (1 to kHighestStoredNumber); false when it was given
// before.
bool GiveNumber(GivenNumbers& given, int number);
bool NumberGiven(const GivenNumbers& given, int number);

// What the writers hold between messages.
struct WriterHold {
  GivenNumbers givenNumbers;  // stored-message numbers this run has given (on disk or still planned)
  bool numbersWrapped = false;  // numbering passed 32767 and started again (logged once)
  OutputFile output;  // the file being written for the current message
  MessageNumbers numbering;
  std::map<std::string, DirListing> listings;  // outbound directories by native path
  std::map<std::string, HeldNode> nodes;       // by native directory + "/" + base name (erased only
                                               // through EraseNode, which the places below follow)
  unsigned long useClock = 0;
  // The open group: the nodes with pending bytes (in the order first
  // touched), its stored messages, the flags taken since the last record.
  std::vector<std::string> stagedNodes;
  std::vector<StagedStored> stagedStored;
  std::vector<std::string> newFlags;
  std::set<std::string> deferredFlags;  // flags DoFlagWithGroup found free, until their node is held
  // Directories resolved once per run (forgotten after a failure).
  std::string outboundDir;
  std::map<std::string, std::string> resolvedDirs;
  // Zone and point directories that refused a new file of this run, with
  // the failure met: their destinations' mail goes to the netmail directory
  // for the rest of the run.
  std::map<std::string, Failure> refusedDirs;
  // The netmail directory as found, and its names brought up to date, once
  // per group: a name another program takes after that is met when the
  // group is written, and the message takes the next free number then.
  std::string netmailDir;
  bool numbersLooked = false;
  // A packet's names by its two ends, worked out once per run: they depend
  // on the addresses alone, and most messages go to a node met before.
  std::map<std::pair<uint64_t, uint64_t>, OutboundNames> namesOfEnds;
  std::string namesExtension;  // the flavour's extension the names were made with
  // By the same ends, the packet's directory and its node's key, once
  // every directory on the way was resolved above (the outbound directory,
  // and any zone or point directory): forgotten with those directories and
  // the names.
  struct PlaceOfEnds {
    std::string dir;
    std::string key;
    // The node of that key once the run holds it, found once rather than
    // for every message (EraseNode clears it when the node goes).
    std::pair<const std::string, HeldNode>* held = nullptr;
  };
  std::map<std::pair<uint64_t, uint64_t>, PlaceOfEnds> placeOfEnds;
};

// How the run carries out a step a writer hands it while planning: a
// node's zone or point directory, a stale flag of ours to remove, the busy
// flag to take, the walked packet to open for appending, the sweep of what
// a stopped process left. These are handed over one by one, not listed,
// because what comes next is judged on what the step left: a packet is
// looked at only while its node's flag is held. The steps are the kinds of
// commit/probe.h, each done (Do) or told (Tell, into the check's overlay);
// which of the two the writers get is bound once, where the run starts.
using StepFn = std::function<StepResult(WriterHold& hold, const Probe& p, std::vector<std::string>& lines,
                                        std::string& why)>;
// A step done (DoStep of commit/probe.h): a packet it opens becomes the
// file of its node in `hold`, in place of the one the node had.
StepResult DoProbe(WriterHold& hold, const Probe& p, std::vector<std::string>& lines, std::string& why);
// What a run's writers get: each step done, but a busy flag is only looked
// at (nothing may stand at its name) and taken later with the other new
// flags of the group, in one round (PlanFlagRound, TakeFlagsTogether).
StepResult DoFlagWithGroup(WriterHold& hold, const Probe& p, std::vector<std::string>& lines, std::string& why);

// Most packets a run holds open at once (never more than a quarter of the
// open-file limit, which a run raises toward the hard limit at its start);
// past it the least recently used one without output in the open group is
// closed. Its node keeps its busy flag to the end of the run.
constexpr size_t kHeldNodesMax = 1024;

// The stored-message writer, in the steps the run drives (it shows the
// writer's lines for every number tried): the bytes go to disk first, with
// no name; then numbers are tried until one is free.
struct StoredDraft {
  std::string dir;    // the netmail directory, as found on disk
  std::string bytes;  // the stored message
  int lastTried = 0;  // numbering never goes below a number already tried
  bool wrapped = false;  // numbers are taken from the lowest free one up
  std::string note;   // a line for the log, once per run, when numbering starts again
};
StoredDraft BeginStoredMessage(const Settings& settings, const Outgoing& m, WriterHold& hold);
// One above the highest number present, never 1 (1.msg is the tosser's);
// only names of plain decimal digits count. Past 32767 the lowest free
// number from 2 is taken (draft.note says so, once per run). The
// directory's names are looked at with the group's first stored message;
// the numbers the group gives are kept apart (givenNumbers).
int NextStoredNumber(WriterHold& hold, StoredDraft& draft);
// Gives the message the name n.msg in the open group, which takes the
// draft's bytes and directory; false when that name is taken (in any
// letter case), and the next number is to be tried.
bool PublishStoredMessage(WriterHold& hold, StoredDraft& draft, int number, StagedPlace* place = nullptr);

// The packet writer, in two steps: TakePacket finds (or makes) the node's
// directories, takes its busy flag and walks an existing packet; kBusy
// when the mailer holds the node, or its packet is damaged or not a packet
// at all (never written to; the log says which). Under BUSY WAIT such a
// message gets kWait instead: it waits unmarked for the next run. The
// lines for the log are added to `logLines`, in order, also when
// TakePacket raises: the run writes them. WriteToPacket then appends to it or creates it, so that the
// file is a whole packet after every message.
enum class PacketResult { kAppend, kCreate, kBusy, kWait };
struct PacketTarget {
  PacketResult result = PacketResult::kBusy;
  std::string why;   // kBusy, kWait: why the message goes to the netmail directory, or waits
  // kBusy, kWait: a problem of the destination's own (a directory or packet
  // that cannot be used), not a busy flag somebody holds.
  bool destinationProblem = false;
  // kAppend, kCreate: the held node, its key and all, where the hold keeps
  // it (valid while the hold keeps the node: the message is written with
  // no second look-up and no copy of the key).
  std::pair<const std::string, HeldNode>* held = nullptr;
  std::string create;   // kCreate: native path of the packet to be made (PacketPath: the path either way)
  bool walked = false;  // an existing packet was walked for this message (its node's first)
};
PacketTarget TakePacket(const Settings& settings, int16_t ownZone, const Outgoing& m,
                        WriterHold& hold, const StepFn& step, const Overlay& told,
                        std::vector<std::string>& logLines);
// Adds the packed message to the open group; `place` receives where it
// goes.
void WriteToPacket(const Outgoing& m, WriterHold& hold, const PacketTarget& target,
                   StagedPlace* place = nullptr);

// Whether the open group holds output not yet written.
bool GroupHasOutput(const WriterHold& hold);
// The busy flags of the nodes the open group touches and the run does not
// hold yet, each with what its node's packet must be once it is held.
// Changes nothing.
std::vector<FlagTake> PlanFlagRound(const WriterHold& hold);
// Takes the flags of a round together: every flag written under no name,
// write-back started for all, each synced, then each linked to its name.
// Then, with the flags held, each of their nodes' packets is checked to be
// as it was planned (a walked packet the same file of the same length, a
// packet to be made still absent). When a name was taken meanwhile or a
// packet changed, the group cannot go out as planned and nothing of it is
// written: the words say what changed (`code` is the failure a stop for it
// reports); the node whose flag somebody else made, or whose packet
// changed, is let go (a flag of somebody else's never removed), the flags
// linked by the round stay the run's. A zone or point directory that
// refuses a flag (EACCES, EPERM ...) is kept in `hold.refusedDirs` and no
// flag of the round is linked: planned again, that destination's mail goes
// to the netmail directory. Raises on any other OS failure.
struct RoundChange {
  std::string why;  // "" when every flag was taken and every packet is as planned
  ErrorCode code = kPathFileAccess;
};
RoundChange TakeFlagsTogether(WriterHold& hold, const std::vector<FlagTake>& flags);
// The writer's part of the board (commit/seam.h), bound to `hold`: the
// flag round, the packets a round opens or makes, the numbers taken, the
// directories that refuse a new packet.
void BindHold(Board& board, WriterHold& hold);
// Takes the node at `it` out of the hold and out of the places that point
// at it.
void EraseNode(WriterHold& hold, std::map<std::string, HeldNode>::iterator it);
// Lets go of the node `key` (its packet closed, its busy flag removed) so
// that its next message judges it anew: the flag taken again, the packet
// found and walked again. Returns words when the flag could not be removed.
std::string ForgetNode(WriterHold& hold, const std::string& key);
// Plans and writes the open group's outputs, in one round; returns the log
// lines.
std::vector<std::string> WriteStagedOutputs(WriterHold& hold);
// Forgets the open group's outputs (after they are written, told, or
// undone). A node whose packet `told` holds goes on from the packet as the
// told outputs would leave it: the next message goes after them, and what
// the file held before no longer tells where its messages start.
void ClearGroup(WriterHold& hold, const Overlay& told);

// The export lines of the run log.
std::string StoredExportLine(const Outgoing& m, const std::string& toName,
                             const std::string& fileName);
std::string PacketExportLine(const Outgoing& m, const std::string& toName);
// The same lines appended to `out`.
void AppendStoredExportLine(std::string& out, const Outgoing& m, std::string_view toName,
                            std::string_view fileName);
void AppendPacketExportLine(std::string& out, const Outgoing& m, std::string_view toName);

// Undoes the current message's output; never raises. Returns words when
// the undo itself failed ("" when all went well).
std::string ReleaseWriterOutput(WriterHold& hold);
// Lets go of everything held: the busy flags are removed. Returns a line for
// every flag that could not be removed.
std::vector<std::string> CloseWriterHold(WriterHold& hold);

// Takes the busy flag `flag` as a run takes a node's; false when an entry
// of that name exists.
bool TakeFlag(const std::string& flag);

// Where the packet lies, for the words of the run and the check.
std::string PacketPath(const PacketTarget& target);

// Removes what a killed run left in the board directory and the netmail
// and outbound trees: its temporary files (only Pelidor's own, by their
// name, and only regular files) and its own busy flags whose process no
// longer runs; it never passes through a link in the trees. Returns the
// log lines: one per removal, and one per foreign busy flag older than 12
// hours (left alone). The sweep is planned directory by directory
// (PlanLeftovers, which only lists) and each step carried out by `step`:
// told only (TellProbe), it removes nothing, gives the lines about flags and
// none about temporary files, and keeps the flags it would remove in the
// overlay the step was bound to (Overlay::flagsGone).
std::vector<Probe> PlanLeftovers(const Settings& settings);
std::vector<std::string> RemoveLeftovers(const Settings& settings, WriterHold& hold, const StepFn& step);

// The failure codes of a missing directory: the path named no directory.
std::string ExistingDirectory(const std::string& dosDir);

}  // namespace pel
