#include "run/import.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <set>
#include <utility>

#include "fido/address.h"
#include "commit/apply.h"
#include "commit/recover.h"
#include "config/import_settings.h"
#include "commit/journal.h"
#include "console/screen.h"
#include "console/status.h"
#include "msgbase/posting.h"
#include "msgbase/records.h"
#include "inbound/dupe_base.h"
#include "commit/journal_import.h"
#include "inbound/plan.h"
#include "inbound/read.h"
#include "inbound/incoming.h"
#include "commit/journal_export.h"
#include "commit/settling.h"
#include "inbound/packet_commit.h"
#include "inbound/packet_fate.h"
#include "inbound/settle_survey.h"
#include "inbound/stored.h"
#include "inbound/packet_verdict.h"
#include "platform/clock.h"
#include "platform/durable.h"
#include "platform/files.h"
#include "platform/move_file.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/signals.h"
#include "platform/system.h"
#include "run/check.h"
#include "run/group.h"
#include "run/import_steps.h"
#include "run/run.h"
#include "run/run_log.h"
#include "run/traps.h"
#include "text/bytes.h"
#include "text/failure.h"
#include "text/rules.h"

namespace pel {

namespace {

using C = Continuation;

// An import's record is longer than an export's can be: it keeps the new
// records and the bytes they replaced, at most the message file's 32767
// records each, in hexadecimal.
constexpr uint64_t kImportRecordReadLimit = uint64_t{64} << 20;

// What one import keeps from its start to its end.
struct ImportRun {
  BoardTerms terms;  // ADDRESS and the AKAs that read, the main zone, who gets mail, the clock
  std::string inbound;  // native paths of INBOUND, BADDIR and MSGIN (empty when not set)
  std::string badDir;
  std::string msgin;
  std::set<std::string> userNames;
  CalendarDay today;
  ImportTally tally;  // what the exit code tells
  // A failure met now is the packet's or stored message's in hand alone
  // (it cannot be looked at, opened, read or set aside): that file stays,
  // said in words, and the import goes on with the next. Cleared where the
  // work turns to the message file, the dupe base and the record.
  bool confined = false;
  long storedForBoard = 0;     // stored messages in MSGIN for the board, met so far
  // Packets in INBOUND the run could not look at, with why.
  std::vector<std::pair<std::string, std::string>> unlooked;
  // BADDIR's names: listed once, with each name this run gives there.
  DirNames badNames;
  bool badNamesListed = false;
};

// A directory PELIDOR.CFG names for the import, as it is on disk.
std::string ConfiguredDirectory(const char* key, const std::string& dosDir) {
  std::string dir = dosDir;
  while (dir.size() > 1 && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
  if (dir.empty()) Raise(kPathNotFound, std::string(key) + " is not set in PELIDOR.CFG");
  RefuseUnusableName(NativeSeparators(dir), "use the directory");
  ResolvedPath r = ResolvePath(dir);
  if (!r.isDirectory) {
    Raise(kPathNotFound, std::string(key) + " " + ShownPath(dir) +
                             (r.exists ? ": not a directory" : ": directory not found"));
  }
  return r.path;
}

// The longest USERLIST read: far more names than any board has callers.
constexpr uint64_t kUserListLimit = uint64_t{16} << 20;

// USERLIST: one name a line, compared as the board compares names.
std::set<std::string> ReadUserList(const std::string& dosPath) {
  std::string bytes;
  try {
    if (!ReadWholeFileWithin(dosPath, kUserListLimit, bytes)) {
      Raise(kPathFileAccess, "it is longer than 16 MiB (" + std::to_string(kUserListLimit) +
                                 " bytes), more than any list of the board's users");
    }
  } catch (Failure& f) {
    f.what = "USERLIST " + ShownPath(dosPath) + " cannot be read" + (f.what.empty() ? "" : ": " + f.what);
    throw;
  }
  return UserNamesOf(bytes);
}

// Nobody may be on: the board may be writing the file. Read before
// anything of the import is written, and again by the poster right before
// the checkpoint.
void RefuseCallerOn(RunState& rs) {
  FileAsRead read = ReadForPosting(rs.held.messageBase);
  PlanPosting(read, {});
}

// The packets and bundles in INBOUND; one the system would not let the run
// look at goes to `unlooked`, with why.
std::vector<InboundEntry> ListInbound(const std::string& dir,
                                      std::vector<std::pair<std::string, std::string>>& unlooked) {
  std::vector<InboundEntry> out;
  for (const DirEntry& d : ListDirectory(dir)) {
    if (!IsPacketName(d.name) && !IsBundleName(d.name)) continue;
    const std::string path = PathIn(dir, d.name);
    InboundEntry e;
    e.name = d.name;
    const EntryLook look = LookAtEntry(path);
    if (look.kind == EntryKind::kMissing) {
      // Gone since it was listed, or not to be looked at.
      if (look.error != 0) unlooked.emplace_back(d.name, OsFailure(look.error, "look at", path).what);
      continue;
    }
    e.regular = look.kind == EntryKind::kRegular;
    e.links = static_cast<long>(look.links);
    if (e.regular) {
      const FileIdentity id = IdentityOfPath(path);
      if (!id.present) {
        if (id.error != 0) unlooked.emplace_back(d.name, OsFailure(id.error, "look at", path).what);
        continue;
      }
      e.size = id.size;
    }
    // The plan takes "now" as 0: a packet's time is how long ago it was
    // last written.
    try {
      e.modified = -EntryAgeSeconds(path);
    } catch (const Failure& f) {
      const EntryLook again = LookAtEntry(path);
      if (again.kind != EntryKind::kMissing || again.error != 0) unlooked.emplace_back(d.name, f.what);
      continue;
    }
    out.push_back(e);
  }
  return out;
}

std::set<std::string> NamesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const DirEntry& d : ListDirectory(dir)) names.insert(d.name);
  return names;
}

// The names in BADDIR, with those the check told as made there: listed
// once a run, each name the import gives there added as it is planned.
DirNames& BadNames(const RunState& rs, ImportRun& ir) {
  if (!ir.badNamesListed) {
    std::vector<std::string> names;
    for (const DirEntry& d : ListDirectory(ir.badDir)) names.push_back(d.name);
    names.insert(names.end(), rs.told.names.begin(), rs.told.names.end());
    ir.badNames = DirNamesOf(names);
    ir.badNamesListed = true;
  }
  return ir.badNames;
}

// The packet moved whole into BADDIR, under the lowest free name there.
void AddSetAside(Commit& c, RunState& rs, ImportRun& ir, const std::string& packet, const std::string& extension,
                 const std::string& why) {
  SetAside a;
  a.path = PathIn(ir.inbound, packet);
  a.source = packet;
  a.into = ir.badDir;
  a.extension = extension;
  a.name = SetAsideName(packet, extension, BadNames(rs, ir));
  AddDirName(ir.badNames, a.name);
  a.why = why;
  ir.tally.setAside = true;
  c.rounds.push_back({std::move(a)});
}

Commit PlanSetAside(RunState& rs, ImportRun& ir, const std::string& packet, const std::string& extension,
                    const std::string& why) {
  Commit c = ImportCommit();
  AddSetAside(c, rs, ir, packet, extension, why);
  return c;
}

// A packet that a stopped run was setting aside has its second name in
// BADDIR already: the move is finished by removing its name in INBOUND.
// Such a packet leaves the listing.
Commit PlanFinishAside(ImportRun& ir, std::vector<InboundEntry>& listing) {
  Commit c = ImportCommit();
  std::set<std::string> badNames;
  bool badListed = false;
  for (auto e = listing.begin(); e != listing.end();) {
    if (!MayBeHalfSetAside(*e)) {
      ++e;
      continue;
    }
    const std::string path = PathIn(ir.inbound, e->name);
    const FileIdentity packet = IdentityOfPath(path);
    std::string asideAs;
    if (!badListed) {
      badNames = NamesIn(ir.badDir);
      badListed = true;
    }
    for (const std::string& name : badNames) {
      if (!MayBeAsideNameOf(name, e->name)) continue;
      const FileIdentity other = IdentityOfPath(PathIn(ir.badDir, name));
      if (other.present && packet.present && other.device == packet.device && other.inode == packet.inode) {
        asideAs = name;
      }
    }
    if (asideAs.empty()) {
      ++e;
      continue;
    }
    c.rounds.push_back({FinishAside{path, e->name, ir.badDir, asideAs}});
    ir.tally.setAside = true;
    e = listing.erase(e);
  }
  return c;
}

// Whether a packed message is mail for another system, which the import
// keeps as it came.
// Whether the file at `path` holds just `bytes`.
bool HoldsJust(const std::string& path, const std::string& bytes) {
  const FileIdentity id = IdentityOfPath(path);
  if (!id.present || id.size != bytes.size()) return false;
  return ReadFileStart(path, bytes.size() + 1) == bytes;
}


// Where a packet's mail for other systems goes in BADDIR: a name that
// holds those very bytes already (a run before kept them, and the packet
// came back), else the lowest free name. A name the listing missed, taken
// meanwhile, has BADDIR listed again.
void PlaceKeptMail(RunState& rs, ImportRun& ir, const std::string& packet, PacketWork& w) {
  for (int pass = 0;; ++pass) {
    DirNames& names = BadNames(rs, ir);
    for (const std::string& name : SetAsideNamesTaken(packet, "oth", names)) {
      if (HoldsJust(PathIn(ir.badDir, name), w.keptBytes)) {
        w.keptName = name;
        w.keptBefore = true;
        return;
      }
    }
    w.keptName = SetAsideName(packet, "oth", names);
    if (pass == 1 || LookAtEntry(PathIn(ir.badDir, w.keptName)).kind == EntryKind::kMissing) {
      AddDirName(names, w.keptName);
      return;
    }
    ir.badNamesListed = false;
  }
}

// What a packet read whole comes to, with the place of its mail for other
// systems in BADDIR.
PacketWork Decide(RunState& rs, ImportRun& ir, const std::string& packet, const InboundPacket& p) {
  PacketWork w = PacketWorkOf(ir.terms, rs.imports.dupes, packet, p);
  if (!w.keptBytes.empty()) {
    PlaceKeptMail(rs, ir, packet, w);
    w.keptLine = KeptLine(w, packet);
  }
  return w;
}

// Why the work could never be posted on this board, judged on the message
// file as it stands (in the check, as the told postings leave it); "" when
// it could, or when there is nothing to post.
std::string NeverOnThisBoard(RunState& rs, const PacketWork& w) {
  if (w.posts.empty()) return "";
  Enter(rs, Trap::kPosting);
  if (rs.told.messageFile) return NeverPostable(rs.told.messageFile->checkpoint, rs.told.messageFile->length, w.posts);
  const RecordFile& base = rs.held.messageBase;
  int err = 0;
  const long long length = SizeOfOpenFile(base.handle, err);
  if (length < 0) RaiseOsError(err, "tell the size of", base.path);
  return NeverPostable(ReadRecord(base, 1), length, w.posts);
}

// The posting a packet's or a stored message's work needs, planned on the
// message file (or, in the check, on the file as the told postings leave
// it), and put into the record.
void PlanWork(RunState& rs, const PacketWork& w, ImportJournal& r) {
  if (w.posts.empty()) return;
  const RecordFile& base = rs.held.messageBase;
  Enter(rs, Trap::kPosting);
  rs.imports.planned = rs.told.messageFile ? *rs.told.messageFile : ReadForPosting(base);
  const PostingPlan plan = PlanPosting(rs.imports.planned, w.posts);
  r.posts = true;
  r.boardLayout = plan.boardLayout;
  r.firstRecord = plan.firstRecord;
  r.nextRecord = plan.nextRecord;
  r.oldLength = plan.oldLength;
  r.nodeRecords = plan.nodeRecords;
  r.oldCheckpoint = plan.oldCheckpoint;
  r.newCheckpoint = plan.newCheckpoint;
  r.numbers = plan.numbers;
  r.records = plan.records;
  r.replaced = ReplacedBytes(base, plan);
}

// What one packet the inbound plan says to read comes to.
Commit PlanPacket(RunState& rs, ImportRun& ir, const std::string& packet) {
  Enter(rs, Trap::kInboundPacket);
  const std::string path = PathIn(ir.inbound, packet);
  FileHandle file = OpenRegularForReading(path, false);
  if (!HandleOpen(file)) return ImportCommit();  // gone since it was listed
  InboundPacket p;
  FileIdentity before;
  try {
    // One read: the walk digests the bytes it walks, and keeps the header
    // it judges.
    before = IdentityOfOpenFile(file, path);
    const BoardTerms& t = ir.terms;
    p = ReadInboundPacket(file, before, path,
                          [&t](const InboundMessage& m) { return ForOtherSystem(m, t.board, t.mainZone); });
  } catch (...) {
    CloseHandle(file);
    throw;
  }
  CloseHandle(file);
  const PacketFate fate = JudgeReadPacket(packet, p, ir.terms.board, rs.settings.links);
  Commit plan = ImportCommit();
  if (!fate.warning.empty()) Say(plan, "", "warning: " + fate.warning);
  switch (fate.kind) {
    case PacketFate::kLeave:
      Say(plan, fate.said.done, fate.said.would);
      return plan;
    case PacketFate::kSetAside:
      AddSetAside(plan, rs, ir, packet, fate.extension, fate.why);
      return plan;
    case PacketFate::kPost:
      break;
  }
  PacketWork w = Decide(rs, ir, packet, p);
  // From here on a failure is the board's: the message file, the dupe
  // base, the record.
  ir.confined = false;
  const std::string never = NeverOnThisBoard(rs, w);
  if (!never.empty()) {
    ir.confined = true;
    AddSetAside(plan, rs, ir, packet, "bad", "it can never be posted on this board: " + never);
    return plan;
  }
  ImportJournal r = PacketRecord(rs.settings.inboundDir, rs.settings.badDir, packet, before, p.digest, w);
  PlanWork(rs, w, r);
  AddPacketSteps(plan, w, r, packet, ir.inbound, ir.badDir);
  if (!w.keptLine.empty() && !w.keptBefore) ir.tally.setAside = true;
  return plan;
}

// What one stored message of MSGIN comes to.
Commit PlanStored(RunState& rs, ImportRun& ir, const std::string& name) {
  Enter(rs, Trap::kInboundPacket);
  const std::string path = PathIn(ir.msgin, name);
  const StoredRead s = ReadStored(path);
  const StoredFate fate = JudgeStored(name, s, ir.terms.board, ir.terms.mainZone);
  switch (fate.kind) {
    case StoredFate::kPassOver:
      return Saying(fate.said.done, fate.said.would);
    case StoredFate::kUnusable:
      ir.tally.storedUnusable = true;
      return Saying(fate.said.done, fate.said.would);
    case StoredFate::kPost:
      break;
  }
  ++ir.storedForBoard;
  PacketWork w;
  const DupeKey key = DupeKeyOf(s.message);
  AddBoardMessage(ir.terms, w, s.message, fate.origin, &fate.destination, DupesAmong(rs.imports.dupes, {key})[0],
                  key, name);
  ir.confined = false;
  const std::string never = NeverOnThisBoard(rs, w);
  if (!never.empty()) {
    // Not the import's to move: it stays for the sysop, said on each run.
    ir.tally.storedUnusable = true;
    const Sentence left = LeftInMsgin(name, "it can never be posted on this board: " + never);
    return Saying(left.done, left.would);
  }
  ImportJournal r = StoredRecord(rs.settings.msginDir, rs.settings.badDir, name, s.identity, Digest64(s.header), w);
  PlanWork(rs, w, r);
  Commit plan = ImportCommit();
  AddStoredSteps(plan, w, r, name, ir.msgin);
  return plan;
}

// Runs one file's step. A failure confined to that file (ir.confined still
// set when it is raised) leaves the file where it is, said in words, and
// the import goes on; any other failure, or one met while INBOUND, BADDIR
// or MSGIN itself is gone, goes on to the trap and stops the import.
template <typename Step>
C OneFile(RunState& rs, ImportRun& ir, const std::string& name, const char* dirKey, Step&& step) {
  ir.confined = true;
  const C c = Protected(rs, [&] {
    try {
      step();
    } catch (const Failure& f) {
      const bool dirsStand = (ir.inbound.empty() || IsDirectory(ir.inbound)) &&
                             (ir.badDir.empty() || IsDirectory(ir.badDir)) &&
                             (ir.msgin.empty() || IsDirectory(ir.msgin));
      if (!ir.confined || !dirsStand) throw;
      ir.confined = false;
      ir.tally.leftForSystem = true;
      const std::string why = f.what.empty() ? "error " + std::to_string(f.code) : f.what;
      const Sentence left = LeftForALaterRun(name + " in " + dirKey + ": " + why);
      CarryOut(rs, Saying(left.done, left.would));
    }
  });
  ir.confined = false;
  return c;
}

const char kNothingToImport[] =
    "PELIDOR.CFG: INBOUND is not set, nor is MSGIN: an import reads the packets the mailer leaves in its "
    "inbound directory, which INBOUND names, or the stored messages a tosser leaves in the directory MSGIN "
    "names";

void StartImport(RunState& rs, ImportRun& ir) {
  if (rs.settings.inboundDir.empty() && rs.settings.msginDir.empty()) Raise(kIllegalArgument, kNothingToImport);
  CheckImportSettings(rs.settings);
  if (!rs.settings.inboundDir.empty()) {
    ir.inbound = ConfiguredDirectory("INBOUND", rs.settings.inboundDir);
    ir.badDir = ConfiguredDirectory("BADDIR", rs.settings.badDir);
  }
  if (!rs.settings.msginDir.empty()) ir.msgin = ConfiguredDirectory("MSGIN", rs.settings.msginDir);
  ir.terms.board = BoardAddresses(rs.settings);
  if (ir.terms.board.empty()) Raise(kIllegalArgument, "ADDRESS is not set in PELIDOR.CFG");
  ir.terms.mainZone = ir.terms.board.front().zone;
  ir.terms.who.sysopName = rs.settings.sysopName;
  ir.terms.who.unknownTo = rs.settings.unknownTo.empty() ? "SYSOP" : rs.settings.unknownTo;
  if (!rs.settings.userList.empty()) {
    ir.userNames = ReadUserList(rs.settings.userList);
    ir.terms.who.known = &ir.userNames;
  }
  const ClockTexts clock = ReadClock();
  ir.terms.now = ImportClock{clock.date, clock.time};
  ir.today = ImportDay(clock.date);
}

// The end of an import as of a run: the log's end line, then the closing
// screen (the check's report ends with its own words).
int EndImport(RunState& rs, int code) {
  code = EndBesideExport(rs, code);
  rs.mood.endImportScreen(rs);
  return code;
}

// The stored messages in MSGIN (its native path) an import takes: for
// the board, neither Local nor Received, and readable whole. One that
// cannot be read now is not counted.
long StoredForBoard(const std::string& msgin, const std::vector<FidoAddress>& board, long mainZone) {
  long count = 0;
  for (const StoredEntry& e : ListMsgin(msgin)) {
    try {
      const StoredRead s = ReadStored(PathIn(msgin, e.name));
      if (JudgeStored(e.name, s, board, mainZone).kind == StoredFate::kPost) ++count;
    } catch (const Failure&) {
      continue;
    }
  }
  return count;
}

}  // namespace

