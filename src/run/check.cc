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
#include "platform/paths.h"
#include "platform/program.h"
#include "run/arguments.h"
#include "run/settings.h"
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

std::string Child(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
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
  rs.OriginAddressText = rs.MainAddress;
  route.originKey = "ADDRESS";
  if (!HasDestinationLine(firstLine)) {
    route.whyNot = "its first line does not begin with TO:; a run marks it without export" +
                   std::string(rs.NoticesMode == 1 ? " and writes to the sender" : "");
    return route;
  }
  rs.FirstLine = DestinationText(firstLine);
  route.destinationText = rs.FirstLine;
  try {
    if (InStr(rs.FirstLine, ":") == 0) {
      route.whyNot = "its destination " + Quoted(rs.FirstLine) +
                     " has no \":\"; a run reports it and marks it without export";
      return route;
    }
    if (ZoneValue(rs.FirstLine) != ZoneValue(rs.OriginAddressText)) {
      try {
        rs.OriginAddressText = ChooseOrigin(rs.FirstLine, rs.MainAddress, rs.AkaAddresses);
      } catch (const Failure&) {
        route.whyNot =
            "it goes to another zone, and the AKA matching fails on an AKA that is "
            "empty or has no \":\"; a run reports it and marks it without export";
        return route;
      }
      for (size_t i = 0; i < rs.AkaAddresses.size(); ++i) {
        if (rs.OriginAddressText == rs.AkaAddresses[i] && rs.OriginAddressText != rs.MainAddress) {
          route.originKey = "AKA" + std::to_string(i + 1);
          break;
        }
      }
    }
  } catch (const Failure&) {
    route.whyNot = "ADDRESS has no \":\"; a run cannot compare zones";
    return route;
  }
  route.originText = rs.OriginAddressText;
  try {
    ParseAddress(rs.OriginAddressText, rs.WorkingAddress);
    rs.OriginAddress = rs.WorkingAddress;
  } catch (const Failure&) {
    route.whyNot = "its origin " + Quoted(rs.OriginAddressText) + " (" + route.originKey +
                   ") holds a number too large for 16 bits; a run reports it and marks it "
                   "without export";
    return route;
  }
  try {
    ParseAddress(rs.FirstLine, rs.WorkingAddress);
    rs.DestinationAddress = rs.WorkingAddress;
  } catch (const Failure&) {
    route.whyNot = "its destination " + Quoted(rs.FirstLine) +
                   " holds a number too large for 16 bits; a run reports it and marks it "
                   "without export";
    return route;
  }
  route.exported = true;
  route.packet = rs.Flavor != "MSG";
  if (route.packet) route.names = MakeOutboundNames(rs);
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

// The first line of the message's text as the text extraction takes it, or
// why the extraction fails.
bool FirstTextLine(const RunState& rs, std::string& line, std::string& whyNot) {
  constexpr long kMaxText = 32767;
  if (rs.RecordsLeft < 2) {
    whyNot =
        "its header counts fewer than 2 records; a run reports it and marks it without "
        "export";
    return false;
  }
  std::string record = ReadRecord(rs.messageBase, Add16(rs.CurrentRecord, 1));
  size_t end = record.find(kLineEnd);
  if (end == std::string::npos) {
    whyNot =
        "its first text record holds no line end; a run reports it and marks it without "
        "export";
    return false;
  }
  // The text after the first line, the remaining records and one CR must
  // stay below the length a text may have.
  long body = static_cast<long>(kRecordSize - end - 1) +
              static_cast<long>(kRecordSize) * (rs.RecordsLeft - 2);
  if (body + 1 > kMaxText) {
    whyNot =
        "its text is longer than a run can hold; a run reports it and marks it without "
        "export";
    return false;
  }
  line = record.substr(0, end);
  for (char& c : line) {
    if (c == '\x01') c = ' ';
  }
  return true;
}

std::string MessageName(const Unsent& m) {
  return "message " + TrimBlanks(m.header.MsgNumber) + " (record " + std::to_string(m.record) +
         ", from " + m.header.FromName + " to " + m.header.ToName + ")";
}

// Opens the message file for reading only and walks it as a run's searches
// would, collecting the unsent messages.
void CheckMessageFile(CheckReport& report, RunState& rs, std::vector<Unsent>& unsent) {
  if (rs.MessageBasePath.empty()) {
    Report(report, Severity::kProblem,
           "message file: MSGBASE is not set; a run has no message file and stops (exit 1)");
    return;
  }
  EntryState e = LookAt(rs.MessageBasePath);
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
  rs.messageBase.fd = fd;

  try {
    CheckpointRecord c = DecodeCheckpoint(ReadRecord(rs.messageBase, 1));
    rs.CurrentRecord = ToInt16(c.FirstHeaderRecord);
    rs.EndRecord = ToInt16(c.EndRecord);
    int16_t nodes = ToInt16(c.NodeCount);
    Report(report, Severity::kInfo,
           "checkpoint: first header record " + std::to_string(rs.CurrentRecord) + ", end record " +
               std::to_string(rs.EndRecord));
    if (nodes > 1) {
      Report(report, Severity::kNote,
             "checkpoint: the board runs " + std::to_string(nodes) +
                 " tasks on this file; a run shows its multitasking warning");
    }
  } catch (const Failure& f) {
    Report(report, Severity::kProblem,
           "checkpoint: cannot be read (" + CodeWords(f.code) + "); a run stops (exit 1)");
    CloseRecordFile(rs.messageBase);
    return;
  }

  rs.searchFloor = 1;
  for (;;) {
    bool found = false;
    try {
      found = SearchStep(rs);
    } catch (const Failure& f) {
      Report(report, Severity::kProblem,
             "record " + std::to_string(rs.CurrentRecord) +
                 ": the search for the next message "
                 "fails here (" +
                 CodeWords(f.code) +
                 "); a run stops there (exit 1) and what "
                 "follows waits");
      break;
    }
    if (!found) break;
    Unsent m;
    m.record = rs.foundHeaderRecord;
    m.header = rs.CurrentHeader;
    std::string firstLine;
    std::string whyNot;
    try {
      if (FirstTextLine(rs, firstLine, whyNot)) {
        m.route = RouteMessage(rs, firstLine);
      } else {
        m.route.whyNot = whyNot;
      }
    } catch (const Failure& f) {
      m.route.whyNot = "its text cannot be read (" + CodeWords(f.code) +
                       "); a run reports it and marks it without export";
    }
    unsent.push_back(m);
    // A run marks the message and goes on from the header after it.
    rs.CurrentRecord = rs.NextHeaderRecord;
    rs.searchFloor = static_cast<int16_t>(rs.foundHeaderRecord + 1);
    if (rs.CurrentRecord == rs.EndRecord) break;
  }
  CloseRecordFile(rs.messageBase);
}

// ---------------------------------------------------------------------------
// Output directories

struct DestinationPlan {
  std::string destination;  // as written after TO:
  OutboundNames names;
  long messages = 0;
};

// The mailer's busy flag: absent, held, or left behind by a process that
// has ended (a run removes that one and takes the flag).
enum class BusyState { kFree, kHeld, kStale };

BusyState BusyFlagState(const std::string& path, std::string& holder) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return BusyState::kHeld;
  char buf[64];
  ssize_t n = read(fd, buf, sizeof buf);
  close(fd);
  std::string first = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  first = first.substr(0, first.find_first_of("\r\n"));
  long pid = 0;
  bool digits = !first.empty();
  for (char c : TrimBlanks(first)) {
    if (c < '0' || c > '9' || pid > 4194304) {
      digits = false;
      break;
    }
    pid = pid * 10 + (c - '0');
  }
  if (!digits || pid <= 0) return BusyState::kHeld;
  holder = "pid " + std::to_string(pid);
  if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return BusyState::kStale;
  return BusyState::kHeld;
}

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

