#include "netmail/writers.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "netmail/layout.h"
#include "netmail/packet_walk.h"
#include "platform/flags.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "text/bytes.h"
#include "text/failure.h"
#include "text/rules.h"

namespace pel {

namespace {

const char kBusyLine[] = "* Pelidor detected a Binkley .BSY flag and wrote to Netmail area instead";

std::string NoZero(std::string_view text) { return ZeroToBlank(text); }

std::string ZeroEnded(std::string_view text) {
  std::string out = ZeroToBlank(text);
  out.push_back('\0');
  return out;
}

std::string Cut(const std::string& text, size_t max) { return text.substr(0, max); }

// A destination's zone or point directory, found in any letter case;
// created when missing. It must be a directory of its own: a link there (to
// anywhere) or any other kind of entry is not used, and `why` says in words
// what stands there instead. `exists` is false in a dry run for a directory
// a run would create (and for everything below one).
std::string DestinationDirectory(const WriterHold& hold, const std::string& nativePath,
                                 bool& exists, std::string& why) {
  if (!exists || !why.empty()) return nativePath;
  ResolvedPath r = ResolvePath(nativePath);
  if (!r.exists) {
    if (hold.dry) {
      size_t slash = nativePath.rfind('/');
      std::string parent =
          slash == std::string::npos ? "." : nativePath.substr(0, slash == 0 ? 1 : slash);
      if (!MayCreateIn(parent)) throw OsFailure(EACCES, "create the directory", nativePath);
      exists = false;
      return nativePath;
    }
    MakeDirectory(nativePath);
    r = ResolvePath(nativePath);
  }
  const std::string path = r.exists ? r.path : nativePath;
  EntryLook look = LookAtEntry(path);
  if (look.kind == EntryKind::kMissing) RaiseDirectoryMissing("use the directory", nativePath);
  if (look.kind != EntryKind::kDirectory) why = path + " alone: it is " + look.words + ", not a directory";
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
  struct rlimit files;
  size_t limit = kHeldNodesMax;
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
    limit = std::min<size_t>(limit, static_cast<size_t>(files.rlim_cur / 4));
  }
  return std::max<size_t>(limit, 1);
}

// Closes the node's packet and removes our busy flag; returns words when
// the flag could not be removed.
std::string LetGoOfNode(HeldNode& node);

// Removes our busy flag; returns words when that failed.
std::string RemoveOwnFlag(const std::string& flag) {
  if (flag.empty() || unlink(flag.c_str()) == 0 || errno == ENOENT) return std::string();
  return OsFailure(errno, "remove the busy flag", flag).what;
}

// Lets go of the least recently used node when the run holds too many.
std::string LetGoOfNode(HeldNode& node) {
  if (node.fd >= 0) close(node.fd);
  node.fd = -1;
  return RemoveOwnFlag(node.flag);
}

void MakeRoomForNode(WriterHold& hold, RunLog& log) {
  if (hold.nodes.size() < HeldNodesLimit()) return;
  auto oldest = hold.nodes.begin();
  for (auto it = hold.nodes.begin(); it != hold.nodes.end(); ++it) {
    if (it->second.lastUse < oldest->second.lastUse) oldest = it;
  }
  std::string problem = LetGoOfNode(oldest->second);
  hold.nodes.erase(oldest);
  if (!problem.empty()) WriteLogLine(log, "* Pelidor " + problem);
}

// Takes the node's busy flag. False when somebody else holds it: any flag
// but one that Pelidor left from a process that no longer runs, which is
// removed (with a log line) and taken. Nothing at the flag's name is ever
// followed or removed unless it is such a flag.
bool TakeNode(const WriterHold& hold, DirListing& listing, const std::string& dir,
              const OutboundNames& names, std::string& ownFlag, RunLog& log) {
  ownFlag = PathIn(dir, names.busyFlag);
  std::string found = FindInListing(listing, names.busyFlag);
  if (!found.empty()) {
    std::string flag = PathIn(dir, found);
    if (hold.dry ? LookAtFlag(flag).owner != FlagOwner::kOwnStale : !RemoveOwnStaleFlag(flag)) {
      return false;
    }
    WriteLogLine(log, "* Pelidor removed the busy flag " + flag +
                          " of a process that no longer runs");
  }
  if (hold.dry) {
    if (!MayCreateIn(dir)) throw OsFailure(EACCES, "create the busy flag", ownFlag);
    ownFlag.clear();
    return true;
  }
  return CreateFlagFile(ownFlag, OwnFlagText());
}

// The words of a message sent to the netmail directory because of its
// destination alone.
PacketTarget Diverted(RunLog& log, std::string why) {
  PacketTarget target;
  target.result = PacketResult::kBusy;
  target.why = std::move(why);
  WriteLogLine(log, "* Pelidor " + target.why + "; the message went to the Netmail area");
  return target;
}

}  // namespace