ImportForecast ForecastImport(const Settings& s, bool countStored) {
  ImportForecast f;
  const auto stopsWith = [&f](auto&& step) {
    try {
      step();
    } catch (const Failure& failure) {
      f.stops.push_back(failure.what);
    }
  };
  if (s.inboundDir.empty() && s.msginDir.empty()) {
    f.stops.push_back(kNothingToImport);
    return f;
  }
  // In the order the import meets them.
  f.stops = ImportSettingsStops(s);
  if (!s.inboundDir.empty()) {
    stopsWith([&] { ConfiguredDirectory("INBOUND", s.inboundDir); });
    if (!s.badDir.empty()) stopsWith([&] { ConfiguredDirectory("BADDIR", s.badDir); });
  }
  std::string msgin;
  if (!s.msginDir.empty()) stopsWith([&] { msgin = ConfiguredDirectory("MSGIN", s.msginDir); });
  const std::vector<FidoAddress> board = BoardAddresses(s);
  if (board.empty()) f.stops.push_back("ADDRESS is not set in PELIDOR.CFG");
  if (!s.userList.empty()) stopsWith([&] { ReadUserList(s.userList); });
  // A caller on, or a board too full to take a message: the message file
  // read as the poster reads it. One that cannot be read is the export's
  // check to tell.
  if (!s.messageBasePath.empty()) {
    const ResolvedPath base = ResolvePath(s.messageBasePath);
    if (base.exists && !base.isDirectory) {
      RecordFile file;
      try {
        OpenRecordFile(file, s.messageBasePath, false);
        const FileAsRead read = ReadForPosting(file);
        stopsWith([&] { PlanPosting(read, {}); });
      } catch (const Failure&) {
      }
      CloseRecordFile(file);
    }
  }
  stopsWith([] { ReadDupeBaseFile(); });
  if (countStored && !msgin.empty() && !board.empty()) {
    try {
      f.storedForBoard = StoredForBoard(msgin, board, board.front().zone);
    } catch (const Failure&) {
      f.storedForBoard = -1;
    }
  }
  return f;
}

