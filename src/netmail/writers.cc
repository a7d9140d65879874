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

// The directory `name` inside (or, for a zone, beside) an existing one,
// found in any letter case; created under `name` when missing. It must be
// a directory of its own: a link there (to anywhere) or any other kind of
// entry is not used, and `why` says in words what stands there instead.
std::string DirectoryMadeWhenMissing(const std::string& nativePath, std::string& why) {
  ResolvedPath r = ResolvePath(nativePath);
  if (!r.exists && mkdir(nativePath.c_str(), 0777) != 0 && errno != EEXIST) {
    RaiseOsError(errno, "create the directory", nativePath);
  }
  if (!r.exists) r = ResolvePath(nativePath);
  std::string path = r.exists ? r.path : nativePath;
  EntryLook look = LookAtEntry(path);
  if (look.kind == EntryKind::kMissing) RaiseDirectoryMissing("use the directory", nativePath);
  if (look.kind != EntryKind::kDirectory) {
    why = path + " alone: it is " + look.words + ", not a directory";
  }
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
  if (unlink(flag.c_str()) == 0 || errno == ENOENT) return std::string();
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
bool TakeNode(DirListing& listing, const std::string& dir, const OutboundNames& names,
              std::string& ownFlag, RunLog& log) {
  ownFlag = PathIn(dir, names.busyFlag);
  std::string found = FindInListing(listing, names.busyFlag);
  if (!found.empty()) {
    std::string flag = PathIn(dir, found);
    if (!RemoveOwnStaleFlag(flag)) return false;
    WriteLogLine(log, "* Pelidor removed the busy flag " + flag +
                          " of a process that no longer runs");
  }
  return CreateFlagFile(ownFlag, OwnFlagText());
}

// The log line of a message sent to the netmail directory because of what
// stands in the outbound: "<path> alone: <why>".
std::string LeftAloneLine(const std::string& what) {
  return "* Pelidor left " + what + "; the message went to the Netmail area";
}

}  // namespace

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

std::string BuildPacketHeader(const Outgoing& m) {
  const FidoAddress& o = m.origin;
  const FidoAddress& d = m.destination;
  const LayoutField* f = kPacketHeaderLayout;
  // Two-digit years below 70 belong to the 2000s.
  int yy = NumberValue16(m.yearText);
  std::string out;
  PutWordField(out, 0, f[kPktOrigNode], o.node);
  PutWordField(out, 0, f[kPktDestNode], d.node);
  PutWordField(out, 0, f[kPktYear], yy < 70 ? 2000 + yy : 1900 + yy);
  PutWordField(out, 0, f[kPktMonth], NumberValue16(m.monthText) - 1);
  PutWordField(out, 0, f[kPktDay], NumberValue16(m.dayText));
  PutWordField(out, 0, f[kPktHour], NumberValue16(m.hourText));
  PutWordField(out, 0, f[kPktMinute], NumberValue16(m.minuteText));
  PutWordField(out, 0, f[kPktSecond], NumberValue16(m.secondText));
  PutWordField(out, 0, f[kPktBaud], 0);
  PutWordField(out, 0, f[kPktType], 2);
  PutWordField(out, 0, f[kPktOrigNet], o.net);
  PutWordField(out, 0, f[kPktDestNet], d.net);
  PutField(out, 0, f[kPktProduct], std::string(1, '\xD2'));
  PutField(out, 0, f[kPktSerial], std::string(1, '\0'));
  PutField(out, 0, f[kPktPassword], std::string(8, '\0'));
  PutWordField(out, 0, f[kPktOrigZone], o.zone);
  PutWordField(out, 0, f[kPktDestZone], d.zone);
  PutField(out, 0, f[kPktFill], std::string(20, '\0'));
  return out;
}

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

OutboundNames MakeOutboundNames(const Outgoing& m, int16_t ownZone, const std::string& flavor) {
  const FidoAddress& o = m.origin;
  const FidoAddress& d = m.destination;
  OutboundNames n;
  n.zoneText = LowerAscii(HexText(static_cast<uint32_t>(d.zone) & 0xFFFFu));
  while (n.zoneText.size() < 3) n.zoneText.insert(n.zoneText.begin(), '0');
  n.otherZone = d.zone != ownZone;
  n.nodeText = LowerAscii(d.netHi + d.netLo + d.nodeHi + d.nodeLo);
  n.pointDirectory =
      LowerAscii(o.netHi + o.netLo + o.nodeHi + o.nodeLo) == n.nodeText && d.point > 0;
  n.baseName = n.pointDirectory ? "0000" + LowerAscii(d.pointHi + d.pointLo) : n.nodeText;
  n.busyFlag = n.baseName + ".bsy";
  n.packet = n.baseName + "." + LowerAscii(flavor);
  return n;
}

std::string StoredExportLine(const Outgoing& m, const std::string& toName,
                             const std::string& fileName) {
  return "  From:  " + m.fromName + " @ " + m.originText + " To:  " + toName + " @ " +
         RTrimBlanks(m.destinationText) + " (" + fileName + ")";
}

std::string PacketExportLine(const Outgoing& m, const std::string& toName) {
  return "  From:  " + Cut(m.fromName, kPackedFromLimit - 1) + " @ " + m.originText + " To:  " +
         toName + " @ " + m.destinationText;
}