std::string PacketPath(const PacketTarget& target) { return PathIn(target.dir, target.name); }

std::string ExistingDirectory(const std::string& dosDir) {
  // An empty setting names no directory (not the root of the disk); a
  // trailing separator names the same directory as none.
  std::string dir = dosDir;
  while (dir.size() > 1 && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
  if (dir.empty()) Raise(kPathNotFound, "no directory is configured");
  ResolvedPath r = ResolvePath(dir);
  if (!r.isDirectory) {
    Raise(kPathNotFound, dir + (r.exists ? ": not a directory" : ": directory not found"));
  }
  return r.path;
}

int StoredAttributeWord(int attribute, bool killSent) {
  return (attribute == 1 ? 1 : 0) | (killSent ? 128 : 0) | 256;
}

std::string BuildStoredMessage(const Outgoing& m, int attributeWord) {
  const FidoAddress& o = m.origin;
  const FidoAddress& d = m.destination;
  const LayoutField* f = kStoredMessageLayout;
  std::string out;
  out.reserve(kStoredHeaderSize + m.body.size() + 1);
  PutZeroFilledText(out, 0, f[kMsgFrom], NoZero(m.fromName));
  PutZeroFilledText(out, 0, f[kMsgTo], NoZero(m.toName));
  PutZeroFilledText(out, 0, f[kMsgSubject], NoZero(m.subject));
  PutField(out, 0, f[kMsgDateTime], DateTimeText(m));
  PutWordField(out, 0, f[kMsgTimesRead], 0);
  PutWordField(out, 0, f[kMsgDestNode], d.node);
  PutWordField(out, 0, f[kMsgOrigNode], o.node);
  PutWordField(out, 0, f[kMsgCost], 0);
  PutWordField(out, 0, f[kMsgOrigNet], o.net);
  PutWordField(out, 0, f[kMsgDestNet], d.net);
  PutWordField(out, 0, f[kMsgDestZone], d.zone);
  PutWordField(out, 0, f[kMsgOrigZone], o.zone);
  PutWordField(out, 0, f[kMsgDestPoint], d.point);
  PutWordField(out, 0, f[kMsgOrigPoint], o.point);
  PutWordField(out, 0, f[kMsgReplyTo], 0);
  PutWordField(out, 0, f[kMsgAttribute], attributeWord);
  PutWordField(out, 0, f[kMsgNextReply], 0);
  out += ZeroEnded(m.body);
  return out;
}

std::string BuildPacketHeader(const Outgoing& m) { return EncodePacketHeader(PacketHeaderFor(m)); }

std::string BuildPackedMessage(const Outgoing& m) {
  const FidoAddress& o = m.origin;
  const FidoAddress& d = m.destination;
  const LayoutField* f = kPackedMessageLayout;
  std::string out;
  PutWordField(out, 0, f[kPmType], 2);
  PutWordField(out, 0, f[kPmOrigNode], o.node);
  PutWordField(out, 0, f[kPmDestNode], d.node);
  PutWordField(out, 0, f[kPmOrigNet], o.net);
  PutWordField(out, 0, f[kPmDestNet], d.net);
  PutWordField(out, 0, f[kPmAttribute], m.attribute == 1 ? 1 : 0);
  PutWordField(out, 0, f[kPmCost], 0);
  PutField(out, 0, f[kPmDateTime], DateTimeText(m));
  out += ZeroEnded(Cut(m.toName, kPackedToLimit - 1));
  out += ZeroEnded(Cut(m.fromName, kPackedFromLimit - 1));
  out += ZeroEnded(Cut(m.subject, kPackedSubjectLimit - 1));
  out += ZeroEnded(m.body);
  return out;
}

std::string StoredExportLine(const Outgoing& m, const std::string& toName,
                             const std::string& fileName) {
  return "  From:  " + m.fromName + " @ " + m.originText + " To:  " + toName + " @ " +
         RTrimBlanks(m.destinationText) + " (" + fileName + ")";
}

std::string PacketExportLine(const Outgoing& m, const std::string& toName) {
  std::string line = "  From:  " + Cut(m.fromName, kPackedFromLimit - 1) + " @ " + m.originText +
                     " To:  " + toName + " @ " + m.destinationText;
  if (m.routed) line += " via " + m.viaText;
  return line;
}

StoredDraft BeginStoredMessage(const Settings& settings, const Outgoing& m, WriterHold& hold) {
  StoredDraft draft;
  draft.dir = ExistingDirectory(settings.netmailDir);
  if (hold.dry) {
    if (!MayCreateIn(draft.dir)) RaiseOsError(EACCES, "create a new file in", draft.dir);
    return draft;
  }
  BeginNewFile(hold.output, draft.dir);
  WriteOutput(hold.output,
              BuildStoredMessage(m, StoredAttributeWord(m.attribute, settings.killSent)));
  return draft;
}

namespace {

constexpr int kHighestStoredNumber = 32767;

bool NumberTaken(const WriterHold& hold, int n) {
  return hold.numbering.values.count(static_cast<double>(n)) > 0 || hold.dryNumbers.count(n) > 0 ||
         NameTaken(hold.numbering, PlainNumber(n) + ".msg");
}

}  // namespace

int NextStoredNumber(WriterHold& hold, StoredDraft& draft) {
  // One above the highest number present (1.msg is left to the tosser),
  // never below a number already tried, so numbering always moves on.
  RefreshNumbers(hold.numbering, draft.dir);
  if (!draft.wrapped) {
    double highest = HighestNumber(hold.numbering);
    if (!hold.dryNumbers.empty()) highest = std::max(highest, double(*hold.dryNumbers.rbegin()));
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
                   " in " + draft.dir + "; new stored messages take the lowest free numbers from 2";
    }
  }
  for (int n = std::max(2, draft.lastTried + 1); n <= kHighestStoredNumber; ++n) {
    if (!NumberTaken(hold, n)) {
      draft.lastTried = n;
      return n;
    }
  }
  Raise(kFileAlreadyExists, "cannot create a stored message in " + draft.dir +
                                ": every number from 2 to 32767 is taken");
}

