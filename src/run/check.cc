#include "run/check.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "commit/seam.h"
#include "config/config.h"
#include "config/import_settings.h"
#include "config/links.h"
#include "inbound/plan.h"
#include "fido/layout.h"
#include "platform/dir_listing.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/program.h"
#include "platform/system.h"
#include "notices/notices.h"
#include "run/arguments.h"
#include "run/run.h"
#include "run/import.h"
#include "run/import_steps.h"
#include "run/run_log.h"
#include "text/failure.h"
#include "text/rules.h"

namespace pel {

namespace {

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
  e.writable = r.exists && MayWrite(r.path);
  return e;
}

// ---------------------------------------------------------------------------
// Addresses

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
                      : "a message to another zone that reaches it is left unmarked in the AKA "
                        "matching (exit 3)")};
  }
  // The zone of ADDRESS is read before any message; any other number only
  // when a message is sent from it.
  bool zoneFits = true;
  try {
    NumberValue16(BeforeColon(text));
  } catch (const Failure&) {
    zoneFits = false;
  }
  FidoAddress a;
  try {
    if (!zoneFits) Raise(kOverflow);
    ParseAddress(text, a);
  } catch (const Failure&) {
    return {Severity::kProblem, head + " holds a number too large for 16 bits; " +
                                    (main && !zoneFits ? "a run stops before it looks at any message"
                                                       : "a message sent from it is left unmarked (exit 3)")};
  }
  if (!WellFormedAddress(text)) {
    return {Severity::kProblem,
            head + " is not written as zone:net/node.point; a run reads it as " + AddressText(a)};
  }
  return {Severity::kInfo, head + " reads as " + AddressText(a)};
}

namespace {

void CheckFlavor(CheckReport& report, const Flavor& flavor) {
  switch (flavor.kind) {
    case Flavor::kUnknown:
      Report(report, Severity::kProblem, FlavorProblem(flavor));
      break;
    case Flavor::kStored:
      Report(report, Severity::kInfo, "FLAVOR " + Quoted(flavor.text) + ": stored messages in NETMAIL");
      break;
    case Flavor::kPacket:
      Report(report, Severity::kInfo,
             "FLAVOR " + Quoted(flavor.text) + ": packets named *." + flavor.extension + " in OUTBOUND");
      break;
  }
}

void CheckBusy(CheckReport& report, const Settings& s) {
  const std::string problem = BusyProblem(s.busy);
  if (!problem.empty()) {
    Report(report, Severity::kProblem, problem);
    return;
  }
  const std::string head = "BUSY " + Quoted(s.busy.text.empty() ? "NETMAIL" : s.busy.text) + ": ";
  if (s.storedMessages()) {
    if (!s.busy.text.empty()) Report(report, Severity::kInfo, head + "ignored with FLAVOR MSG");
    return;
  }
  Report(report, Severity::kInfo,
         head + (s.busy.kind == BusyMode::kWait
                     ? "a message for a node whose busy flag is held waits unmarked for the next run"
                     : "a message for a node whose busy flag is held goes to NETMAIL, for a tosser "
                       "to send"));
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
                 ": set while AKA1 is not; a message to another zone is left unmarked in the "
                 "AKA matching (exit 3) before any other AKA is tried");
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
  bool here = MayCreateIn(".");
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
    } else if (std::string why = WhyNotRunnable(msgform, "MSGFORM"); !why.empty()) {
      Report(report, Severity::kProblem,
             "MSGFORM " + why + "; with ELVISMODE 1 a run cannot post the hack warning or a "
             "failure letter");
    } else {
      Report(report, Severity::kInfo, "MSGFORM: " + ShownPath(msgform) + "; letters are posted through it");
    }
  }
}

