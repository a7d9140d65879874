#include "run/check.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "address/routing.h"
#include "config/config.h"
#include "msgbase/records.h"
#include "msgbase/scan.h"
#include "netmail/packet_walk.h"
#include "platform/files.h"
#include "platform/flags.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/program.h"
#include "run/arguments.h"
#include "text/failure.h"
#include "text/rules.h"

namespace pel {

namespace {

// A failure code in words, for the few the check can meet.
std::string CodeWords(int code) {
  switch (code) {
    case kIllegalArgument: return "a text without \":\"";
    case kOverflow: return "a number too large for 16 bits";
    case kOutOfStringSpace: return "a text too long";
    case kFileNotFound: return "file not found";
    case kPathNotFound: return "directory not found";
    case kPermissionDenied:
    case kPathFileAccess: return "permission denied";
    case kBadRecordNumber: return "a record number out of order";
    case kDeviceIoError: return "input/output error";
    default: return "error " + std::to_string(code);
  }
}

std::string Plural(long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// What a directory or file named in the configuration is on disk.
struct EntryState {
  std::string path;  // native path, existing components in their real case
  bool exists = false;
  bool isDirectory = false;
  bool writable = false;
};

EntryState LookAt(std::string_view dosPath) {
  ResolvedPath r = ResolvePath(dosPath);
  EntryState e;
  e.path = r.path;
  e.exists = r.exists;
  e.isDirectory = r.isDirectory;
  e.writable = r.exists && access(r.path.c_str(), W_OK) == 0;
  return e;
}

// ---------------------------------------------------------------------------
// Addresses

std::string ShownAddress(const FidoAddress& a) {
  std::string text = PlainNumber(a.zone) + ":" + PlainNumber(a.net) + "/" + PlainNumber(a.node);
  if (a.point != 0) text += "." + PlainNumber(a.point);
  return text;
}

bool Digits(std::string_view text, size_t& i) {
  size_t start = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  return i > start;
}

}  // namespace

bool WellFormedAddress(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  if (!Digits(text, i) || i >= text.size() || text[i++] != ':') return false;
  if (!Digits(text, i) || i >= text.size() || text[i++] != '/') return false;
  if (!Digits(text, i)) return false;
  if (i == text.size()) return true;
  if (text[i++] != '.') return false;
  return Digits(text, i) && i == text.size();
}

Finding DescribeAddress(const std::string& key, const std::string& text) {
  const bool main = key == "ADDRESS";
  const std::string head = key + ": " + Quoted(text);
  if (InStr(text, ":") == 0) {
    return {Severity::kProblem,
            head + " has no \":\"; " +
                (main ? "a run stops before it looks at any message"
                      : "a message to another zone that reaches it fails in the AKA matching")};
  }
  FidoAddress a;
  try {
    NumberValue16(BeforeColon(text));
    ParseAddress(text, a);
  } catch (const Failure&) {
    return {Severity::kProblem, head + " holds a number too large for 16 bits; " +
                                    (main ? "a run stops before it looks at any message"
                                          : "a message sent from it fails")};
  }
  if (!WellFormedAddress(text)) {
    return {Severity::kProblem,
            head + " is not written as zone:net/node.point; a run reads it as " + ShownAddress(a)};
  }
  return {Severity::kInfo, head + " reads as " + ShownAddress(a)};
}

MessageRoute RouteMessage(RunState& rs, std::string_view firstLine) {
  MessageRoute route;
  const Settings& set = rs.settings;
  Outgoing& m = rs.msg;
  m.originText = set.mainAddress;
  route.originKey = "ADDRESS";
  if (!HasDestinationLine(firstLine)) {
    route.whyNot = "its first line does not begin with TO:; a run marks it without export" +
                   std::string(set.letters ? " and writes to the sender" : "");
    return route;
  }
  m.destinationText = DestinationText(firstLine);
  route.destinationText = m.destinationText;
  try {
    if (InStr(m.destinationText, ":") == 0) {
      route.whyNot = "its destination " + Quoted(m.destinationText) +
                     " has no \":\"; a run reports it and marks it without export";
      return route;
    }
    if (ZoneValue(m.destinationText) != ZoneValue(m.originText)) {
      try {
        m.originText = ChooseOrigin(m.destinationText, set.mainAddress, set.akas);
      } catch (const Failure&) {
        route.whyNot =
            "it goes to another zone, and the AKA matching fails on an AKA that is "
            "empty or has no \":\"; a run reports it and marks it without export";
        return route;
      }
      for (size_t i = 0; i < set.akas.size(); ++i) {
        if (m.originText == set.akas[i] && m.originText != set.mainAddress) {
          route.originKey = "AKA" + std::to_string(i + 1);
          break;
        }
      }
    }
  } catch (const Failure&) {
    route.whyNot = "ADDRESS has no \":\"; a run cannot compare zones";
    return route;
  }
  route.originText = m.originText;
  try {
    ParseAddress(m.originText, m.working);
    m.origin = m.working;
  } catch (const Failure&) {
    route.whyNot = "its origin " + Quoted(m.originText) + " (" + route.originKey +
                   ") holds a number too large for 16 bits; a run reports it and marks it "
                   "without export";
    return route;
  }
  try {
    ParseAddress(m.destinationText, m.working);
    m.destination = m.working;
  } catch (const Failure&) {
    route.whyNot = "its destination " + Quoted(m.destinationText) +
                   " holds a number too large for 16 bits; a run reports it and marks it "
                   "without export";
    return route;
  }
  route.exported = true;
  route.packet = !set.storedMessages();
  if (route.packet) route.names = MakeOutboundNames(m, rs.ownZone, set.flavor);
  return route;
}

namespace {

// ---------------------------------------------------------------------------
// The message file

struct Unsent {
  int16_t record = 0;
  HeaderRecord header;
  MessageRoute route;
};

// Why the text extraction of a run fails, in words.
std::string ExtractionWords(int code) {
  switch (code) {
    case kBadRecordNumber: return "its header counts fewer than 2 records";
    case kIllegalArgument: return "its first text record holds no line end";
    case kOutOfStringSpace: return "its text is longer than a run can hold";
    default: return "its text cannot be read (" + CodeWords(code) + ")";
  }
}

std::string MessageName(const Unsent& m) {
  return "message " + TrimBlanks(m.header.MsgNumber) + " (record " + std::to_string(m.record) +
         ", from " + m.header.FromName + " to " + m.header.ToName + ")";
}

// Opens the message file for reading only and walks it as a run's searches
// would, collecting the unsent messages.
void CheckMessageFile(CheckReport& report, RunState& rs, std::vector<Unsent>& unsent) {
  if (rs.settings.messageBasePath.empty()) {
    Report(report, Severity::kProblem,
           "message file: MSGBASE is not set; a run has no message file and stops (exit 1)");
    return;
  }
  EntryState e = LookAt(rs.settings.messageBasePath);
  const std::string name = "message file " + e.path;
  if (!e.exists) {
    Report(report, Severity::kProblem, name + ": not found; a run stops (exit 1)");
    return;
  }
  if (e.isDirectory) {
    Report(report, Severity::kProblem, name + ": is a directory; a run stops (exit 1)");
    return;
  }
  // Not blocking: a pipe of that name must not hold the check up.
  int fd = open(e.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    Report(report, Severity::kProblem,
           name + ": cannot be read (" + std::strerror(errno) + "); a run stops (exit 1)");
    return;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    Report(report, Severity::kProblem, name + ": not a plain file; a run cannot use it");
    return;
  }
  long long size = static_cast<long long>(st.st_size);
  Report(report, Severity::kInfo,
         name + ": " + Plural(size, "byte", "bytes") + ", opened read-only for this check");
  if (!e.writable) {
    Report(report, Severity::kProblem,
           name + ": not writable; a run cannot mark messages as sent and stops (exit 1)");
  }
  if (flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    Report(report, Severity::kNote,
           name + ": another run holds it right now; a run started meanwhile waits up to 10 s");
  }
  rs.held.messageBase.fd = fd;
  rs.held.messageBase.path = e.path;

  try {
    CheckpointRecord c = DecodeCheckpoint(ReadRecord(rs.held.messageBase, 1));
    rs.scan.currentRecord = ToInt16(c.FirstHeaderRecord);
    rs.scan.endRecord = ToInt16(c.EndRecord);
    int16_t nodes = ToInt16(c.NodeCount);
    Report(report, Severity::kInfo,
           "checkpoint: first header record " + std::to_string(rs.scan.currentRecord) + ", end record " +
               std::to_string(rs.scan.endRecord));
    if (nodes > 1) {
      Report(report, Severity::kNote,
             "checkpoint: the board runs " + std::to_string(nodes) +
                 " tasks on this file; a run shows its multitasking warning");
    }
  } catch (const Failure& f) {
    Report(report, Severity::kProblem,
           "checkpoint: cannot be read (" + CodeWords(f.code) + "); a run stops (exit 1)");
    CloseRecordFile(rs.held.messageBase);
    return;
  }

  rs.scan.searchFloor = 1;
  for (;;) {
    bool found = false;
    try {
      found = SearchStep(rs.held.messageBase, rs.scan);
    } catch (const Failure& f) {
      Report(report, Severity::kProblem,
             "record " + std::to_string(rs.scan.currentRecord) +
                 ": the search for the next message "
                 "fails here (" +
                 CodeWords(f.code) +
                 "); a run stops there (exit 1) and what "
                 "follows waits");
      break;
    }
    if (!found) break;
    Unsent m;
    m.record = rs.scan.foundHeaderRecord;
    m.header = rs.scan.header;
    bool incomplete = false;
    try {
      MessageText text = ExtractText(rs.held.messageBase, rs.scan);
      incomplete = text.incomplete;
      if (!incomplete) {
        EndText(text.body);
        m.route = RouteMessage(rs, text.firstLine);
      }
    } catch (const Failure& f) {
      m.route.whyNot = ExtractionWords(f.code) + "; a run reports it and marks it without export";
    }
    if (incomplete) {
      Report(report, Severity::kNote,
             MessageName(m) +
                 ": the board is still writing it; a run ends there and takes it, and what "
                 "follows, next time");
      break;
    }
    unsent.push_back(m);
    // A run marks the message and goes on from the header after it.
    rs.scan.currentRecord = rs.scan.nextHeaderRecord;
    rs.scan.searchFloor = static_cast<int16_t>(rs.scan.foundHeaderRecord + 1);
    if (rs.scan.currentRecord == rs.scan.endRecord) break;
  }
  CloseRecordFile(rs.held.messageBase);
}

// ---------------------------------------------------------------------------
// Output directories

struct DestinationPlan {
  std::string destination;  // as written after TO:
  OutboundNames names;
  long messages = 0;
};

// A directory a run needs: `created` tells that a run creates it when
// missing (zone and point directories), else it must exist.
bool CheckDirectory(CheckReport& report, const std::string& what, const EntryState& e,
                    bool parentReady, bool created) {
  if (e.exists && !e.isDirectory) {
    Report(report, Severity::kProblem,
           what + " " + e.path + ": not a directory; a run cannot use it");
    return false;
  }
  if (e.exists) {
    if (!e.writable) {
      Report(report, Severity::kProblem, what + " " + e.path + ": exists but is not writable");
      return false;
    }
    Report(report, Severity::kInfo, what + " " + e.path + ": exists, writable");
    return true;
  }
  if (!created) {
    Report(report, Severity::kProblem, what + " " + e.path + ": not found; a run never creates it");
    return false;
  }
  if (!parentReady) {
    Report(report, Severity::kProblem,
           what + " " + e.path + ": not found, and a run cannot create it there");
    return false;
  }
  Report(report, Severity::kInfo, what + " " + e.path + ": not found; a run creates it");
  return true;
}

// The outbound directory as a run names it: a trailing separator names the
// same directory as none.
std::string OutboundSetting(const Settings& set) {
  std::string dir = set.outboundDir;
  while (dir.size() > 1 && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
  return dir;
}

// Whether a packet a run would append to is whole; a packet that is not is
// left alone and the messages go to NETMAIL. Returns true when it is.
bool CheckPacket(CheckReport& report, const std::string& who, const std::string& full) {
  // Only a regular file of one name is appended to; nothing is followed.
  EntryLook look = LookAtEntry(full);
  if (look.kind != EntryKind::kRegular || look.links != 1) {
    Report(report, Severity::kNote,
           who + ": packet " + full + " is " +
               (look.kind == EntryKind::kRegular ? "a file with " + std::to_string(look.links) +
                                                       " links"
                                                 : look.words) +
               "; a run leaves it alone and writes these messages to NETMAIL instead");
    return false;
  }
  int fd = open(full.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    Report(report, Severity::kProblem,
           who + ": packet " + full + " cannot be read (" + OsReasonText(errno) + ")");
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    Report(report, Severity::kProblem, who + ": packet " + full + " is not a plain file");
    return false;
  }
  PacketWalk walk;
  try {
    walk = WalkPacketFile(fd, full);
  } catch (const Failure& f) {
    close(fd);
    Report(report, Severity::kProblem,
           who + ": packet " + full + " cannot be read (" + CodeWords(f.code) + ")");
    return false;
  }
  close(fd);
  if (!walk.ok) {
    // The messages still go out, to NETMAIL; the mailer will not send the
    // packet as it is.
    Report(report, Severity::kNote,
           who + ": packet " + full + " is not a sound packet at byte " +
               std::to_string(walk.failOffset) + " (" + walk.reason +
               "); a run leaves it alone and writes these messages to NETMAIL instead");
    return false;
  }
  if (access(full.c_str(), W_OK) != 0) {
    Report(report, Severity::kProblem, who + ": packet " + full + " exists but is not writable");
    return true;
  }
  Report(report, Severity::kInfo,
         who + ": packet " + full + " (" + Plural(static_cast<long>(st.st_size), "byte", "bytes") +
             ", " + Plural(static_cast<long>(walk.messages), "message", "messages") +
             "); a run appends to it");
  return true;
}

// Where the packet and busy flag of one destination lie, and what a run
// finds there. Returns whether a run writes the destination's messages to
// NETMAIL instead (the mailer holds its busy flag, or its packet is broken).
bool CheckDestination(CheckReport& report, const RunState& rs, const DestinationPlan& plan) {
  const std::string who =
      "destination " + plan.destination + " (" + Plural(plan.messages, "message", "messages") + ")";
  // The outbound directory, or a zone directory beside it, with perhaps a
  // point directory inside; those two are created as needed.
  EntryState dir = LookAt(OutboundSetting(rs.settings));
  std::string dirPath = dir.path;
  bool dirExists = true;
  std::vector<std::pair<const char*, std::string>> steps;
  if (plan.names.otherZone) steps.push_back({"zone directory", dirPath + "." + plan.names.zoneText});
  if (plan.names.pointDirectory) steps.push_back({"point directory", plan.names.nodeText + ".pnt"});
  bool ready = true;  // OUTBOUND exists and is writable
  for (auto& step : steps) {
    std::string candidate =
        step.first[0] == 'p' ? PathIn(dirPath, step.second) : step.second;
    EntryState e = LookAt(candidate);
    // A link there, or anything but a directory, is left alone by a run.
    EntryLook look = LookAtEntry(e.path);
    if (e.exists && look.kind != EntryKind::kDirectory) {
      Report(report, Severity::kNote,
             who + ": " + step.first + " " + e.path + " is " + look.words +
                 "; a run leaves it alone and writes these messages to NETMAIL instead");
      return true;
    }
    ready = CheckDirectory(report, who + ": " + step.first, e, ready, true);
    dirPath = e.path;
    dirExists = e.exists && e.isDirectory;
    if (!ready) return false;
  }

  if (dirExists) {
    std::string flag = FindNameNoCase(dirPath, plan.names.busyFlag);
    if (!flag.empty()) {
      std::string flagPath = PathIn(dirPath, flag);
      FlagLook look = LookAtFlag(flagPath);
      if (look.owner == FlagOwner::kForeign && look.ageSeconds > kOldForeignFlagSeconds) {
        Report(report, Severity::kNote,
               who + ": busy flag " + flagPath + " is " + std::to_string(look.ageSeconds / 3600) +
                   " hours old and not Pelidor's; a run leaves it alone (the program that made "
                   "it may have stopped without removing it)");
      }
      if (look.owner == FlagOwner::kOwnStale) {
        Report(report, Severity::kNote,
               who + ": busy flag " + flagPath +
                   " is left from a process that has ended; a run removes it and takes the flag");
      } else {
        Report(report, Severity::kNote,
               who + ": the mailer holds the busy flag " + flagPath +
                   "; a run writes these messages to NETMAIL instead");
        return true;
      }
    } else {
      Report(report, Severity::kInfo, who + ": no busy flag");
    }
    std::string packet = FindNameNoCase(dirPath, plan.names.packet);
    if (!packet.empty()) return !CheckPacket(report, who, PathIn(dirPath, packet));
  } else {
    Report(report, Severity::kInfo, who + ": no busy flag");
  }
  Report(report, Severity::kInfo,
         who + ": packet " + PathIn(dirPath, plan.names.packet) + " not found; a run creates it");
  return false;
}

void CheckFlavor(CheckReport& report, const std::string& flavor) {
  if (flavor == "MSG") {
    Report(report, Severity::kInfo, "FLAVOR MSG: a run writes stored messages into NETMAIL");
  } else if (flavor.empty()) {
    Report(report, Severity::kProblem,
           "FLAVOR: not set; a run writes packets with an empty extension, which no mailer "
           "sends (set MSG, or a flavour such as OUT)");
  } else if (EqualsNoCase(flavor, "MSG")) {
    Report(report, Severity::kProblem,
           "FLAVOR " + Quoted(flavor) +
               ": only MSG in capitals selects stored messages; a run "
               "writes packets named *." +
               LowerAscii(flavor) + " into OUTBOUND");
  } else {
    bool known = false;
    for (const char* f : {"OUT", "CUT", "HUT", "DUT"}) known = known || EqualsNoCase(flavor, f);
    Report(report, known ? Severity::kInfo : Severity::kNote,
           "FLAVOR " + Quoted(flavor) + ": a run writes packets named *." + LowerAscii(flavor) +
               " into OUTBOUND" +
               (known ? "" : "; a Binkley-style mailer sends only OUT, CUT, HUT and DUT"));
  }
}

void CheckAddresses(CheckReport& report, const RunState& rs) {
  if (rs.settings.mainAddress.empty()) {
    Report(report, Severity::kProblem,
           "ADDRESS: not set; a run takes its own zone from it and stops before it looks at any "
           "message");
  } else {
    Finding f = DescribeAddress("ADDRESS", rs.settings.mainAddress);
    Report(report, f.severity, f.text);
  }
  int firstEmpty = 0;  // 1-based number of the first empty AKA
  for (size_t i = 0; i < rs.settings.akas.size(); ++i) {
    const std::string key = "AKA" + std::to_string(i + 1);
    const std::string& aka = rs.settings.akas[i];
    if (aka.empty()) {
      if (firstEmpty == 0) firstEmpty = static_cast<int>(i) + 1;
      continue;
    }
    if (firstEmpty == 1) {
      Report(report, Severity::kProblem,
             key +
                 ": set while AKA1 is not; a message to another zone fails in the AKA "
                 "matching before any other AKA is tried");
    } else if (firstEmpty > 1) {
      Report(report, Severity::kProblem,
             key + ": never tried; the AKA matching stops at the empty AKA" +
                 std::to_string(firstEmpty));
    }
    Finding f = DescribeAddress(key, aka);
    Report(report, f.severity, f.text);
  }
}

void CheckCurrentDirectory(CheckReport& report, const RunState& rs) {
  EntryState log = LookAt("PELIDOR.LOG");
  bool here = access(".", W_OK) == 0;
  if (log.exists && !log.writable) {
    Report(report, Severity::kProblem,
           "PELIDOR.LOG: not writable; a run cannot log and stops (exit 1)");
  } else if (!here) {
    Report(report, Severity::kProblem,
           "board directory: not writable; a run cannot write PELIDOR.LOG, PELIDOR.MID or "
           "PELIDOR.LTR");
  } else {
    Report(report, Severity::kInfo,
           std::string("board directory: writable") +
               (log.exists ? "; PELIDOR.LOG is appended to" : "; a run creates PELIDOR.LOG"));
  }
  if (rs.settings.letters) {
    std::string msgform = FindProgram("MSGFORM");
    if (msgform.empty()) {
      Report(report, Severity::kProblem,
             "MSGFORM: not found in the board directory or on PATH; with ELVISMODE 1 a run "
             "cannot post the hack warning or a failure letter");
    } else {
      Report(report, Severity::kInfo, "MSGFORM: " + msgform + "; letters are posted through it");
    }
  }
}

// One line for each unsent message: where it goes, or why a run does not
// export it. Gives the packets the messages go to, one per destination.
std::vector<DestinationPlan> ReportMessages(CheckReport& report,
                                            const std::vector<Unsent>& unsent) {
  long exported = 0;
  std::vector<DestinationPlan> plans;
  std::map<std::string, size_t> planOf;  // by packet name
  for (const Unsent& m : unsent) {
    const MessageRoute& r = m.route;
    if (!r.exported) {
      Report(report, Severity::kProblem, MessageName(m) + ": " + r.whyNot);
      continue;
    }
    ++exported;
    std::string from = r.originText;
    if (r.originKey != "ADDRESS") from += " (" + r.originKey + ")";
    if (!r.packet) {
      Report(report, Severity::kInfo,
             MessageName(m) + ": to " + r.destinationText + " from " + from +
                 "; a new stored message in NETMAIL");
      continue;
    }
    auto it = planOf.find(r.names.packet);
    if (it == planOf.end()) {
      it = planOf.emplace(r.names.packet, plans.size()).first;
      plans.push_back({r.destinationText, r.names, 0});
    }
    plans[it->second].messages += 1;
    Report(report, Severity::kInfo,
           MessageName(m) + ": to " + r.destinationText + " from " + from + "; packet " +
               r.names.packet);
  }
  Report(report, Severity::kInfo,
         unsent.empty()
             ? std::string("unsent messages: none; a run shows \"No New Mail to Export.\"")
             : "unsent messages: " + std::to_string(unsent.size()) + ", " +
                   std::to_string(exported) + " of them to be exported");
  return plans;
}

// NETMAIL and OUTBOUND, and for each packet its directories, busy flag and
// file.
void CheckOutputDirectories(CheckReport& report, const RunState& rs,
                            const std::vector<DestinationPlan>& plans) {
  const bool packets = !rs.settings.storedMessages();
  bool anyBusy = false;
  if (packets) {
    if (rs.settings.outboundDir.empty()) {
      Report(report, Severity::kProblem,
             "OUTBOUND: not set; a run has no outbound directory for its packets");
    } else {
      // Without it no destination can be told further.
      if (CheckDirectory(report, "OUTBOUND", LookAt(OutboundSetting(rs.settings)), false, false)) {
        for (const DestinationPlan& plan : plans) {
          anyBusy = CheckDestination(report, rs, plan) || anyBusy;
        }
      }
    }
  }
  if (!packets && !rs.settings.outboundDir.empty()) {
    Report(report, Severity::kInfo,
           "OUTBOUND " + LookAt(rs.settings.outboundDir).path + ": not used while FLAVOR is MSG");
  }
  const bool netmailNeeded = !packets || anyBusy;
  if (rs.settings.netmailDir.empty()) {
    Report(report, netmailNeeded ? Severity::kProblem : Severity::kNote,
           std::string("NETMAIL: not set; ") +
               (netmailNeeded ? "a run has nowhere to write stored messages"
                              : "a run needs it when a destination's busy flag is up"));
  } else {
    EntryState e = LookAt(rs.settings.netmailDir);
    if (netmailNeeded) {
      CheckDirectory(report, "NETMAIL", e, false, false);
    } else if (!e.isDirectory || !e.writable) {
      Report(report, Severity::kNote,
             "NETMAIL " + e.path + ": " + (e.isDirectory ? "not writable" : "not found") +
                 "; a run needs it when a destination's busy flag is up");
    } else {
      Report(report, Severity::kInfo, "NETMAIL " + e.path + ": exists, writable");
    }
  }
}

}  // namespace

Settings SettingsAsRead(const ConfigDiagnosis& d) {
  // The values the diagnosis found, one line each, read by the run's own
  // reader; a number key whose value a run cannot read keeps its default.
  ConfigFile file;
  for (int k = 0; k < kConfigKeyCount; ++k) {
    const ConfigKey& key = kConfigKeys[k];
    const std::string& value = d.keys[static_cast<size_t>(k)].value;
    if (value.empty()) continue;
    if (key.number) {
      try {
        NumberValue16(value);
      } catch (const Failure&) {
        continue;
      }
    }
    file.lines.push_back(std::string(key.name) + " " + value);
  }
  return ReadSettings(file);
}

void Report(CheckReport& report, Severity severity, std::string text) {
  if (severity == Severity::kProblem) ++report.problems;
  report.lines.push_back({severity, std::move(text)});
}

CheckReport CheckBoard() {
  CheckReport report;
  char cwd[4096];
  std::string here = getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".";
  Report(report, Severity::kInfo,
         std::string(kProgramVersion) + " check of the board in " + here + "; nothing is changed");

  std::string text;
  try {
    text = ReadConfigFileText();
  } catch (const Failure& f) {
    Report(report, Severity::kProblem,
           "PELIDOR.CFG: cannot be read (" + CodeWords(f.code) + "); a run stops at once (exit 1)");
    return report;
  }
  ConfigDiagnosis d = DiagnoseConfig(text);
  Report(report, Severity::kInfo,
         "PELIDOR.CFG: " +
             Plural(static_cast<long>(ParseConfigText(text).lines.size()), "line", "lines"));
  for (Finding& f : d.findings) Report(report, f.severity, std::move(f.text));

  // The settings as a run stores them; a value a run cannot store was
  // reported above, and the check goes on without it.
  auto rs = std::make_unique<RunState>();
  rs->settings = SettingsAsRead(d);
  try {
    rs->ownZone = NumberValue16(BeforeColon(rs->settings.mainAddress));
  } catch (const Failure&) {
    // Reported with ADDRESS below.
  }

  CheckAddresses(report, *rs);
  CheckFlavor(report, rs->settings.flavor);
  CheckCurrentDirectory(report, *rs);

  std::vector<Unsent> unsent;
  CheckMessageFile(report, *rs, unsent);

  std::vector<DestinationPlan> plans = ReportMessages(report, unsent);
  CheckOutputDirectories(report, *rs, plans);
  return report;
}

std::string FormatReport(const CheckReport& report) {
  std::string out;
  for (const Finding& f : report.lines) {
    const char* mark = f.severity == Severity::kProblem ? "PROBLEM  "
                       : f.severity == Severity::kNote  ? "note     "
                                                        : "         ";
    out += mark;
    // Names from the message file or the disk may hold any byte; none
    // reaches the terminal as a control.
    out += VisibleAscii(f.text) + "\n";
  }
  if (report.problems == 0) {
    out += "Verdict: no problems; a run would export every unsent message (exit 0)\n";
  } else {
    out += "Verdict: " + Plural(report.problems, "problem", "problems") + " (exit 1)\n";
  }
  return out;
}

int RunCheck() {
  CheckReport report = CheckBoard();
  std::string text = FormatReport(report);
  bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  written = std::fflush(stdout) == 0 && written;
  return report.problems == 0 && written ? 0 : 1;
}

}  // namespace pel