bool PublishStoredMessage(WriterHold& hold, int number) {
  std::string name = PlainNumber(number) + ".msg";
  // A name taken in any letter case, or by a file another program made
  // just now, sends the writer back to numbering.
  if (NameTaken(hold.numbering, name)) return false;
  if (hold.dry) return hold.dryNumbers.insert(number).second;
  return PublishNewFile(hold.output, name);
}

std::string StoredName(int number) { return PlainNumber(number) + ".MSG"; }

PacketTarget TakePacket(const Settings& settings, int16_t ownZone, const Outgoing& m,
                        WriterHold& hold, RunLog& log) {
  PacketTarget target;
  OutboundNames names = MakeOutboundNames(m, ownZone, settings.flavor);
  // The outbound directory itself is the whole system's: a problem there
  // stops the run. What lies below it for one destination only diverts
  // that destination's mail to the netmail directory.
  const std::string outbound = ExistingDirectory(settings.outboundDir);
  const std::string destination = "destination " + VisibleAscii(m.destinationText);
  std::string dir = outbound;
  bool exists = true;
  std::string why;
  try {
    if (names.otherZone) {
      dir = DestinationDirectory(hold, ZoneDirectoryName(dir, names.zoneText), exists, why);
    }
    if (names.pointDirectory) {
      dir = DestinationDirectory(hold, PathIn(dir, names.nodeText + kPointDirectoryEnding), exists,
                                 why);
    }
  } catch (const Failure& f) {
    if (!ConfinedToDestination(f.osError)) throw;
    return Diverted(log, "could not use the outbound directory of " + destination + ": " + f.what);
  }
  // A zone or point directory that is a link, or no directory at all, is
  // passed over: nothing is written through it.
  if (!why.empty()) return Diverted(log, "left " + why);

  std::string key = PathIn(dir, names.baseName);
  auto held = hold.nodes.find(key);
  if (held == hold.nodes.end()) {
    // The busy flag: the mailer's (in any letter case) sends the message
    // to the netmail directory; otherwise this run takes the flag, as the
    // mailer would, and keeps it to the end of the run.
    std::string ownFlag;
    std::string existing;
    try {
      if (exists) {
        DirListing& listing = OutboundListing(hold, dir);
        if (!TakeNode(hold, listing, dir, names, ownFlag, log)) {
          WriteLogLine(log, kBusyLine);
          target.result = PacketResult::kBusy;
          target.why = "the mailer holds the busy flag of " + destination;
          return target;
        }
        // Whether the packet exists is decided while the flag is held: the
        // mailer may have sent and removed it just before.
        std::vector<DirChange> changes;
        RefreshListing(listing, dir, changes);
        existing = FindInListing(listing, names.packet);
      } else if (!hold.dry) {
        Raise(kInternalError, "internal error: no directory for " + destination);
      }
    } catch (const Failure& f) {
      if (dir == outbound || !ConfinedToDestination(f.osError)) throw;
      return Diverted(log, "could not take the busy flag of " + destination + ": " + f.what);
    }
    MakeRoomForNode(hold, log);
    // Held from here on: whatever fails next, the end of the run lets the
    // flag go.
    HeldNode fresh;
    fresh.flag = ownFlag;
    held = hold.nodes.emplace(key, fresh).first;
    if (!existing.empty()) {
      // An existing packet is opened without following a link and walked
      // whole, read only, before anything is added to it.
      std::string path = PathIn(dir, existing);
      std::string problem;
      try {
        // Only a regular file with one link is a packet to append to:
        // through a link or a second name the caller's message would land
        // anywhere.
        std::string notAFile;
        int fd = OpenSharedFile(path, notAFile, !hold.dry);
        held->second.fd = fd;
        PacketWalk walk;
        if (fd >= 0) walk = WalkPacketFile(fd, path);
        if (fd < 0) {
          problem = "left " + path + " alone: it " + notAFile + ", not a sound packet";
        } else if (!walk.ok) {
          problem = "left " + path + " alone: not a sound packet at byte " +
                    std::to_string(walk.failOffset) + " (" + walk.reason + ")";
        } else if (hold.dry && !MayWrite(path)) {
          problem = "could not append to " + path + ": permission denied";
        }
      } catch (const Failure& f) {
        if (!ConfinedToDestination(f.osError)) throw;
        problem = "left " + path + " alone: " + f.what;
      }
      if (!problem.empty()) {
        std::string letGo = LetGoOfNode(held->second);
        hold.nodes.erase(held);
        target = Diverted(log, problem);
        if (!letGo.empty()) WriteLogLine(log, "* Pelidor " + letGo);
        return target;
      }
      held->second.packet = path;
    }
  }
  held->second.lastUse = ++hold.useClock;
  target.node = held->first;
  target.dir = dir;
  target.name = names.packet;
  target.result = held->second.packet.empty() ? PacketResult::kCreate : PacketResult::kAppend;
  if (target.result == PacketResult::kAppend) {
    size_t slash = held->second.packet.rfind('/');
    target.name = held->second.packet.substr(slash == std::string::npos ? 0 : slash + 1);
  }
  return target;
}

