#include "outbound/writers.h"

#include "outbound/writer_outputs.h"
#include <algorithm>
#include <cerrno>
#include <initializer_list>
#include <memory>
#include <string_view>

#include "commit/apply.h"
#include "commit/platform_os.h"
#include "outbound/message_bytes.h"
#include "outbound/group_bound.h"
#include "fido/layout.h"
#include "fido/packet_walk.h"
#include "commit/settling.h"
#include "platform/durable.h"
#include "platform/flags.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "text/bytes.h"
#include "text/failure.h"
#include "text/rules.h"

namespace pel {

namespace {

const char kBusyLine[] = "* Pelidor detected a Binkley .BSY flag and wrote to Netmail area instead";

// A destination's zone or point directory, found in any letter case;
// made when missing. It must be a directory of its own: a link there (to
// anywhere) or any other kind of entry is not used, and `why` says in words
// what stands there instead. `exists` is false for a directory the plan
// makes that is not on disk (a step only told), and for everything below.
std::string DestinationDirectory(WriterHold& hold, const StepFn& step, const std::string& nativePath,
                                 bool& exists, std::string& why) {
  if (!exists || !why.empty()) return nativePath;
  ResolvedPath r = ResolvePath(nativePath);
  if (!r.exists) {
    std::vector<std::string> lines;
    std::string refused;
    if (step(hold, probe::MakeDirectory{nativePath}, lines, refused) != StepResult::kDone) {
      exists = false;
      return nativePath;
    }
    r = ResolvePath(nativePath);
  }
  const std::string path = r.exists ? r.path : nativePath;
  EntryLook look = LookAtEntry(path);
  if (look.kind == EntryKind::kMissing) RaiseDirectoryMissing("use the directory", nativePath);
  if (look.kind != EntryKind::kDirectory) why = ShownPath(path) + " alone: it is " + look.words + ", not a directory";
  return path;
}

// The listing of an outbound directory, brought up to date. Only a few
// directories are kept (each holds a watch); past that all are let go.
DirListing& OutboundListing(WriterHold& hold, const std::string& dir) {
  constexpr size_t kKeptListings = 16;
  if (hold.listings.count(dir) == 0 && hold.listings.size() >= kKeptListings) {
    for (auto& entry : hold.listings) CloseListing(entry.second);
    hold.listings.clear();
  }
  DirListing& listing = hold.listings[dir];
  std::vector<DirChange> changes;
  RefreshListing(listing, dir, changes);
  return listing;
}

size_t HeldNodesLimit() {
  size_t limit = kHeldNodesMax;
  limit = static_cast<size_t>(std::min<uint64_t>(limit, OpenFileLimit() / 4));
  return std::max<size_t>(limit, 1);
}

// Closes the node's packet and removes our busy flag; returns words when
// the flag could not be removed.
std::string LetGoOfNode(HeldNode& node);

// Removes our busy flag; returns words when that failed.
std::string RemoveOwnFlag(const std::string& flag) {
  if (flag.empty()) return std::string();
  const int err = RemoveFileIfThere(flag);
  return err == 0 ? std::string() : OsFailure(err, "remove the busy flag", flag).what;
}

// Lets go of the least recently used node when the run holds too many.
std::string LetGoOfNode(HeldNode& node) {
  CloseHandle(node.file);
  // A flag not taken yet is not ours: whatever stands at its name stays.
  if (node.flagPending) return std::string();
  return RemoveOwnFlag(node.flag);
}

// Past the limit of open packets the least recently used one is closed
// (not one with output in the open group); its node keeps its busy flag to
// the end of the run, so that no node costs more than one flag per run, and
// its next message opens the packet again.
void MakeRoomForNode(WriterHold& hold) {
  size_t open = 0;
  for (const auto& entry : hold.nodes) open += HandleOpen(entry.second.file) ? 1 : 0;
  if (open < HeldNodesLimit()) return;
  auto oldest = hold.nodes.end();
  for (auto it = hold.nodes.begin(); it != hold.nodes.end(); ++it) {
    if (!HandleOpen(it->second.file) || it->second.staged) continue;
    if (oldest == hold.nodes.end() || it->second.lastUse < oldest->second.lastUse) oldest = it;
  }
  if (oldest == hold.nodes.end()) return;
  CloseHandle(oldest->second.file);
}

// Takes the node's busy flag. False when somebody else holds it: any flag
// but one that Pelidor left from a process that no longer runs, which is
// removed (with a log line) and taken; `holder` then says whose it is.
// Nothing at the flag's name is ever followed or removed unless it is such
// a flag.
bool TakeNode(WriterHold& hold, const StepFn& step, const Overlay& told, DirListing& listing, const std::string& dir,
              const OutboundNames& names, std::string& ownFlag,
              std::vector<std::string>& logLines, std::string& holder) {
  ownFlag = PathIn(dir, names.busyFlag);
  std::string found = FindInListing(listing, names.busyFlag);
  // A flag the sweep at the start removes in the plan, but not on disk
  // (told only), is gone all the same.
  if (told.flagsGone.count(PathIn(dir, found)) != 0) found.clear();
  std::vector<std::string> lines;
  std::string refused;
  if (!found.empty()) {
    std::string flag = PathIn(dir, found);
    if (step(hold, probe::RemoveStaleFlag{flag}, lines, refused) == StepResult::kRefused) {
      // Whose it is, in the words of the check: a flag of Pelidor's own
      // whose process runs belongs to another run, not to the mailer.
      holder = LookAtFlag(flag).owner == FlagOwner::kOwnLive ? "another Pelidor run" : "the mailer";
      return false;
    }
    logLines.push_back("* Pelidor removed the busy flag " + ShownPath(flag) +
                          " of a process that no longer runs");
  }
  // The listing, brought up to date just before, holds no entry of that
  // name in any letter case: a look at the name itself would tell no more.
  const StepResult taken = step(hold, probe::TakeFlag{ownFlag, found.empty()}, lines, refused);
  // Told only: no flag of ours is on disk to be removed at the end.
  if (taken == StepResult::kTold) ownFlag.clear();
  return taken != StepResult::kRefused;
}

// A zone or point directory in which the run may not make a file (one that
// refused a file before, or that the run's user may not write): its node's
// busy flag and packet cannot be made, and that destination's mail goes to
// the netmail directory. Raises the failure a new file there would meet.
void RefuseUnwritableDirectory(const WriterHold& hold, const std::string& dir) {
  const auto refused = hold.refusedDirs.find(dir);
  if (refused != hold.refusedDirs.end()) throw refused->second;
  if (!MayCreateIn(dir)) throw OsFailure(EACCES, "create a file in", dir);
}

// The words of a message sent to the netmail directory because of its
// destination alone, or left waiting for the next run (`waits`: BUSY WAIT).
PacketTarget Diverted(std::vector<std::string>& logLines, std::string why, bool waits) {
  PacketTarget target;
  target.result = waits ? PacketResult::kWait : PacketResult::kBusy;
  target.destinationProblem = true;
  target.why = std::move(why);
  logLines.push_back("* Pelidor " + target.why +
                     (waits ? "; the message waits unmarked for the next run"
                            : "; the message went to the Netmail area"));
  return target;
}

// PacketPrefixDigest of a held packet that was there before the group,
// read through its handle (opened again for the while when it was closed
// to stay within the open-file limit).
uint64_t PrefixDigestOfHeldPacket(const HeldNode& node, uint64_t offset) {
  if (HandleOpen(node.file)) return PacketPrefixDigestAt(node.file, offset, node.packet);
  FileHandle file = OpenExistingNoFollow(node.packet, false);
  try {
    uint64_t d = PacketPrefixDigestAt(file, offset, node.packet);
    CloseHandle(file);
    return d;
  } catch (...) {
    CloseHandle(file);
    throw;
  }
}

}  // namespace

std::string PacketPath(const PacketTarget& target) {
  if (target.result == PacketResult::kCreate || target.held == nullptr) return target.create;
  return target.held->second.packet;
}

bool TakeFlag(const std::string& flag) { return CreateFlagFile(flag, OwnFlagText()); }

std::string ExistingDirectory(const std::string& dosDir) {
  // An empty setting names no directory (not the root of the disk); a
  // trailing separator names the same directory as none.
  std::string dir = dosDir;
  while (dir.size() > 1 && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
  if (dir.empty()) Raise(kPathNotFound, "no directory is configured");
  // A name Windows would change, or take for a device, is refused as the
  // message file's is, not looked for as another directory.
  RefuseUnusableName(NativeSeparators(dir), "use the directory");
  ResolvedPath r = ResolvePath(dir);
  if (!r.isDirectory) {
    Raise(kPathNotFound, ShownPath(dir) + (r.exists ? ": not a directory" : ": directory not found"));
  }
  return r.path;
}

int StoredAttributeWord(int attribute, bool killSent) {
  return (attribute == 1 ? 1 : 0) | (killSent ? 128 : 0) | 256;
}

std::string StoredExportLine(const Outgoing& m, const std::string& toName,
                             const std::string& fileName) {
  std::string line;
  AppendStoredExportLine(line, m, toName, fileName);
  return line;
}

void AppendStoredExportLine(std::string& out, const Outgoing& m, std::string_view toName,
                            std::string_view fileName) {
  const std::string_view to = m.destinationText;
  const size_t kept = to.find_last_not_of(' ');
  AppendJoined(out, {"  From:  ", m.fromName, " @ ", m.originText, " To:  ", toName, " @ ",
                    to.substr(0, kept == std::string_view::npos ? 0 : kept + 1), " (", fileName, ")"});
}

std::string PacketExportLine(const Outgoing& m, const std::string& toName) {
  std::string line;
  AppendPacketExportLine(line, m, toName);
  return line;
}

void AppendPacketExportLine(std::string& out, const Outgoing& m, std::string_view toName) {
  const std::string_view from = std::string_view(m.fromName).substr(0, kPackedFromLimit - 1);
  AppendJoined(out, {"  From:  ", from, " @ ", m.originText, " To:  ", toName, " @ ", m.destinationText});
  if (m.routed) AppendJoined(out, {" via ", m.viaText});
}

StoredDraft BeginStoredMessage(const Settings& settings, const Outgoing& m, WriterHold& hold) {
  StoredDraft draft;
  if (hold.netmailDir.empty()) hold.netmailDir = ExistingDirectory(settings.netmailDir);
  draft.dir = hold.netmailDir;
  draft.bytes = BuildStoredMessage(m, StoredAttributeWord(m.attribute, settings.killSent));
  return draft;
}

bool GiveNumber(GivenNumbers& given, int number) {
  if (number < 1 || number > kHighestStoredNumber) {
    Raise(kInternalError, "internal error: no stored message is numbered " + PlainNumber(number));
  }
  if (given.marks.test(static_cast<size_t>(number))) return false;
  given.marks.set(static_cast<size_t>(number));
  given.highest = std::max(given.highest, number);
  return true;
}

bool NumberGiven(const GivenNumbers& given, int number) {
  return number >= 1 && number <= kHighestStoredNumber && given.marks.test(static_cast<size_t>(number));
}

namespace {

bool NumberTaken(const WriterHold& hold, int n) {
  return hold.numbering.values.count(static_cast<double>(n)) > 0 || NumberGiven(hold.givenNumbers, n) ||
         NameTaken(hold.numbering, PlainNumber(n) + ".msg");
}

}  // namespace

int NextStoredNumber(WriterHold& hold, StoredDraft& draft) {
  // One above the highest number present (1.msg is left to the tosser),
  // never below a number already tried, so numbering always moves on.
  if (!hold.numbersLooked) {
    RefreshNumbers(hold.numbering, draft.dir);
    hold.numbersLooked = true;
  }
  if (!draft.wrapped) {
    double highest = HighestNumber(hold.numbering);
    highest = std::max(highest, double(hold.givenNumbers.highest));
    if (highest < 1) highest = 1;
    if (highest < draft.lastTried) highest = draft.lastTried;
    if (highest + 1 <= kHighestStoredNumber) {
      draft.lastTried = static_cast<int>(highest + 1);
      return draft.lastTried;
    }
    // A number at the top (or a name past it) would stop all numbering:
    // the gaps below are used instead.
    draft.wrapped = true;
    draft.lastTried = 1;
    if (!hold.numbersWrapped) {
      hold.numbersWrapped = true;
      draft.note = "* Pelidor found stored message number " + PlainNumber(static_cast<long long>(highest)) +
                   " in " + ShownPath(draft.dir) + "; new stored messages take the lowest free numbers from 2";
    }
  }
  for (int n = std::max(2, draft.lastTried + 1); n <= kHighestStoredNumber; ++n) {
    if (!NumberTaken(hold, n)) {
      draft.lastTried = n;
      return n;
    }
  }
  Raise(kFileAlreadyExists, "cannot create a stored message in " + ShownPath(draft.dir) +
                                ": every number from 2 to 32767 is taken");
}

bool PublishStoredMessage(WriterHold& hold, StoredDraft& draft, int number, StagedPlace* place) {
  std::string name = PlainNumber(number) + ".msg";
  // A name taken in any letter case, or given to another message of the
  // group, sends the writer back to numbering.
  if (NameTaken(hold.numbering, name)) return false;
  if (!GiveNumber(hold.givenNumbers, number)) return false;
  if (place != nullptr) {
    *place = StagedPlace{};
    place->packet = false;
    place->path = draft.dir;
    place->number = number;
    place->length = draft.bytes.size();
    place->digest = Digest64(draft.bytes);
  }
  hold.stagedStored.push_back(StagedStored{std::move(draft.dir), number, std::move(draft.bytes)});
  return true;
}

namespace {

// The names of the packet that carries `m`, as MakeOutboundNames gives
// them, kept by the packet's ends: the ends' numbers decide them (the byte
// texts of an address are those of its numbers).
const OutboundNames& NamesOfPacket(WriterHold& hold, const Outgoing& m, int16_t ownZone, const Flavor& flavor,
                                   std::pair<uint64_t, uint64_t>& ends) {
  const FidoAddress& o = m.routed ? m.packetOrigin : m.origin;
  const FidoAddress& d = m.routed ? m.via : m.destination;
  auto bits = [](long v) { return static_cast<uint64_t>(static_cast<uint16_t>(v)); };
  ends = {bits(d.zone) << 48 | bits(d.net) << 32 | bits(d.node) << 16 | bits(d.point),
          bits(ownZone) << 32 | bits(o.net) << 16 | bits(o.node)};
  if (hold.namesExtension != flavor.extension) {
    hold.namesOfEnds.clear();
    hold.placeOfEnds.clear();
    hold.namesExtension = flavor.extension;
  }
  auto it = hold.namesOfEnds.find(ends);
  if (it == hold.namesOfEnds.end()) it = hold.namesOfEnds.emplace(ends, MakeOutboundNames(m, ownZone, flavor)).first;
  return it->second;
}

// The target of a message to a node the run holds, in the directory
// `dir`: its packet, or the packet to be made there.
PacketTarget HeldTarget(WriterHold& hold, std::pair<const std::string, HeldNode>& held, const std::string& dir,
                        const OutboundNames& names) {
  PacketTarget target;
  held.second.lastUse = ++hold.useClock;
  target.held = &held;
  if (held.second.packet.empty()) {
    target.result = PacketResult::kCreate;
    target.create = PathIn(dir, names.packet);
  } else {
    target.result = PacketResult::kAppend;
  }
  return target;
}

}  // namespace

namespace {

// The node the run holds for ends met before whose place is known, found
// once and kept with the place; nullptr when the run holds none there.
std::pair<const std::string, HeldNode>* HeldAtPlace(WriterHold& hold, WriterHold::PlaceOfEnds& known) {
  if (known.held == nullptr) {
    auto held = hold.nodes.find(known.key);
    if (held != hold.nodes.end()) known.held = &*held;
  }
  return known.held;
}

// The directory below the outbound `dir` that the packet of `names` lies
// in: its zone directory, then its point directory, each resolved once per
// run (and made by `step` when missing). `exists` turns false for a
// directory a step only told; `why` says what stands where a directory
// should be (the destination's mail is diverted then). Raises what the
// directories met: the caller judges whether that is the destination's own.
void FindPacketDirectory(WriterHold& hold, const StepFn& step, const OutboundNames& names, std::string& dir,
                         bool& exists, std::string& why) {
  auto resolved = [&](const std::string& nativePath) {
    auto known = hold.resolvedDirs.find(nativePath);
    if (known != hold.resolvedDirs.end()) return known->second;
    std::string found = DestinationDirectory(hold, step, nativePath, exists, why);
    if (exists && why.empty()) hold.resolvedDirs[nativePath] = found;
    return found;
  };
  if (names.otherZone) dir = resolved(ZoneDirectoryName(dir, names.zoneText));
  if (names.pointDirectory && exists && why.empty()) {
    dir = resolved(PathIn(dir, names.nodeText + kPointDirectoryEnding));
  } else if (names.pointDirectory) {
    dir = DestinationDirectory(hold, step, PathIn(dir, names.nodeText + kPointDirectoryEnding), exists, why);
  }
}

// The busy flag of the node of `names` in `dir`: the mailer's (in any
// letter case) keeps the node from this run, false and `holder` says whose
// it is; otherwise this run takes the flag (`ownFlag`), as the mailer
// would, and keeps it to the end of the run. `existing`: the node's packet
// as the directory lists it once the flag is held ("" for none).
bool TakeNodeFlag(WriterHold& hold, const StepFn& step, const Overlay& told, const std::string& dir,
                  const std::string& outbound, const OutboundNames& names, std::string& ownFlag,
                  std::string& existing, std::vector<std::string>& logLines, std::string& holder) {
  if (dir != outbound) RefuseUnwritableDirectory(hold, dir);
  DirListing& listing = OutboundListing(hold, dir);
  if (!TakeNode(hold, step, told, listing, dir, names, ownFlag, logLines, holder)) return false;
  // Whether the packet exists is decided while the flag is held: the
  // mailer may have sent and removed it just before. A flag left for
  // the group's round is not held yet; the round judges the packet
  // again once it is (the listing was brought up to date just now).
  if (hold.deferredFlags.count(ownFlag) == 0) {
    std::vector<DirChange> changes;
    RefreshListing(listing, dir, changes);
  }
  existing = FindInListing(listing, names.packet);
  return true;
}

// The target of a message whose node's busy flag somebody else holds:
// it waits (BUSY WAIT) or goes to the netmail directory, the log told.
PacketTarget FlagHeldTarget(const Outgoing& m, bool waits, std::string why, std::vector<std::string>& logLines) {
  PacketTarget target;
  target.why = std::move(why);
  if (waits) {
    target.result = PacketResult::kWait;
    logLines.push_back("* Pelidor left the message to " + VisibleAscii(m.destinationText) +
                       " unmarked; it waits: " + target.why);
  } else {
    target.result = PacketResult::kBusy;
    logLines.push_back(kBusyLine);
  }
  return target;
}

// Opens the existing packet `path` of the node `held` without following a
// link and walks it whole, read only, before anything is added to it; then
// `step` opens it to append. "" when the node holds it so (`walked` set);
// otherwise the words why it is left alone.
std::string OpenExistingPacket(WriterHold& hold, const StepFn& step, std::pair<const std::string, HeldNode>& held,
                               const std::string& path, bool& walked) {
  std::string problem;
  // A packet that changed between its walk and its opening is walked
  // once more; changed again, it is left alone.
  for (int look = 1; look <= 2 && problem.empty(); ++look) {
    try {
      // Only a regular file with one link is a packet to append to:
      // through a link or a second name the caller's message would land
      // anywhere. It is looked at first; opened to append once it walks
      // whole, and only while it is still the file that was walked.
      std::string notAFile;
      CloseHandle(held.second.file);
      FileHandle file = OpenSharedFile(path, notAFile, false);
      held.second.file = file;
      PacketWalk walk;
      if (HandleOpen(file)) {
        walk = WalkPacketFile(file, path);
        FileIdentity id = IdentityOfOpenFile(file, path);
        held.second.length = id.size;
        held.second.known = id.present;
        held.second.device = id.device;
        held.second.inode = id.inode;
      }
      if (!HandleOpen(file)) {
        problem = "left " + ShownPath(path) + " alone: it " + notAFile + ", not a sound packet";
      } else if (!walk.ok) {
        problem = "left " + ShownPath(path) + " alone: not a sound packet at byte " +
                  std::to_string(walk.failOffset) + " (" + walk.reason + ")";
      } else {
        const probe::OpenPacket open{path, held.first, held.second.length, held.second.known,
                                     held.second.device, held.second.inode};
        std::vector<std::string> lines;
        std::string refused;
        if (step(hold, open, lines, refused) != StepResult::kRefused) {
          walked = true;
          return std::string();
        }
        if (refused == kChangedSinceWalk && look == 1) continue;
        problem = "left " + ShownPath(path) + " alone: it " + refused + ", not a sound packet";
      }
    } catch (const Failure& f) {
      if (!ConfinedToDestination(f.osError)) throw;
      problem = "left " + ShownPath(path) + " alone: " + f.what;
    }
  }
  return problem;
}

}  // namespace

PacketTarget TakePacket(const Settings& settings, int16_t ownZone, const Outgoing& m,
                        WriterHold& hold, const StepFn& step, const Overlay& told,
                        std::vector<std::string>& logLines) {
  std::pair<uint64_t, uint64_t> ends;
  const OutboundNames& names = NamesOfPacket(hold, m, ownZone, settings.flavor, ends);
  // The outbound directory itself is the whole system's: a problem there
  // stops the run. What lies below it for one destination only diverts
  // that destination's mail to the netmail directory.
  // Each directory is resolved once per run; a failure forgets them all.
  if (hold.outboundDir.empty()) hold.outboundDir = ExistingDirectory(settings.outboundDir);
  const std::string& outbound = hold.outboundDir;
  // Ends met before, every directory on the way resolved: their place is
  // known, and nothing below is worked out again. Most messages go to a
  // node the run holds, and are done with here.
  const auto place = hold.placeOfEnds.find(ends);
  const bool placeKnown = place != hold.placeOfEnds.end();
  if (placeKnown) {
    std::pair<const std::string, HeldNode>* known = HeldAtPlace(hold, place->second);
    if (known != nullptr) return HeldTarget(hold, *known, place->second.dir, names);
  }
  // Words for a diverted message only: most messages never need them.
  auto destinationWords = [&m]() { return "destination " + VisibleAscii(m.destinationText); };
  // The node whose busy flag guards the packet: the via node of a routed
  // message.
  auto flagNodeWords = [&m, &destinationWords]() {
    if (!m.routed) return destinationWords();
    return VisibleAscii(m.viaText) + ", the node " + destinationWords() + " is routed via";
  };
  const bool waits = settings.busyWaits();
  std::string dir = placeKnown ? place->second.dir : outbound;
  std::string key = placeKnown ? place->second.key : std::string();
  bool exists = true;
  std::string why;
  if (!placeKnown) {
    try {
      FindPacketDirectory(hold, step, names, dir, exists, why);
    } catch (const Failure& f) {
      if (!ConfinedToDestination(f.osError)) throw;
      return Diverted(logLines, "could not use the outbound directory of " + destinationWords() + ": " + f.what,
                      waits);
    }
  }
  // A zone or point directory that is a link, or no directory at all, is
  // passed over: nothing is written through it.
  if (!why.empty()) return Diverted(logLines, "left " + why, waits);

  if (!placeKnown) {
    key = PathIn(dir, names.baseName);
    if (exists) hold.placeOfEnds.emplace(ends, WriterHold::PlaceOfEnds{dir, key});
  }
  bool walked = false;
  auto held = hold.nodes.find(key);
  if (held == hold.nodes.end()) {
    std::string ownFlag;
    std::string existing;
    try {
      std::string holder = "the mailer";
      if (exists && !TakeNodeFlag(hold, step, told, dir, outbound, names, ownFlag, existing, logLines, holder)) {
        return FlagHeldTarget(m, waits, holder + " holds the busy flag of " + flagNodeWords(), logLines);
      }
    } catch (const Failure& f) {
      if (dir == outbound || !ConfinedToDestination(f.osError)) throw;
      return Diverted(logLines, "could not take the busy flag of " + destinationWords() + ": " + f.what, waits);
    }
    MakeRoomForNode(hold);
    // Held from here on: whatever fails next, the end of the run lets the
    // flag go.
    HeldNode fresh;
    fresh.flag = ownFlag;
    fresh.flagPending = !ownFlag.empty() && hold.deferredFlags.erase(ownFlag) > 0;
    held = hold.nodes.emplace(key, fresh).first;
    if (!ownFlag.empty()) hold.newFlags.push_back(ownFlag);
    if (!existing.empty()) {
      const std::string path = PathIn(dir, existing);
      const std::string problem = OpenExistingPacket(hold, step, *held, path, walked);
      if (!problem.empty()) {
        std::string letGo = LetGoOfNode(held->second);
        EraseNode(hold, held);
        PacketTarget target = Diverted(logLines, problem, waits);
        if (!letGo.empty()) logLines.push_back("* Pelidor " + letGo);
        return target;
      }
      held->second.packet = path;
    }
  }
  PacketTarget target = HeldTarget(hold, *held, dir, names);
  target.walked = walked;
  return target;
}

void WriteToPacket(const Outgoing& m, WriterHold& hold, const PacketTarget& target,
                   StagedPlace* place) {
  HeldNode& node = target.held->second;
  StagedPlace where;
  const bool first = !node.staged;
  if (first) hold.stagedNodes.push_back(target.held->first);
  node.staged = true;
  size_t start = 0;
  if (!node.packet.empty()) {
    // Over the packet end: the end follows the group's last message.
    where.existed = node.known && !node.pendingCreate;
    where.device = node.device;
    where.inode = node.inode;
    where.offset = node.length - 2;
    if (first) {
      node.pendingFrom = where.offset;
      // What the packet held before the group, by which a later run knows
      // it again after a crash.
      if (where.existed) where.before = PrefixDigestOfHeldPacket(node, where.offset);
    }
    start = node.pending.size();
    AppendPackedMessage(node.pending, m, kPacketEndSize);
    node.length += node.pending.size() - start;
  } else {
    node.packet = target.create;
    node.pendingCreate = true;
    node.known = false;
    node.pendingFrom = 0;
    node.pending = BuildPacketHeader(m);
    where.offset = node.pending.size();
    start = node.pending.size();
    AppendPackedMessage(node.pending, m, kPacketEndSize);
    node.length = node.pending.size() + 2;
  }
  // The packed message is built straight into the node's pending bytes.
  const std::string_view packed = std::string_view(node.pending).substr(start);
  where.path = node.packet;
  where.length = packed.size();
  where.digest = Digest64(packed);
  if (place != nullptr) *place = std::move(where);
}

bool GroupHasOutput(const WriterHold& hold) {
  return !hold.stagedNodes.empty() || !hold.stagedStored.empty();
}

std::vector<Output> PlanGroupOutputs(WriterHold& hold) {
  std::vector<Output> outputs;
  outputs.reserve(hold.stagedNodes.size() + 1);
  for (const std::string& key : hold.stagedNodes) {
    HeldNode& node = hold.nodes.at(key);
    if (!node.staged) continue;
    // The packet end after the bytes, in the room their builder left for it.
    node.pending.append(kPacketEndSize, '\0');
    if (node.pendingCreate) {
      outputs.emplace_back(PacketMake{node.packet, std::move(node.pending)});
    } else {
      outputs.emplace_back(
          PacketAppend{node.packet, node.file, node.pendingFrom, std::move(node.pending), node.known, node.device,
                       node.inode});
    }
    node.pending.clear();
  }
  const size_t firstStored = outputs.size();
  for (StagedStored& s : hold.stagedStored) {
    StoredPublish* into = nullptr;
    for (size_t at = firstStored; at < outputs.size() && into == nullptr; ++at) {
      StoredPublish& there = std::get<StoredPublish>(outputs[at]);
      if (there.dir == s.dir) into = &there;
    }
    if (into == nullptr) into = &std::get<StoredPublish>(outputs.emplace_back(StoredPublish{s.dir, {}}));
    into->messages.push_back(StoredPublish::Message{s.number, std::move(s.bytes)});
  }
  return outputs;
}

namespace {

std::string NameOfPath(const std::string& path) {
  size_t slash = path.rfind('/');
  return path.substr(slash == std::string::npos ? 0 : slash + 1);
}

// Most new files a round keeps open at once, within what the open-file
// limit leaves beside the packets the run holds and its own files.
size_t NewFilesAtOnce(const WriterHold& hold) {
  uint64_t used = kFilesBesidePackets;
  for (const auto& entry : hold.nodes) used += HandleOpen(entry.second.file) ? 1 : 0;
  const uint64_t limit = OpenFileLimit();
  const uint64_t room = limit > used ? limit - used : 0;
  return static_cast<size_t>(std::clamp<uint64_t>(room / 2, 8, kGroupMessagesMax));
}

// The new files of a round, each open under no name until it is linked.
struct NewOutputs {
  std::vector<OutputFile> files;
  ~NewOutputs() {
    for (OutputFile& f : files) AbandonOutput(f);
  }
};

}  // namespace

std::vector<FlagTake> PlanFlagRound(const WriterHold& hold) {
  std::vector<FlagTake> round;
  for (const auto& entry : hold.nodes) {
    const HeldNode& node = entry.second;
    if (!node.flagPending) continue;
    FlagTake f;
    f.path = node.flag;
    f.nodeKey = entry.first;
    f.packet = node.packet;
    f.create = node.pendingCreate;
    f.length = node.staged ? node.pendingFrom + kPacketEndSize : node.length;
    f.known = node.known;
    f.device = node.device;
    f.inode = node.inode;
    round.push_back(std::move(f));
  }
  return round;
}

namespace {

// Whether the flag's packet is still as the group planned it, now that the
// flag is held: a walked packet the same file, as long as it was; a packet
// the group makes not there in any letter case. `why` says what changed.
bool PacketAsPlanned(WriterHold& hold, const FlagTake& flag, std::string& why) {
  if (flag.packet.empty()) return true;
  if (flag.create) {
    const std::string dir = DirectoryOf(flag.packet);
    DirListing& listing = OutboundListing(hold, dir);
    const std::string found = FindInListing(listing, NameOfPath(flag.packet));
    if (found.empty()) return true;
    why = ShownPath(PathIn(dir, found)) + " appeared";
    return false;
  }
  FileIdentity id = IdentityOfPath(flag.packet);
  if (id.present && id.size == flag.length &&
      (!flag.known || (id.device == flag.device && id.inode == flag.inode))) {
    return true;
  }
  why = ShownPath(flag.packet) + " changed since it was walked";
  return false;
}

}  // namespace

RoundChange TakeFlagsTogether(WriterHold& hold, const std::vector<FlagTake>& first) {
  const size_t count = first.size();
  const std::string text = OwnFlagText();
  std::string taken;        // a flag somebody else made meanwhile
  std::string changed;      // a packet that changed meanwhile
  const Failure* refused = nullptr;  // a zone or point directory that refused its flag
  std::set<std::string> notOurs;  // nodes whose flag the round did not link
  try {
    NewOutputs round;
    round.files.resize(count);
    size_t begun = 0;
    for (; begun < count && refused == nullptr; ++begun) {
      const std::string dir = DirectoryOf(first[begun].path);
      try {
        BeginNewFile(round.files[begun], dir, NewFileAccess::kOwnerAndGroup);
      } catch (const Failure& f) {
        // A zone or point directory that takes no new file holds up its
        // own destination only: remembered, so that its mail goes to the
        // netmail directory when the group is planned again.
        if (dir == hold.outboundDir || !ConfinedToDestination(f.osError)) throw;
        refused = &hold.refusedDirs.emplace(dir, f).first->second;
        break;
      }
      WriteOutput(round.files[begun], text);
      StartWritingBack(round.files[begun].handle);
    }
    if (refused != nullptr) {
      // Nothing of the round is linked: the group is planned again.
      for (size_t i = 0; i < count; ++i) notOurs.insert(first[i].nodeKey);
      begun = 0;
    }
    // Each flag's contents are on disk before it has a name, so that no
    // crash leaves a flag nobody could judge; the names need no sync: a
    // flag lost in a crash held nothing.
    for (size_t i = 0; i < begun; ++i) SyncFileData(round.files[i].handle, first[i].path);
    for (size_t i = 0; i < begun; ++i) {
      HeldNode& node = hold.nodes.at(first[i].nodeKey);
      if (!taken.empty() || !PublishNewFile(round.files[i], NameOfPath(first[i].path), false, false)) {
        if (taken.empty()) taken = first[i].path;
        notOurs.insert(first[i].nodeKey);
        continue;
      }
      node.flagPending = false;
    }
  } catch (...) {
    for (size_t i = 0; i < count; ++i) {
      if (hold.nodes.at(first[i].nodeKey).flagPending) notOurs.insert(first[i].nodeKey);
    }
    for (const std::string& key : notOurs) {
      CloseHandle(hold.nodes.at(key).file);
      EraseNode(hold, hold.nodes.find(key));
    }
    throw;
  }
  // With the flags held, each node's packet must be as the group planned.
  std::vector<std::string> letGo(notOurs.begin(), notOurs.end());
  if (taken.empty() && refused == nullptr) {
    for (size_t i = 0; i < count && changed.empty(); ++i) {
      std::string why;
      if (!PacketAsPlanned(hold, first[i], why)) {
        changed = why;
        letGo.push_back(first[i].nodeKey);
      }
    }
  }
  for (const std::string& key : letGo) {
    HeldNode& node = hold.nodes.at(key);
    LetGoOfNode(node);
    hold.newFlags.erase(std::remove(hold.newFlags.begin(), hold.newFlags.end(), node.flag), hold.newFlags.end());
    EraseNode(hold, hold.nodes.find(key));
  }
  RoundChange found;
  if (refused != nullptr) {
    found.why = "a zone or point directory refusing the busy flag of a node (" + refused->what + ")";
    found.code = refused->code;
  } else if (!taken.empty()) {
    found.why = "the busy flag " + ShownPath(taken) + " made by another program after Pelidor looked";
    found.code = kFileAlreadyExists;
  } else if (!changed.empty()) {
    found.why = changed + " before Pelidor held its busy flag";
  }
  return found;
}

namespace {

// The nodes of the open group by their packets, found once per group as
// its round first asks.
struct StagedPackets {
  WriterHold& hold;
  std::map<std::string, HeldNode*> nodes;
  bool found = false;
  HeldNode& Of(const std::string& packet) {
    if (!found) {
      for (const std::string& key : hold.stagedNodes) {
        auto it = hold.nodes.find(key);
        if (it != hold.nodes.end()) nodes.emplace(it->second.packet, &it->second);
      }
      found = true;
    }
    auto it = nodes.find(packet);
    if (it == nodes.end()) Raise(kInternalError, "internal error: " + ShownPath(packet) + " is no packet of the group");
    return *it->second;
  }
};

}  // namespace

void BindHold(Board& board, WriterHold& hold) {
  auto staged = std::make_shared<StagedPackets>(StagedPackets{hold, {}, false});
  board.takeFlags = [&hold](const std::vector<FlagTake>& flags) {
    const RoundChange found = TakeFlagsTogether(hold, flags);
    return FlagsTaken{found.why, found.code};
  };
  board.holdPacket = [staged](const std::string& packet, const FileHandle& file, const FileIdentity* made) {
    HeldNode& node = staged->Of(packet);
    node.file = file;
    if (made == nullptr) return;
    node.known = made->present;
    node.device = made->device;
    node.inode = made->inode;
    node.pendingCreate = false;
    node.staged = false;
  };
  board.packetWritten = [staged](const std::string& packet) { staged->Of(packet).staged = false; };
  board.newFilesAtOnce = [&hold] { return NewFilesAtOnce(hold); };
  board.numberTaken = [&hold](int number) { return NumberTaken(hold, number); };
  // A zone or point directory that takes no new packet holds up its own
  // destination only: remembered for the group's next plan.
  board.refusedNewPacket = [&hold](const std::string& dir, const Failure& f) {
    if (dir == hold.outboundDir || !ConfinedToDestination(f.osError)) return false;
    hold.refusedDirs.emplace(dir, f);
    return true;
  };
}

void EraseNode(WriterHold& hold, std::map<std::string, HeldNode>::iterator it) {
  for (auto& place : hold.placeOfEnds) {
    if (place.second.held == &*it) place.second.held = nullptr;
  }
  hold.nodes.erase(it);
}

std::string ForgetNode(WriterHold& hold, const std::string& key) {
  auto held = hold.nodes.find(key);
  if (held == hold.nodes.end()) return std::string();
  std::string problem = LetGoOfNode(held->second);
  EraseNode(hold, held);
  return problem;
}

std::vector<std::string> WriteStagedOutputs(WriterHold& hold) {
  return WriteGroupOutputs(hold, PlanGroupOutputs(hold));
}

std::vector<std::string> WriteGroupOutputs(WriterHold& hold, const std::vector<Output>& round) {
  Written written;
  if (round.empty()) return written.notes;
  Seam seam;
  seam.os = PlatformOs();
  BindHold(seam.board, hold);
  WriteRound(round, 0, seam, written);
  return written.notes;
}

void ClearGroup(WriterHold& hold, const Overlay& told) {
  for (const std::string& key : hold.stagedNodes) {
    auto it = hold.nodes.find(key);
    if (it == hold.nodes.end()) continue;
    HeldNode& node = it->second;
    auto toldPacket = told.packets.find(node.packet);
    if (toldPacket != told.packets.end()) {
      node.length = toldPacket->second;
      node.pendingCreate = false;
      node.known = false;
    } else if (node.pendingCreate) {
      // Never made: the node's next message makes the packet anew.
      node.packet.clear();
      node.pendingCreate = false;
      node.length = 0;
    } else if (node.staged) {
      node.length = node.pendingFrom + 2;
    }
    node.pending.clear();
    node.staged = false;
  }
  hold.stagedNodes.clear();
  hold.stagedStored.clear();
  hold.netmailDir.clear();
  hold.numbersLooked = false;
}

std::string ReleaseWriterOutput(WriterHold& hold) {
  hold.outboundDir.clear();
  hold.resolvedDirs.clear();
  hold.placeOfEnds.clear();
  hold.netmailDir.clear();
  hold.numbersLooked = false;
  return AbandonOutput(hold.output);
}

std::vector<std::string> CloseWriterHold(WriterHold& hold) {
  std::vector<std::string> problems;
  std::string undo = ReleaseWriterOutput(hold);
  if (!undo.empty()) problems.push_back(undo);
  // The removals are not synced. Everything the flags guarded is on disk
  // by now; a flag that a power loss right after the run brings back holds
  // a dead process's pid on another boot, so the next run (and its check)
  // judges it Pelidor's own and stale and removes it, with a log line.
  // Until then a mailer may leave that node alone: mail waits, none is
  // lost or sent twice. A sync per outbound directory on every run would
  // buy only that.
  for (auto& entry : hold.nodes) {
    // A flag never taken (its group was not written) is nobody's to remove.
    std::string problem = LetGoOfNode(entry.second);
    if (!problem.empty()) problems.push_back(problem);
  }
  hold.nodes.clear();  // the places that pointed at them went with the output above
  CloseNumbers(hold.numbering);
  for (auto& entry : hold.listings) CloseListing(entry.second);
  hold.listings.clear();
  return problems;
}

StepResult DoProbe(WriterHold& hold, const Probe& p, std::vector<std::string>& lines, std::string& why) {
  const auto* open = std::get_if<probe::OpenPacket>(&p);
  if (open == nullptr) {
    FileHandle none;
    return DoStep(none, p, lines, why);
  }
  HeldNode& node = hold.nodes.at(open->node);
  FileHandle opened;
  const StepResult result = DoStep(opened, p, lines, why);
  if (result == StepResult::kDone) {
    CloseHandle(node.file);
    node.file = opened;
  }
  return result;
}

StepResult DoFlagWithGroup(WriterHold& hold, const Probe& p, std::vector<std::string>& lines, std::string& why) {
  const probe::TakeFlag* take = std::get_if<probe::TakeFlag>(&p);
  if (take == nullptr) return DoProbe(hold, p, lines, why);
  // Nothing may stand at the name now (unless the directory's listing has
  // just shown none); the flag itself is made with the group's other new
  // flags, before its record, where a name taken meanwhile is refused.
  if (!take->known && LookAtEntry(take->path).kind != EntryKind::kMissing) return StepResult::kRefused;
  hold.deferredFlags.insert(take->path);
  return StepResult::kDone;
}

std::vector<Probe> PlanLeftovers(const Settings& settings) {
  std::vector<Probe> plan;
  auto sweep = [&](const std::string& dir) { plan.emplace_back(probe::SweepTemporaries{dir}); };
  auto sweepFlags = [&](const std::string& dir) {
    plan.emplace_back(probe::SettleClaims{dir});
    plan.emplace_back(probe::SweepFlags{dir});
  };
  auto existing = [](const std::string& dosDir) {
    try {
      return ExistingDirectory(dosDir);
    } catch (const Failure&) {
      return std::string();
    }
  };
  // The board directory, where the state file is replaced through
  // temporary files.
  sweep("");
  std::string netmail = existing(settings.netmailDir);
  if (!netmail.empty()) sweep(netmail);
  std::string outbound = existing(settings.outboundDir);
  if (outbound.empty() || outbound == "/") return plan;
  // The outbound (which may be the sysop's link), its zone directories
  // beside it, and the point directories inside each; the sweep never
  // passes through a link found in the tree.
  size_t slash = outbound.rfind('/');
  std::string parent = slash == std::string::npos ? "." : outbound.substr(0, slash == 0 ? 1 : slash);
  std::string base = slash == std::string::npos ? outbound : outbound.substr(slash + 1);
  std::vector<std::string> trees;
  try {
    for (const DirEntry& e : ListDirectory(parent)) {
      if (!e.isDirectory) continue;
      const std::string zonePrefix = ZoneDirectoryName(base, "");
      if (e.name == base) {
        trees.push_back(parent == "." ? e.name : PathIn(parent, e.name));
      } else if (!e.isLink && e.name.size() > zonePrefix.size() &&
                 EqualsNoCase(e.name.substr(0, zonePrefix.size()), zonePrefix)) {
        trees.push_back(parent == "." ? e.name : PathIn(parent, e.name));
      }
    }
  } catch (const Failure&) {
    trees.push_back(outbound);
  }
  for (const std::string& tree : trees) {
    sweep(tree);
    sweepFlags(tree);
    try {
      for (const DirEntry& e : ListDirectory(tree)) {
        if (e.isDirectory && !e.isLink && e.name.size() > 4 &&
            EqualsNoCase(e.name.substr(e.name.size() - 4), kPointDirectoryEnding)) {
          sweep(PathIn(tree, e.name));
          sweepFlags(PathIn(tree, e.name));
        }
      }
    } catch (const Failure&) {
    }
  }
  return plan;
}

std::vector<std::string> RemoveLeftovers(const Settings& settings, WriterHold& hold, const StepFn& step) {
  std::vector<std::string> lines;
  std::string why;
  for (const Probe& p : PlanLeftovers(settings)) step(hold, p, lines, why);
  return lines;
}

}  // namespace pel