StoredDraft BeginStoredMessage(const Settings& settings, const Outgoing& m, WriterHold& hold) {
  StoredDraft draft;
  draft.dir = ExistingDirectory(settings.netmailDir);
  BeginNewFile(hold.output, draft.dir);
  WriteOutput(hold.output,
              BuildStoredMessage(m, StoredAttributeWord(m.attribute, settings.killSent)));
  return draft;
}

int NextStoredNumber(WriterHold& hold, StoredDraft& draft) {
  // One above the highest number present (1.msg is left to the tosser),
  // never below a number already tried, so numbering always moves on.
  RefreshNumbers(hold.numbering, draft.dir);
  double highest = HighestNumber(hold.numbering);
  if (highest < 1) highest = 1;
  if (highest < draft.lastTried) highest = draft.lastTried;
  int16_t number = ToInt16(highest + 1);
  draft.lastTried = number;
  return number;
}

bool PublishStoredMessage(WriterHold& hold, int number) {
  std::string name = PlainNumber(number) + ".msg";
  // A name taken in any letter case, or by a file another program made
  // just now, sends the writer back to numbering.
  if (NameTaken(hold.numbering, name)) return false;
  return PublishNewFile(hold.output, name);
}

std::string StoredName(int number) { return PlainNumber(number) + ".MSG"; }

PacketTarget TakePacket(const Settings& settings, int16_t ownZone, const Outgoing& m,
                        WriterHold& hold, RunLog& log) {
  PacketTarget target;
  OutboundNames names = MakeOutboundNames(m, ownZone, settings.flavor);
  std::string dir = ExistingDirectory(settings.outboundDir);
  // A zone or point directory that is a link, or no directory at all, is
  // passed over: nothing is written through it.
  std::string why;
  if (names.otherZone) dir = DirectoryMadeWhenMissing(dir + "." + names.zoneText, why);
  if (why.empty() && names.pointDirectory) {
    dir = DirectoryMadeWhenMissing(PathIn(dir, names.nodeText + ".pnt"), why);
  }
  if (!why.empty()) {
    WriteLogLine(log, LeftAloneLine(why));
    target.result = PacketResult::kBusy;
    return target;
  }

  std::string key = PathIn(dir, names.baseName);
  auto held = hold.nodes.find(key);
  if (held == hold.nodes.end()) {
    // The busy flag: the mailer's (in any letter case) sends the message
    // to the netmail directory; otherwise this run takes the flag, as the
    // mailer would, and keeps it to the end of the run.
    DirListing& listing = OutboundListing(hold, dir);
    std::string ownFlag;
    if (!TakeNode(listing, dir, names, ownFlag, log)) {
      WriteLogLine(log, kBusyLine);
      target.result = PacketResult::kBusy;
      return target;
    }
    MakeRoomForNode(hold, log);
    // Held from here on: whatever fails next, the end of the run lets the
    // flag go.
    HeldNode fresh;
    fresh.flag = ownFlag;
    held = hold.nodes.emplace(key, fresh).first;
    // Whether the packet exists is decided while the flag is held: the
    // mailer may have sent and removed it just before. An existing packet
    // is walked whole, read only, before anything is added to it.
    std::vector<DirChange> changes;
    RefreshListing(listing, dir, changes);
    std::string existing = FindInListing(listing, names.packet);
    if (!existing.empty()) {
      std::string path = PathIn(dir, existing);
      // Only a regular file with one link is a packet to append to: through
      // a link or a second name the caller's message would land anywhere.
      std::string notAFile;
      int fd = OpenSharedFile(path, notAFile);
      held->second.fd = fd;
      PacketWalk walk;
      if (fd >= 0) walk = WalkPacketFile(fd, path);
      if (fd < 0 || !walk.ok) {
        std::string problem = LetGoOfNode(held->second);
        hold.nodes.erase(held);
        WriteLogLine(log, LeftAloneLine(
                              fd < 0 ? path + " alone: it " + notAFile + ", not a sound packet"
                                     : path + " alone: not a sound packet at byte " +
                                           std::to_string(walk.failOffset) + " (" + walk.reason +
                                           ")"));
        if (!problem.empty()) WriteLogLine(log, "* Pelidor " + problem);
        target.result = PacketResult::kBusy;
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
  return target;
}

void WriteToPacket(const Outgoing& m, WriterHold& hold, const PacketTarget& target) {
  HeldNode& node = hold.nodes.at(target.node);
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

std::vector<std::string> RemoveLeftovers(const Settings& settings) {
  std::vector<std::string> lines;
  auto sweep = [&](const std::string& dir) {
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
            !EqualsNoCase(e.name.substr(e.name.size() - 4), ".bsy")) {
          continue;
        }
        std::string flag = PathIn(dir, e.name);
        if (RemoveOwnStaleFlag(flag)) {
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
      if (e.name == base) {
        trees.push_back(parent == "." ? e.name : PathIn(parent, e.name));
      } else if (!e.isLink && e.name.size() > base.size() + 1 &&
                 EqualsNoCase(e.name.substr(0, base.size() + 1), base + ".")) {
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
            EqualsNoCase(e.name.substr(e.name.size() - 4), ".pnt")) {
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