void WriteToPacket(const Outgoing& m, WriterHold& hold, const PacketTarget& target) {
  HeldNode& node = hold.nodes.at(target.node);
  if (hold.dry) {
    // The next message to this node appends to what this one would make.
    if (node.packet.empty()) node.packet = PathIn(target.dir, target.name);
    return;
  }
  if (!node.packet.empty()) {
    // The packed message over the old packet end, and a new end after it:
    // the file is a whole packet after every message.
    OpenOverTail(hold.output, node.packet, 2, node.fd);
    WriteOutput(hold.output, BuildPackedMessage(m) + std::string(2, '\0'));
    SyncOutput(hold.output);
    CommitOutput(hold.output);
  } else {
    BeginNewFile(hold.output, target.dir);
    WriteOutput(hold.output, BuildPacketHeader(m) + BuildPackedMessage(m) + std::string(2, '\0'));
    if (!PublishNewFile(hold.output, target.name)) {
      Raise(kFileAlreadyExists, "cannot create " + PathIn(target.dir, target.name) +
                                    ": a file of that name appeared while the flag was held");
    }
    node.packet = PathIn(target.dir, target.name);
    // Kept open for the node's next messages; failing that, each append
    // opens it by name. The message is out by now: nothing here may fail it.
    std::string notAFile;
    try {
      node.fd = OpenSharedFile(node.packet, notAFile);
    } catch (const Failure&) {
      node.fd = -1;
    }
  }
}