int RunImport(RunState& rs) {
  ShowTitleScreen(rs.held.screen);
  Enter(rs, Trap::kConfig);
  if (Protected(rs, [&] { ReadBoardConfig(rs); }) != C::kGoOn) return EndImport(rs, 1);
  // The check shows the settings it goes by before what it would do.
  rs.mood.report(rs, [&] { TellImportSettings(rs); });
  ImportRun ir;
  if (Protected(rs, [&] { StartImport(rs, ir); }) != C::kGoOn) return EndImport(rs, 1);
  Enter(rs, Trap::kCheckpoint);
  if (Protected(rs, [&] {
        TakeMessageFile(rs);
        // A record the export's settling keeps (messages it still owes)
        // is the export's to finish first.
        if (!rs.imports.recordSettled && ResolvePath(kJournalName).exists) {
          Raise(kPathFileAccess, std::string(kJournalName) +
                                     " holds messages an export still owes; run pelidor (without "
                                     "--import) first");
        }
        RefuseCallerOn(rs);
      }) != C::kGoOn) {
    return EndImport(rs, 1);
  }
  Enter(rs, Trap::kDupeBase);
  if (Protected(rs, [&] {
        // Lines past their 180 days (or beyond the last 20,000) count no
        // more, whether or not this run writes the file: it is pruned when
        // it is next written.
        rs.imports.dupes = PruneDupeEntries(ReadDupeBaseFile(), ir.today);
        rs.imports.dupesRead = true;
      }) != C::kGoOn) {
    return EndImport(rs, 1);
  }

  Enter(rs, Trap::kInboundPacket);
  InboundPlan plan;
  if (!ir.inbound.empty() && Protected(rs, [&] {
        std::vector<InboundEntry> listing = ListInbound(ir.inbound, ir.unlooked);
        // What the check told a settled record removes is not there for the run.
        listing.erase(std::remove_if(listing.begin(), listing.end(),
                                     [&](const InboundEntry& e) {
                                       return rs.told.gone.count(PathIn(ir.inbound, e.name)) != 0;
                                     }),
                      listing.end());
        CarryOut(rs, PlanFinishAside(ir, listing));
        plan = PlanInbound(listing, 0);
      }) != C::kGoOn) {
    return EndImport(rs, 1);
  }
  if (!plan.bundles.empty()) {
    Protected(rs, [&] { CarryOut(rs, Told(BundlesFoundWords(plan.bundles))); });
  }
  for (const auto& unlooked : ir.unlooked) {
    ir.tally.leftForSystem = true;
    const Sentence left = LeftForALaterRun(unlooked.first + " in INBOUND: " + unlooked.second);
    Protected(rs, [&] { CarryOut(rs, Saying(left.done, left.would)); });
  }
  if (!ir.inbound.empty() && plan.packets.empty() && ir.unlooked.empty()) {
    Protected(rs, [&] { CarryOut(rs, Told("would find no packet in INBOUND")); });
  }
  for (const PlannedPacket& planned : plan.packets) {
    if (StopRequested()) {
      Protected(rs, [&] { Say(rs, "was stopped on request; the remaining packets wait for the next run"); });
      return EndImport(rs, 1);
    }
    C c = OneFile(rs, ir, planned.name, "INBOUND", [&] {
      switch (planned.step) {
        case PacketStep::kLeave:
          CarryOut(rs, Told("would leave " + planned.name + " in INBOUND: " + planned.why));
          break;
        case PacketStep::kSetAside:
          Enter(rs, Trap::kInboundPacket);
          CarryOut(rs, PlanSetAside(rs, ir, planned.name, planned.asideExtension, planned.why));
          break;
        case PacketStep::kRead:
          CarryOut(rs, PlanPacket(rs, ir, planned.name));
          break;
      }
    });
    if (c != C::kGoOn) return EndImport(rs, 1);
  }
  if (!ir.msgin.empty()) {
    std::vector<StoredEntry> stored;
    if (Protected(rs, [&] { stored = ListMsgin(ir.msgin); }) != C::kGoOn) return EndImport(rs, 1);
    stored.erase(std::remove_if(stored.begin(), stored.end(),
                                [&](const StoredEntry& e) {
                                  return rs.told.gone.count(PathIn(ir.msgin, e.name)) != 0;
                                }),
                 stored.end());
    if (stored.empty()) Protected(rs, [&] { CarryOut(rs, Told("would find no stored message in MSGIN")); });
    for (const StoredEntry& e : stored) {
      if (StopRequested()) {
        Protected(rs, [&] { Say(rs, "was stopped on request; the remaining messages in MSGIN wait for the next run"); });
        return EndImport(rs, 1);
      }
      if (OneFile(rs, ir, e.name, "MSGIN", [&] { CarryOut(rs, PlanStored(rs, ir, e.name)); }) != C::kGoOn) {
        return EndImport(rs, 1);
      }
    }
    rs.mood.report(rs, [&] { ShowImportLine(rs, FormattedFinding(StoredWaiting(rs.settings, ir.storedForBoard))); });
  }
  rs.imports.wentThrough = true;
  // A file left for a failure of the system is still to be imported:
  // that outranks one set aside for a fault of its own.
  return EndImport(rs, ImportExitCode(ir.tally));
}