// The directory a key names, as a run finds it: "" when it is there and a
// run may create files in it, else why not (a name Windows would change or
// take for a device in the words a run refuses it with).
std::string DirectoryProblem(const std::string& dosDir) {
  std::string dir = dosDir;
  while (dir.size() > 1 && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
  if (dir.empty()) return "not set";
  if (std::string why = UnusableNameWords(NativeSeparators(dir)); !why.empty()) return why;
  ResolvedPath r = ResolvePath(dir);
  if (!r.exists) return "directory not found";
  if (!r.isDirectory) return "not a directory";
  return MayCreateIn(r.path) ? std::string() : "not writable";
}

// Stored messages in the netmail directory that wait for a tosser to send
// them: *.msg files with Local set and neither Sent nor Received. -1 when
// the directory cannot be listed.
long StoredMessagesWaiting(const std::string& dosDir) {
  constexpr unsigned kReceived = 0x0004, kSent = 0x0008, kLocal = 0x0100;
  ResolvedPath r = ResolvePath(dosDir);
  DirListing listing;
  long count = 0;
  try {
    std::vector<DirChange> changes;
    RefreshListing(listing, r.path, changes);
    for (const std::string& name : listing.names) {
      if (name.size() < 5 || !EqualsNoCase(name.substr(name.size() - 4), ".msg")) continue;
      const std::string path = PathIn(r.path, name);
      if (LookAtEntry(path).kind != EntryKind::kRegular) continue;
      const std::string head = ReadFileStart(path, kStoredHeaderSize);
      if (head.size() < kStoredHeaderSize) continue;
      const size_t at = kStoredMessageRows[kMsgAttribute].offset;
      const unsigned attribute = static_cast<unsigned char>(head[at]) |
                                 static_cast<unsigned>(static_cast<unsigned char>(head[at + 1])) << 8;
      if ((attribute & kLocal) != 0 && (attribute & (kSent | kReceived)) == 0) ++count;
    }
  } catch (const Failure&) {
    count = -1;
  }
  CloseListing(listing);
  return count;
}

// The message file and the two output directories, looked at whether or
// not any mail waits: a board with nothing to send today still has to be
// ready for tomorrow's mail. Each problem says what a run would do.
void CheckPlaces(CheckReport& report, const Settings& s) {
  const std::string waits = ", and it and every message after it would wait";
  if (!s.messageBasePath.empty()) {
    EntryState e = LookAt(s.messageBasePath);
    const std::string head = "MSGBASE " + Quoted(ShownPath(s.messageBasePath)) + ": ";
    const std::string stops = "; a run would stop before it looks at any message (exit 1)";
    if (std::string why = UnusableNameWords(NativeSeparators(s.messageBasePath)); !why.empty()) {
      Report(report, Severity::kWarning, head + why + stops);
    } else if (!e.exists) {
      Report(report, Severity::kWarning, head + "file not found" + stops);
    } else if (e.isDirectory) {
      Report(report, Severity::kWarning, head + "a directory, not a message file" + stops);
    } else if (EntryLook look = LookAtEntry(e.path); look.kind == EntryKind::kOther) {
      Report(report, Severity::kWarning, head + look.words + ", not a message file" + stops);
    } else if (!e.writable) {
      Report(report, Severity::kWarning,
             head + "not writable, and a run marks the messages it sends there" + stops);
    } else {
      Report(report, Severity::kInfo, head + "found, writable");
    }
  }
  const bool stored = s.storedMessages();
  const std::string netmail = DirectoryProblem(s.netmailDir);
  const std::string netmailHead = "NETMAIL " + Quoted(ShownPath(s.netmailDir)) + ": ";
  if (!netmail.empty() && !stored && s.busy.kind == BusyMode::kWait) {
    Report(report, Severity::kInfo, netmailHead + netmail + "; not used with BUSY WAIT");
  } else if (!netmail.empty()) {
    Report(report, Severity::kWarning,
           netmailHead + netmail +
               (stored ? "; every message goes there, so a run would stop (exit 1) at the first "
                         "unsent message"
                       : "; the mail of a busy node goes there, so a run would stop (exit 1) at "
                         "the first message for a busy node") +
               waits);
  } else {
    Report(report, Severity::kInfo,
           netmailHead + "writable; " +
               (stored ? "every message goes there"
                : s.busy.kind == BusyMode::kWait ? "BUSY WAIT: nothing goes there"
                                                 : "the mail of a busy node goes there"));
    // Under a packet flavour, stored messages there go out only through a
    // tosser: a mailer alone never sends them.
    const long waitingThere = stored ? 0 : StoredMessagesWaiting(s.netmailDir);
    if (waitingThere > 0) {
      Report(report, Severity::kWarning,
             Plural(waitingThere, "stored message", "stored messages") +
                 " in NETMAIL; only a tosser sends them");
    }
  }
  const std::string outboundHead = "OUTBOUND " + Quoted(ShownPath(s.outboundDir)) + ": ";
  if (stored) {
    if (!s.outboundDir.empty()) Report(report, Severity::kInfo, outboundHead + "not used with FLAVOR MSG");
    return;
  }
  const std::string outbound = DirectoryProblem(s.outboundDir);
  if (!outbound.empty()) {
    Report(report, Severity::kWarning,
           outboundHead + outbound +
               "; every packet is made there, so a run would stop (exit 1) at the first unsent "
               "message" + waits);
  } else {
    Report(report, Severity::kInfo, outboundHead + "writable; packets are made there");
  }
}

// What an import would meet, told by the export's check and the
// import's alike: the packets waiting in INBOUND, counted by name as the
// import takes them (bundles are a tosser's and only named), MSGIN's
// stored messages for this board, and each fault that stops an import, in
// the words it stops with. Nothing when neither INBOUND nor MSGIN is set:
// the board does not import. In the import's own check (`importCheck`)
// the stops are problems, and MSGIN's messages are counted as the dry run
// meets them instead.
void CheckImport(CheckReport& report, const Settings& s, bool importCheck) {
  if (s.inboundDir.empty() && s.msginDir.empty()) return;
  const Severity stopSeverity = importCheck ? Severity::kProblem : Severity::kWarning;
  const std::string stops = "pelidor --import would stop (exit 1): ";
  const ImportForecast forecast = ForecastImport(s, !importCheck);
  std::string dir = s.inboundDir;
  while (dir.size() > 1 && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
  ResolvedPath r = ResolvePath(dir);
  if (!s.inboundDir.empty() && r.isDirectory) {
    const std::string head = "INBOUND " + Quoted(s.inboundDir) + ": ";
    std::vector<DirEntry> entries;
    bool listed = true;
    try {
      entries = ListDirectory(r.path);
    } catch (const Failure& f) {
      Report(report, stopSeverity, stops + f.what);
      listed = false;
    }
    long packets = 0;
    std::vector<std::string> bundles;
    for (const DirEntry& e : entries) {
      if (e.isDirectory) continue;
      if (IsPacketName(e.name)) {
        ++packets;
      } else if (IsBundleName(e.name)) {
        bundles.push_back(e.name);
      }
    }
    std::sort(bundles.begin(), bundles.end());
    std::string text = head + (packets == 0 ? std::string("no packet waits")
                                            : Plural(packets, "packet waits", "packets wait")) +
                       " for pelidor --import";
    if (!bundles.empty()) {
      std::string names;
      for (const std::string& b : bundles) names += (names.empty() ? "" : ", ") + b;
      const bool one = bundles.size() == 1;
      text += "; " + Plural(static_cast<long>(bundles.size()), "bundle", "bundles") +
              " of compressed mail (" + names + (one ? ") waits" : ") wait") +
              " for a tosser; pelidor --import never reads " + (one ? "it" : "them");
    }
    if (listed) Report(report, packets == 0 && bundles.empty() ? Severity::kInfo : Severity::kNote, text);
  }
  if (forecast.storedForBoard >= 0) report.lines.push_back(StoredWaiting(s, forecast.storedForBoard));
  for (const std::string& words : forecast.stops) Report(report, stopSeverity, stops + words);
}

// What the dry run did with every message, one line each, and the lines a
// run would add to its log.
void ReportDryRun(CheckReport& report, const RunState& rs) {
  std::vector<std::string> logLines;
  for (const std::string& line : rs.held.log.kept) {
    // The begin and end lines carry the clock; they say nothing here.
    if (IsBeginOrEndLine(line)) continue;
    logLines.push_back(line);
  }
  long exported = 0, diverted = 0, refused = 0, waiting = 0;
  for (const PassVerdict& v : rs.verdicts) {
    const std::string who = "message " + v.number + " (record " + std::to_string(v.record) +
                            ", from " + v.from + " to " + v.to + ")";
    switch (v.kind) {
      case PassVerdict::kExported:
        ++exported;
        Report(report, Severity::kInfo,
               who + ": exported, " + v.where + (v.links.empty() ? "" : "; " + v.links));
        break;
      case PassVerdict::kDiverted:
        ++diverted;
        Report(report, Severity::kWarning,
               who + ": exported to " + v.where + " instead of its packet: " + v.why);
        break;
      case PassVerdict::kRefused:
        ++refused;
        Report(report, Severity::kProblem, who + ": refused and marked, never tried again: " + v.why);
        break;
      case PassVerdict::kOwnLetter:
        Report(report, Severity::kInfo,
               who + ": " + (v.why.empty() ? "a letter of Pelidor's own" : v.why) + "; marked, not exported");
        break;
      case PassVerdict::kLeft:
        Report(report, Severity::kNote,
               who + ": left for a later run, which ends here: " + v.why);
        break;
      case PassVerdict::kWaitsForConfig:
        Report(report, Severity::kProblem,
               who + ": left unmarked for PELIDOR.CFG to be fixed (exit 3), no letter: " + v.why);
        break;
      case PassVerdict::kWaits:
        ++waiting;
        if (v.destinationProblem) {
          Report(report, Severity::kProblem,
                 who + ": left unmarked for the next run (BUSY WAIT) until its destination is fixed "
                       "(exit 1): " + v.why);
        } else {
          Report(report, Severity::kNote,
                 who + ": left unmarked for the next run (BUSY WAIT) while " + v.why);
        }
        break;
      case PassVerdict::kStops:
        Report(report, Severity::kProblem,
               (v.number.empty() ? "record " + std::to_string(v.record) : who) +
                   ": the run stops here (exit 1) and this and what follows wait: " + v.why);
        break;
    }
  }
  if (rs.verdicts.empty() && rs.exitCode == 0) {
    Report(report, Severity::kInfo, "unsent messages: none; a run shows \"No New Mail to Export.\"");
  } else if (!rs.verdicts.empty()) {
    Report(report, Severity::kInfo,
           "messages: " + std::to_string(rs.verdicts.size()) + " met, " +
               std::to_string(exported + diverted) + " exported (" + std::to_string(diverted) +
               " of them to NETMAIL instead of their packets), " + std::to_string(refused) +
               " refused" + (waiting > 0 ? ", " + std::to_string(waiting) + " waiting unmarked" : ""));
  }
  if (rs.heldElsewhere) {
    Report(report, Severity::kProblem,
           rs.lastFailure.what + " (the check waited 10 s for it); a run started now would wait "
                                 "10 s and stop (exit 1)");
  } else if (rs.exitCode == 1 && rs.destinationWaitingCount == 0 &&
             (rs.verdicts.empty() || rs.verdicts.back().kind != PassVerdict::kStops)) {
    Report(report, Severity::kProblem,
           "a run stops before it exports anything (exit 1): " + rs.lastFailure.what);
  }
  for (const std::string& warning : rs.warnings) Report(report, Severity::kWarning, warning);
  for (std::string line : logLines) {
    // The date and time are the clock's when the run writes them.
    if (line.size() > 25 && line.compare(20, 5, "PELI ") == 0) line = TrimBlanks(line.substr(25));
    Report(report, Severity::kInfo, "a run would log: " + line);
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
    // A malformed link key stops a run; it was reported with its value.
    if (!LinkValueProblem(key.name, value).empty()) continue;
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

namespace {

// What a told group leaves: its lines out of the log's hold, its outputs
// forgotten as the overlay has them (the next messages to a node go after
// them), the group forgotten.
void ForgetToldGroup(RunState& rs) {
  OpenGroup& g = rs.group;
  if (rs.held.log.holding) ReleaseHeldLines(rs.held.log, std::vector<bool>(g.entries.size(), true));
  ClearGroup(rs.held.writer, rs.told);
  g.entries.clear();
  g.letters.clear();
  g.marks.clear();
}

}  // namespace

Seam CheckSeam(RunState& rs) {
  Seam seam;
  Board& b = seam.board;
  // Each line in words as a run would say it, and the check's own words
  // as a warning.
  b.tell = [&rs](const Sentence& words, bool warn, bool) {
    Say(rs, words.done);
    if (warn) rs.warnings.push_back(words.would);
  };
  // A letter in the message's place: its line says whether it would go;
  // an owed one only when it would not (MSGFORM cannot run); a settled
  // message's, its words first.
  b.tellLetter = [&rs](const JournalLetter& letter, bool inPlace, bool amongMarks, const Sentence& words) {
    if (amongMarks) {
      Say(rs, words.done);
      rs.warnings.push_back(words.would);
    }
    const std::string whyNot = WhyMsgformCannotRun();
    if (inPlace) {
      WriteLogLine(rs.held.log, whyNot.empty() ? LetterSentLine(rs.scan.header) : LetterNotSentLine(letter.to, whyNot));
    } else if (!whyNot.empty()) {
      WriteLogLine(rs.held.log, LetterNotSentLine(letter.to, whyNot));
    }
  };
  b.releaseLog = [&rs](bool, const std::vector<std::string>&) {
    if (rs.held.log.holding) ReleaseHeldLines(rs.held.log, std::vector<bool>(rs.group.entries.size(), true));
  };
  b.forgetGroup = [&rs] { ForgetToldGroup(rs); };
  // The serials of the messages that would go out again count for the
  // rest of the check.
  b.carry = [&rs](const JournalCarried& c) { rs.group.carried[c.record] = c; };
  b.settled = [&rs] { rs.group.unsettled = false; };
  return seam;
}


void Report(CheckReport& report, Severity severity, std::string text) {
  if (severity == Severity::kProblem) ++report.problems;
  report.lines.push_back({severity, std::move(text)});
}

CheckReport CheckBoard() {
  CheckReport report;
  Report(report, Severity::kInfo,
         std::string(kProgramVersion) + " check of the board in " + ShownPath(CurrentDirectory()) +
             "; nothing is changed");

  // What the configuration says, line by line; then the run's own phases,
  // in a dry run, tell what a run would do.
  std::string text;
  bool readable = true;
  try {
    text = ReadConfigFileText();
  } catch (const Failure& f) {
    readable = false;
  }
  auto rs = std::make_unique<RunState>();
  if (readable) {
    ConfigDiagnosis d = DiagnoseConfig(text);
    Report(report, Severity::kInfo,
           "PELIDOR.CFG: " +
               Plural(static_cast<long>(ParseConfigText(text).lines.size()), "line", "lines"));
    for (Finding& f : d.findings) {
      Report(report, f.severity == Severity::kProblem ? Severity::kNote : f.severity,
             std::move(f.text));
    }
    rs->settings = SettingsAsRead(d);
    CheckAddresses(report, *rs);
    CheckFlavor(report, rs->settings.flavor);
    CheckBusy(report, rs->settings);
    CheckPlaces(report, rs->settings);
    // The export's run never reads the import's settings: what would stop
    // an import is a warning here, and the exit code stays the export's.
    CheckImport(report, rs->settings, false);
    CheckCurrentDirectory(report, *rs);
  } else if (!LookAt("PELIDOR.CFG").exists && !LookAt("PELIDOR.LOG").exists) {
    // Outside a board a run leaves nothing behind, not even a log.
    Report(report, Severity::kInfo,
           "PELIDOR.LOG: a run writes none here; without PELIDOR.CFG this is no board directory");
  }

  auto dry = std::make_unique<RunState>();
  dry->mood = CheckMood();
  dry->exitCode = RunPelidor(*dry);
  ReportDryRun(report, *dry);
  report.exitCode = dry->exitCode;
  return report;
}

std::string FormattedFinding(const Finding& f) {
  const char* mark = f.severity == Severity::kProblem   ? "PROBLEM  "
                     : f.severity == Severity::kWarning ? "WARNING  "
                     : f.severity == Severity::kNote    ? "note     "
                                                        : "         ";
  // Names from the message file or the disk may hold any byte; none
  // reaches the terminal as a control.
  return mark + VisibleAscii(f.text);
}

std::string FormatReport(const CheckReport& report) {
  std::string out;
  for (const Finding& f : report.lines) out += FormattedFinding(f) + "\n";
  switch (report.exitCode) {
    case 0:
      out += "Verdict: a run would export every message it meets (exit 0)\n";
      break;
    case 2:
      out += "Verdict: a run would refuse at least one message for a fault of its own and go on "
             "(exit 2)\n";
      break;
    case 3:
      out += "Verdict: a run would leave mail unmarked for PELIDOR.CFG to be fixed and send "
             "everything else (exit 3)\n";
      break;
    default:
      out += "Verdict: a run would stop (exit 1)\n";
      break;
  }
  return out;
}

Finding StoredWaiting(const Settings& s, long n) {
  return {n == 0 ? Severity::kInfo : Severity::kNote,
          "MSGIN " + Quoted(s.msginDir) + ": " +
              (n == 0 ? std::string("no stored message for this board waits")
                      : Plural(n, "stored message for this board waits", "stored messages for this board wait")) +
              " for pelidor --import"};
}

void TellImportSettings(RunState& rs) {
  std::string text;
  try {
    text = ReadConfigFileText();
  } catch (const Failure&) {
    return;  // read a moment ago; the run's own reading tells it
  }
  CheckReport report;
  Report(report, Severity::kInfo,
         std::string(kProgramVersion) + " check of the import in " + ShownPath(CurrentDirectory()) +
             "; nothing is changed");
  // The keys an import goes by, as the export's check shows them: each
  // import key, the message file, and the board's addresses and packet
  // passwords that are set.
  const ConfigDiagnosis d = DiagnoseConfig(text);
  for (int k = 0; k < kConfigKeyCount; ++k) {
    const std::string name = kConfigKeys[k].name;
    const bool set = d.keys[static_cast<size_t>(k)].line != 0;
    const bool shown = IsImportKey(name) || name == "MSGBASE" || name == "ADDRESS" ||
                       (set && (name.rfind("AKA", 0) == 0 || name.rfind("PKTPWD", 0) == 0));
    if (shown) report.lines.push_back(d.findings[static_cast<size_t>(k)]);
  }
  CheckImport(report, rs.settings, true);
  for (const Finding& f : report.lines) ShowImportLine(rs, FormattedFinding(f));
}

std::string ImportVerdict(int exitCode, bool wentThrough) {
  switch (exitCode) {
    case 0:
      return "Verdict: an import would post or leave for later every packet and stored message it meets "
             "(exit 0)";
    case 2:
      return "Verdict: an import would set at least one packet or stored message aside, or keep mail for "
             "another system in BADDIR, and go on (exit 2)";
    default:
      return wentThrough ? "Verdict: an import would leave at least one file it cannot read for a later run "
                           "and go on (exit 1)"
                         : "Verdict: an import would stop (exit 1)";
  }
}

int RunCheck() {
  CheckReport report = CheckBoard();
  std::string text = SystemLineEnds(FormatReport(report));
  bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  written = std::fflush(stdout) == 0 && written;
  return written ? report.exitCode : 1;
}

}  // namespace pel