std::string ReleaseWriterOutput(WriterHold& hold) { return AbandonOutput(hold.output); }

std::vector<std::string> CloseWriterHold(WriterHold& hold) {
  std::vector<std::string> problems;
  std::string undo = ReleaseWriterOutput(hold);
  if (!undo.empty()) problems.push_back(undo);
  for (auto& entry : hold.nodes) {
    std::string problem = LetGoOfNode(entry.second);
    if (!problem.empty()) problems.push_back(problem);
  }
  hold.nodes.clear();
  CloseNumbers(hold.numbering);
  for (auto& entry : hold.listings) CloseListing(entry.second);
  hold.listings.clear();
  return problems;
}

std::vector<std::string> RemoveLeftovers(const Settings& settings, bool dry) {
  std::vector<std::string> lines;
  auto sweep = [&](const std::string& dir) {
    if (dry) return;
    for (const std::string& name : RemoveStaleTempFiles(dir)) {
      lines.push_back("* Pelidor removed " + PathIn(dir, name) +
                      ", left behind by a process that stopped");
    }
  };
  // Busy flags: only Pelidor's own, of a process that no longer runs, hold
  // a node for nobody. Anybody else's stay; an old one is worth a word.
  auto sweepFlags = [&](const std::string& dir) {
    try {
      for (const DirEntry& e : ListDirectory(dir)) {
        if (e.isDirectory || e.name.size() < 4 ||
            !EqualsNoCase(e.name.substr(e.name.size() - 4), kBusyFlagEnding)) {
          continue;
        }
        std::string flag = PathIn(dir, e.name);
        if (dry ? LookAtFlag(flag).owner == FlagOwner::kOwnStale : RemoveOwnStaleFlag(flag)) {
          lines.push_back("* Pelidor removed " + flag + ", left behind by a process that stopped");
          continue;
        }
        FlagLook look = LookAtFlag(flag);
        if (look.exists && look.owner == FlagOwner::kForeign &&
            look.ageSeconds > kOldForeignFlagSeconds) {
          lines.push_back("* Pelidor found the busy flag " + flag + ", " +
                          std::to_string(look.ageSeconds / 3600) +
                          " hours old and not its own; left alone (the program that made it "
                          "may have stopped without removing it)");
        }
      }
    } catch (const Failure&) {
    }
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
  if (outbound.empty() || outbound == "/") return lines;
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
  return lines;
}

}  // namespace pel