// Where the packets and busy flag of one destination lie, and what a run
// finds there. Returns whether the destination's busy flag is held.
bool CheckDestination(CheckReport& report, const RunState& rs, const DestinationPlan& plan) {
  const std::string who =
      "destination " + plan.destination + " (" + Plural(plan.messages, "message", "messages") + ")";
  // The directory is the outbound directory, or a zone directory beside it,
  // with perhaps a point directory inside; those two are created as needed.
  std::string dos = plan.names.directory;
  if (!dos.empty() && dos.back() == '\\') dos.pop_back();
  std::string rest = dos.size() > rs.OutboundDir.size() ? dos.substr(rs.OutboundDir.size()) : "";
  bool ready = true;  // OUTBOUND exists and is writable
  std::string dirPath = LookAt(rs.OutboundDir).path;
  bool dirExists = true;
  size_t i = 0;
  while (i < rest.size()) {
    size_t next = rest.find('\\', i + 1);
    if (next == std::string::npos) next = rest.size();
    std::string part = LowerAscii(rest.substr(i, next - i));
    i = next;
    // ".zzz" follows the outbound directory's name as on disk; "\name.pnt"
    // is a directory inside the one before.
    std::string candidate = part[0] == '\\' ? Child(dirPath, part.substr(1)) : dirPath + part;
    EntryState e = LookAt(candidate);
    const char* what = part[0] == '\\' ? "point directory" : "zone directory";
    ready = CheckDirectory(report, who + ": " + what, e, ready, true);
    dirPath = e.path;
    dirExists = e.exists && e.isDirectory;
    if (!ready) return false;
  }

  const std::string packetName = LowerAscii(plan.names.baseName) + "." + LowerAscii(rs.Flavor);
  bool held = false;
  if (dirExists) {
    std::string flag = FindNameNoCase(dirPath, plan.names.baseName + ".BSY");
    if (!flag.empty()) {
      std::string holder;
      BusyState busy = BusyFlagState(Child(dirPath, flag), holder);
      if (busy == BusyState::kStale) {
        Report(report, Severity::kNote,
               who + ": busy flag " + Child(dirPath, flag) + " is left from " + holder +
                   ", which has ended; a run removes it and takes the flag");
      } else {
        held = true;
        Report(report, Severity::kNote,
               who + ": the mailer holds the busy flag " + Child(dirPath, flag) +
                   (holder.empty() ? "" : " (" + holder + ")") +
                   "; a run writes these messages to NETMAIL instead");
      }
    } else {
      Report(report, Severity::kInfo, who + ": no busy flag");
    }
    std::string packet = FindNameNoCase(dirPath, plan.names.baseName + "." + rs.Flavor);
    if (!packet.empty()) {
      std::string full = Child(dirPath, packet);
      struct stat st;
      long long size = stat(full.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
      if (access(full.c_str(), W_OK) != 0) {
        Report(report, Severity::kProblem,
               who + ": packet " + full + " exists but is not writable");
      } else {
        Report(report, Severity::kInfo,
               who + ": packet " + full + " (" + Plural(size, "byte", "bytes") +
                   "); a run appends to it");
      }
      return held;
    }
  } else {
    Report(report, Severity::kInfo, who + ": no busy flag");
  }
  Report(report, Severity::kInfo,
         who + ": packet " + Child(dirPath, packetName) + " not found; a run creates it");
  return held;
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
  if (rs.MainAddress.empty()) {
    Report(report, Severity::kProblem,
           "ADDRESS: not set; a run takes its own zone from it and stops before it looks at any "
           "message");
  } else {
    Finding f = DescribeAddress("ADDRESS", rs.MainAddress);
    Report(report, f.severity, f.text);
  }
  int firstEmpty = 0;  // 1-based number of the first empty AKA
  for (size_t i = 0; i < rs.AkaAddresses.size(); ++i) {
    const std::string key = "AKA" + std::to_string(i + 1);
    const std::string& aka = rs.AkaAddresses[i];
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
  if (rs.NoticesMode == 1) {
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
std::vector<DestinationPlan> ReportMessages(CheckReport& report, const RunState& rs,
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
               LowerAscii(r.names.baseName) + "." + LowerAscii(rs.Flavor));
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
  const bool packets = rs.Flavor != "MSG";
  bool anyBusy = false;
  if (packets) {
    if (rs.OutboundDir.empty()) {
      Report(report, Severity::kProblem,
             "OUTBOUND: not set; a run has no outbound directory for its packets");
    } else {
      // Without it no destination can be told further.
      if (CheckDirectory(report, "OUTBOUND", LookAt(rs.OutboundDir), false, false)) {
        for (const DestinationPlan& plan : plans) {
          anyBusy = CheckDestination(report, rs, plan) || anyBusy;
        }
      }
    }
  }
  if (!packets && !rs.OutboundDir.empty()) {
    Report(report, Severity::kInfo,
           "OUTBOUND " + LookAt(rs.OutboundDir).path + ": not used while FLAVOR is MSG");
  }
  if (packets && !rs.OutboundDir.empty() &&
      (rs.OutboundDir.back() == '\\' || rs.OutboundDir.back() == '/')) {
    Report(report, Severity::kNote,
           "OUTBOUND " + Quoted(rs.OutboundDir) +
               " ends with a separator; zone directories are named after it, so write it "
               "without");
  }
  const bool netmailNeeded = !packets || anyBusy;
  if (rs.NetmailDir.empty()) {
    Report(report, netmailNeeded ? Severity::kProblem : Severity::kNote,
           std::string("NETMAIL: not set; ") +
               (netmailNeeded ? "a run has nowhere to write stored messages"
                              : "a run needs it when a destination's busy flag is up"));
  } else {
    EntryState e = LookAt(rs.NetmailDir);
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
  for (int k = 0; k < kConfigKeyCount; ++k) {
    try {
      StoreSetting(*rs, k, d.keys[static_cast<size_t>(k)].value);
    } catch (const Failure&) {
    }
  }
  try {
    rs->OwnZone = NumberValue16(BeforeColon(rs->MainAddress));
  } catch (const Failure&) {
    // Reported with ADDRESS below.
  }

  CheckAddresses(report, *rs);
  CheckFlavor(report, rs->Flavor);
  CheckCurrentDirectory(report, *rs);

  std::vector<Unsent> unsent;
  CheckMessageFile(report, *rs, unsent);

  std::vector<DestinationPlan> plans = ReportMessages(report, *rs, unsent);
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
    for (unsigned char c : f.text) {
      if (c < 32 || c > 126) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        out += hex;
      } else {
        out.push_back(static_cast<char>(c));
      }
    }
    out += "\n";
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