bool SettleImportRecord(RunState& rs) {
  const StateFileRead read = ReadStateFileWithin(kJournalName, kImportRecordReadLimit);
  if (!read.present || read.tooLarge || !IsImportJournal(read.bytes)) return false;
  // Until it is settled the record stays, whatever ends the run.
  rs.group.unsettled = true;
  const std::string refusal = OwnershipRefusal(read.ownership);
  if (!refusal.empty()) Raise(kPathFileAccess, refusal);
  ImportJournal r;
  std::string fault;
  const std::string cannot = "cannot settle " + std::string(kJournalName) + ", an import's record: ";
  const std::string kept = "; the record is kept, and nothing was changed";
  if (!ParseImportJournal(read.bytes, r, fault)) Raise(kPathFileAccess, cannot + fault + kept);
  const std::string otherDirs = DirectoriesRefusal(r, rs.settings.inboundDir, rs.settings.msginDir, rs.settings.badDir,
                                                   [](const std::string& a, const std::string& b) {
                                                     return SameDirectory(a, b);
                                                   });
  if (!otherDirs.empty()) Raise(kPathFileAccess, otherDirs);
  // What the disk holds now: the posting's checkpoint fields and records,
  // and the names the kept mail takes in BADDIR.
  ImportSettlingSurvey found;
  // Reached as the rest of the run reaches them, by the names PELIDOR.CFG gives.
  found.inbound = ConfiguredDirectory(r.stored ? "MSGIN" : "INBOUND",
                                      r.stored ? rs.settings.msginDir : rs.settings.inboundDir);
  found.badDir = r.stored ? std::string() : ConfiguredDirectory("BADDIR", rs.settings.badDir);
  const RecordFile& base = rs.held.messageBase;
  if (r.posts) {
    const std::string checkpoint = ReadRecord(base, 1);
    found.checkpointAsBefore = CheckpointAsBefore(checkpoint, r.oldCheckpoint);
    int err = 0;
    const std::string there =
        ReadAt(base.handle, static_cast<unsigned long long>(r.firstRecord - 1) * kRecordSize, r.records.size(), err);
    found.recordsThere = err == 0 && there == r.records;
  }
  const bool posted = !r.posts || (found.recordsThere && !found.checkpointAsBefore);
  if (posted && !r.stored) {
    for (const ImportJournalKept& k : r.kept) {
      if (LookAtEntry(PathIn(found.badDir, k.name)).kind == EntryKind::kMissing) found.keptMissing = true;
    }
    // The kept mail's bytes are the packet's: read again while it is the
    // one the record names, as are the destinations its log lines name (the
    // stopped run may have ended before it wrote them).
    const std::string packetPath = PathIn(found.inbound, r.packet);
    if (!r.kept.empty() && StillThePacket(rs, packetPath, r)) {
      const std::vector<FidoAddress> board = BoardAddresses(rs.settings);
      const long mainZone = board.empty() ? 0 : board.front().zone;
      FileHandle file = OpenRegularForReading(packetPath, false);
      InboundPacket p;
      try {
        p = ReadInboundPacket(file, IdentityOfOpenFile(file, packetPath), packetPath,
                              [&](const InboundMessage& m) { return ForOtherSystem(m, board, mainZone); });
      } catch (...) {
        CloseHandle(file);
        throw;
      }
      CloseHandle(file);
      SurveyKeptMail(p, r.keptAsMessages, mainZone, found);
    }
    // Counted in the exit code as mail kept by the import itself is.
    if (!r.kept.empty()) rs.imports.settledAside = true;
  }
  CarryOut(rs, RecoverImport(std::move(r), found));
  rs.imports.recordSettled = true;
  return true;
}

}  // namespace pel
