#include "run/import.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <set>
#include <utility>
#include <variant>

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
#include "fido/cursor.h"
#include "fido/layout.h"
#include "fido/builders.h"
#include "commit/journal_import.h"
#include "inbound/plan.h"
#include "inbound/read.h"
#include "inbound/incoming.h"
#include "commit/journal_export.h"
#include "inbound/kept_packet.h"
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
  std::vector<FidoAddress> board;  // ADDRESS and the AKAs that read
  long mainZone = 0;
  std::string inbound;  // native paths of INBOUND, BADDIR and MSGIN (empty when not set)
  std::string badDir;
  std::string msgin;
  std::set<std::string> userNames;
  Recipients who;
  ImportClock now;
  CalendarDay today;
  bool setAside = false;  // a packet set aside, or mail kept for another system
  bool storedUnusable = false;  // a stored message in MSGIN damaged, or a link
  // A failure met now is the packet's or stored message's in hand alone
  // (it cannot be looked at, opened, read or set aside): that file stays,
  // said in words, and the import goes on with the next. Cleared where the
  // work turns to the message file, the dupe base and the record.
  bool confined = false;
  bool leftForSystem = false;  // a file left for a failure of the system
  long storedForBoard = 0;     // stored messages in MSGIN for the board, met so far
  // Packets in INBOUND the run could not look at, with why.
  std::vector<std::pair<std::string, std::string>> unlooked;
  // BADDIR's names: listed once, with each name this run gives there.
  DirNames badNames;
  bool badNamesListed = false;
};

bool SameNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

std::string Shown(std::string_view text) { return "\"" + VisibleAscii(text) + "\""; }

std::string_view FieldIn(std::string_view record, const CheckpointField& f) {
  return record.substr(static_cast<size_t>(f.position - 1), static_cast<size_t>(f.width));
}

// The record is believed only when the run's own user made it and nobody
// else may have changed it.
std::string OwnershipRefusal(const FileOwnership& o) {
  const std::string name = kJournalName;
  if (o.ownersKept && !o.ownedBySelf) {
    return "cannot settle " + name + ": it belongs to " + o.owner + ", not to " + o.self +
           ", the user this run is, so it is not trusted; if it is Pelidor's, \"chown " + o.selfName + " " + name +
           "\" and \"chmod 600 " + name + "\" let the next run settle it";
  }
  if (o.othersMayWrite) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", o.mode);
    return "cannot settle " + name + ": others than its owner may write it (mode " + mode +
           "), so it is not trusted; if it is Pelidor's, \"chmod 600 " + name + "\" lets the next run settle it";
  }
  return "";
}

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

std::vector<FidoAddress> BoardAddresses(const Settings& s) {
  std::vector<FidoAddress> out;
  std::vector<std::string> texts = {s.mainAddress};
  texts.insert(texts.end(), s.akas.begin(), s.akas.end());
  for (const std::string& text : texts) {
    if (text.empty()) continue;
    FidoAddress a;
    try {
      ParseAddress(text, a);
    } catch (const Failure&) {
      continue;  // an AKA that does not read is no address of the board's
    }
    out.push_back(a);
  }
  return out;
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
  std::set<std::string> names;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t lf = bytes.find('\n', at);
    if (lf == std::string::npos) lf = bytes.size();
    std::string line = bytes.substr(at, lf - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string key = NameKey(line);
    if (!key.empty()) names.insert(key);
    at = lf + 1;
  }
  return names;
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

Commit ImportCommit() {
  Commit c;
  c.direction = Commit::kImport;
  c.writing = Commit::kInTurn;
  return c;
}

// Said when done, `would` when told; either may be empty.
void Say(Commit& c, std::string words, std::string would) {
  c.words.push_back(ImportWords(c, Sentence{std::move(words), std::move(would)}, false));
}

Commit Saying(const std::string& words, const std::string& would) {
  Commit c = ImportCommit();
  Say(c, words, would);
  return c;
}

// Words only the check says.
Commit Told(const std::string& would) { return Saying("", would); }

// Log lines when done (parted by line feeds), the check's `would` when told.
void Log(Commit& c, std::string lines, std::string would) {
  c.words.push_back(ImportWords(c, Sentence{std::move(lines), std::move(would)}, true));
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
  ir.setAside = true;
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
    if (!e->regular || e->links != 2 || !IsPacketName(e->name)) {
      ++e;
      continue;
    }
    const std::string path = PathIn(ir.inbound, e->name);
    const FileIdentity packet = IdentityOfPath(path);
    std::string asideAs;
    const std::string stem = PacketStem(e->name);
    if (!badListed) {
      badNames = NamesIn(ir.badDir);
      badListed = true;
    }
    for (const std::string& name : badNames) {
      if (name.size() < stem.size() || !SameNoCase(name.substr(0, stem.size()), stem)) continue;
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
    ir.setAside = true;
    e = listing.erase(e);
  }
  return c;
}

// Whether a packed message is mail for another system, which the import
// keeps as it came.
bool ForOtherSystem(const InboundMessage& m, const std::vector<FidoAddress>& board, long mainZone) {
  return !IsBoardAddress(DestinationOf(m, ReadKludges(m.body), mainZone), board);
}

// The packet of a packet's mail for other systems, from the messages
// read with their bytes.
std::string KeptPacketOf(const InboundPacket& p, std::vector<FidoAddress>* destinations, long mainZone) {
  std::vector<std::string> kept;
  for (const InboundPacketMessage& pm : p.messages) {
    if (pm.bytes.empty()) continue;
    kept.push_back(pm.bytes);
    if (destinations != nullptr) {
      destinations->push_back(DestinationOf(pm.message, ReadKludges(pm.message.body), mainZone));
    }
  }
  return kept.empty() ? std::string() : KeptPacketBytes(p.headerBytes, kept);
}

// The stored message release 1.2.0 kept in BADDIR for a message for
// another system, as it came: settling that release's record writes again
// the ones it had not written yet, the same bytes its record names.
std::string KeptStoredMessageOf(const InboundMessage& m, long mainZone) {
  const Kludges k = ReadKludges(m.body);
  const FidoAddress dest = DestinationOf(m, k, mainZone);
  const FidoAddress orig = OriginOf(m, k, mainZone);
  MessageValues v;
  v.text[kMsgFrom] = m.fromName;
  v.text[kMsgTo] = m.toName;
  v.text[kMsgSubject] = m.subject;
  v.text[kMsgDateTime] = m.dateText;
  v.number[kMsgDestNode] = dest.node;
  v.number[kMsgOrigNode] = orig.node;
  v.number[kMsgOrigNet] = orig.net;
  v.number[kMsgDestNet] = dest.net;
  v.number[kMsgDestZone] = dest.zone;
  v.number[kMsgOrigZone] = orig.zone;
  v.number[kMsgDestPoint] = dest.point;
  v.number[kMsgOrigPoint] = orig.point;
  v.number[kMsgAttribute] = m.attribute;
  v.text[kMsgBody] = m.body;
  return EncodeStoredMessage(v);
}

// Whether the file at `path` holds just `bytes`.
bool HoldsJust(const std::string& path, const std::string& bytes) {
  const FileIdentity id = IdentityOfPath(path);
  if (!id.present || id.size != bytes.size()) return false;
  return ReadFileStart(path, bytes.size() + 1) == bytes;
}

// What a packet read whole comes to, message by message.
struct PacketWork {
  std::vector<NewMessage> posts;  // every part, in order
  std::vector<std::string> postLines;  // the log line of each part, "#" for its number
  std::vector<std::string> postWords;  // the same in the check's words, "#" for its number
  std::vector<DupeKey> keys;      // one per message posted
  std::string dupeLines;  // the dupes' log lines, parted by line feeds
  std::vector<std::string> notPostedLines;
  // The packet of the mail for other systems, its name in BADDIR and its
  // log line; `keptBefore`: BADDIR holds those bytes under that name
  // already (the packet was found again), so nothing is kept.
  std::string keptName, keptBytes, keptLine;
  bool keptBefore = false;
};

// One message for the board, from `source` (a packet or a stored
// message's name): a dupe's line, or its parts and their log lines.
// `destination`, when given, is the one the log names.
void AddBoardMessage(ImportRun& ir, PacketWork& w, const InboundMessage& m, const FidoAddress& orig,
                     const FidoAddress* destination, bool dupe, const DupeKey& key, const std::string& source) {
  if (dupe) {
    // The MSGID as the dupe base keeps it: a long one by its digest.
    // Written into one text: a packet of many copies of one message keeps
    // their lines, not a string for each.
    std::string& lines = w.dupeLines;
    if (!lines.empty()) lines += '\n';
    lines += "* Pelidor dupe from ";
    lines += AddressText(orig);
    lines += " (MSGID ";
    lines += key.msgid == "-" ? std::string("none") : VisibleAscii(key.msgid);
    lines += ") in ";
    lines += source;
    lines += ", not posted";
    return;
  }
  PostedMessage posted = PostMessage(m, ir.mainZone, ir.who, ir.now);
  if (!posted.posted) {
    w.notPostedLines.push_back("* Pelidor did not post the message from " + AddressText(orig) + " in " +
                               source + ": it holds nothing but kludge lines");
    return;
  }
  if (!posted.unshownCharset.empty()) {
    w.notPostedLines.push_back("* Pelidor posted the message from " + AddressText(orig) + " in " + source +
                               " with its bytes as sent: the board cannot show its character set " +
                               Shown(posted.unshownCharset));
  }
  w.keys.push_back(key);
  const FidoAddress shownTo = destination != nullptr ? *destination : posted.destination;
  for (PostedPart& part : posted.parts) {
    NewMessage n;
    n.fromName = part.header.from;
    n.toName = part.header.to;
    n.time = part.header.time;
    n.date = part.header.date;
    n.subject = part.header.subject;
    n.text = std::move(part.text);
    w.posts.push_back(std::move(n));
    w.postLines.push_back("  From:  " + VisibleAscii(m.fromName) + " @ " + AddressText(posted.origin) +
                          " To:  " + part.header.to + " @ " + AddressText(shownTo) + " (#");
    w.postWords.push_back("would post the message from " + VisibleAscii(m.fromName) + " @ " +
                          AddressText(posted.origin) + " to " + part.header.to + " as #");
  }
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

PacketWork Decide(RunState& rs, ImportRun& ir, const std::string& packet, const InboundPacket& p) {
  PacketWork w;
  std::vector<size_t> board;
  std::vector<DupeKey> boardKeys;
  std::vector<FidoAddress> boardOrigins;
  for (size_t i = 0; i < p.messages.size(); ++i) {
    // Read with its bytes: mail for another system.
    if (!p.messages[i].bytes.empty()) continue;
    board.push_back(i);
    const InboundMessage& m = p.messages[i].message;
    boardKeys.push_back(DupeKeyOf(m));
    boardOrigins.push_back(OriginOf(m, ReadKludges(m.body), ir.mainZone));
  }
  std::vector<FidoAddress> keptFor;
  w.keptBytes = KeptPacketOf(p, &keptFor, ir.mainZone);
  if (!w.keptBytes.empty()) {
    PlaceKeptMail(rs, ir, packet, w);
    const std::string words = KeptMailWords(keptFor);
    w.keptLine = w.keptBefore ? "* Pelidor did not keep " + words + " in " + packet + " again: BADDIR holds it as " +
                                    UpperAscii(w.keptName) + " already"
                              : "* Pelidor kept " + words + " as " + UpperAscii(w.keptName) + " in BADDIR";
  }
  // Looked up by hash: a packet of many messages costs each one look.
  const std::vector<bool> dupe = DupesAmong(rs.imports.dupes, boardKeys);
  for (size_t j = 0; j < board.size(); ++j) {
    const InboundMessage& m = p.messages[board[j]].message;
    const FidoAddress& orig = boardOrigins[j];
    if (dupe[j]) {
      AddBoardMessage(ir, w, m, orig, nullptr, true, boardKeys[j], packet);
      continue;
    }
    AddBoardMessage(ir, w, m, orig, nullptr, false, boardKeys[j], packet);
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
void PlanWork(RunState& rs, const PacketWork& w, ImportRecord& r) {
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

// The record on disk, then the posting, then its log lines (in the check,
// what the run would write, in the words it would write it).
void PlanWorkSteps(Commit& c, const PacketWork& w, ImportRecord& r, const std::string& source) {
  // Replaced whole as the packet in hand's step: nothing is written before it.
  c.record = RecordWrite{RecordWrite::kReplace, 0, EncodeImportRecord(r), Phase::kInboundPacket};
  if (r.posts) {
    c.rounds.push_back({TakePosting(r)});
    for (size_t i = 0; i < w.postLines.size(); ++i) {
      const std::string number = std::to_string(r.numbers[i]);
      Log(c, w.postLines[i] + number + ", " + source + ")", w.postWords[i] + number + " (" + source + ")");
    }
  }
  for (const std::string& line : w.notPostedLines) Log(c, line, "would say: " + line.substr(10));
  // The dupes' lines in one step: a packet of many copies of one message
  // plans one step for them, not one per copy.
  if (!w.dupeLines.empty()) {
    const std::string_view lines = w.dupeLines;
    const size_t tail = std::string(", not posted").size();
    std::string would;
    for (size_t at = 0; at < lines.size();) {
      size_t lf = lines.find('\n', at);
      if (lf == std::string_view::npos) lf = lines.size();
      if (!would.empty()) would += '\n';
      would += "would not post the ";
      would += lines.substr(at + 10, lf - at - 10 - tail);
      at = lf + 1;
    }
    Log(c, w.dupeLines, std::move(would));
  }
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
    p = ReadInboundPacket(file, before, path,
                          [&ir](const InboundMessage& m) { return ForOtherSystem(m, ir.board, ir.mainZone); });
  } catch (...) {
    CloseHandle(file);
    throw;
  }
  CloseHandle(file);
  // Another program is still writing it, or replaced it: the next run.
  if (p.changed || p.verdict == InboundReadVerdict::kEmpty) {
    return Told("would leave " + packet + " in INBOUND: it changed while it was read");
  }
  if (p.verdict == InboundReadVerdict::kTooLarge) {
    return PlanSetAside(rs, ir, packet, "bad", "it is larger than 16 MiB, more than any netmail a board takes in");
  }
  Commit plan = ImportCommit();
  const HeaderVerdict judged = JudgePacketHeader(p.headerBytes, ir.board, rs.settings.links);
  if (!judged.warning.empty()) Say(plan, "", "warning: " + judged.warning);
  // Set-asides are judged .bad (the header, then the walk), then .ntu,
  // then .sec.
  if (judged.kind != HeaderVerdict::kDamaged && p.verdict == InboundReadVerdict::kDamaged) {
    AddSetAside(plan, rs, ir, packet, "bad",
                "it does not read whole (" + p.damage + " at byte " + std::to_string(p.damageAt) + ")");
    return plan;
  }
  if (judged.kind != HeaderVerdict::kTake) {
    AddSetAside(plan, rs, ir, packet, judged.asideExtension, judged.why);
    return plan;
  }
  if (p.verdict == InboundReadVerdict::kEchomail) {
    Say(plan, "left " + packet + " in INBOUND: it holds echomail",
        "would leave " + packet + " in INBOUND: it holds echomail");
    return plan;
  }
  // Mail from a node with a password comes only in a secure packet.
  std::vector<FidoAddress> origins;
  for (const InboundPacketMessage& pm : p.messages) {
    origins.push_back(OriginOf(pm.message, ReadKludges(pm.message.body), ir.mainZone));
  }
  const std::string unsecured = UnsecuredOriginWhy(judged, origins, rs.settings.links);
  if (!unsecured.empty()) {
    AddSetAside(plan, rs, ir, packet, "sec", unsecured);
    return plan;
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
  ImportRecord r;
  r.inboundDir = rs.settings.inboundDir;
  r.packet = packet;
  r.device = before.device;
  r.inode = before.inode;
  r.length = before.size;
  r.digest = p.digest;
  r.badDir = rs.settings.badDir;
  r.keys = w.keys;
  std::vector<std::string> keptBytes;
  if (!w.keptBytes.empty() && !w.keptBefore) {
    r.kept.push_back({w.keptName, w.keptBytes.size(), Digest64(w.keptBytes)});
    keptBytes.push_back(w.keptBytes);
  }
  PlanWork(rs, w, r);
  PlanWorkSteps(plan, w, r, packet);
  // Said before it is done: from here on the record sees it done, by this
  // run or the next.
  if (!w.keptLine.empty()) {
    const std::string said = w.keptLine.substr(std::string("* Pelidor ").size());
    Log(plan, w.keptLine, w.keptBefore ? "would " + said.substr(std::string("did ").size())
                                       : "would keep" + said.substr(std::string("kept").size()));
    if (!w.keptBefore) ir.setAside = true;
  }
  FinishImport(plan, r, ir.inbound, ir.badDir, std::move(keptBytes), "");
  return plan;
}

// ---------------------------------------------------------------------------
// MSGIN: the stored messages a tosser leaves in its netmail directory.

constexpr uint64_t kStoredHeaderBytes = 190;
constexpr uint64_t kStoredAttributeAt = 186;
constexpr int kAttrReceived = 0x0004;
constexpr int kAttrLocal = 0x0100;
// No netmail a board takes in is longer; a larger file is no message.
constexpr uint64_t kStoredMessageLimit = uint64_t{16} << 20;

// A tosser names its messages by number (StoredMessageNumber): 1.msg is
// the high-water mark some tossers keep for themselves, never mail.

struct StoredEntry {
  std::string name;
  unsigned long number = 0;
};

std::vector<StoredEntry> ListMsgin(const std::string& dir) {
  std::vector<StoredEntry> out;
  for (const DirEntry& d : ListDirectory(dir)) {
    StoredEntry e;
    e.name = d.name;
    if (StoredMessageNumber(d.name, e.number)) out.push_back(e);
  }
  std::sort(out.begin(), out.end(), [](const StoredEntry& a, const StoredEntry& b) {
    return a.number != b.number ? a.number < b.number : a.name < b.name;
  });
  return out;
}

// One stored message as read.
struct StoredRead {
  bool gone = false;     // no longer there, or changed while it was read
  std::string unusable;  // why it is not taken: damage, a link, not a regular file
  int attribute = 0;
  std::string header;  // its first 190 bytes
  FileIdentity identity;
  InboundMessage message;
  long destZone = 0, destPoint = 0, origZone = 0, origPoint = 0;
};

StoredRead ReadStored(const std::string& path) {
  StoredRead s;
  const EntryLook look = LookAtEntry(path);
  if (look.kind == EntryKind::kMissing) {
    if (look.error != 0) RaiseOsError(look.error, "look at", path);
    s.gone = true;
    return s;
  }
  if (look.kind != EntryKind::kRegular) {
    s.unusable = "it is " + look.words + ", which the import never opens";
    return s;
  }
  std::string why;
  FileHandle file = OpenSharedFile(path, why, false);
  if (!HandleOpen(file)) {
    if (why.empty()) {
      s.gone = true;
    } else {
      s.unusable = "it " + why + ", and the import reads only a file of its own";
    }
    return s;
  }
  try {
    s.identity = IdentityOfOpenFile(file, path);
    if (s.identity.size < kStoredHeaderBytes) {
      s.unusable = "it is damaged: " + std::to_string(s.identity.size) + " bytes, shorter than the " +
                   std::to_string(kStoredHeaderBytes) + "-byte header of a stored message";
    } else if (s.identity.size > kStoredMessageLimit) {
      s.unusable = "it is damaged: " + std::to_string(s.identity.size) +
                   " bytes, more than the 16 MiB an import reads in one message";
    } else {
      int err = 0;
      s.header = ReadAt(file, 0, kStoredHeaderBytes, err);
      if (err != 0) RaiseOsError(err, "read", path);
      if (s.header.size() < kStoredHeaderBytes) {
        s.gone = true;  // cut while it was read
      } else {
        s.attribute = GetWord16LE(s.header, kStoredAttributeAt);
      }
    }
    const bool wanted = !s.gone && s.unusable.empty() && (s.attribute & (kAttrLocal | kAttrReceived)) == 0;
    if (wanted) {
      FidoSource src = SourceOfFile(file, s.identity.size);
      FidoCursor c = CursorAt(src, FidoLayout::kStoredMessage, 0);
      InboundMessage& m = s.message;
      c.onBody = [&m](std::string_view chunk) { m.body.append(chunk.data(), chunk.size()); };
      FidoField f;
      bool bodyToTheEnd = false;
      while (NextField(c, f)) {
        switch (f.row) {
          case kMsgFrom: m.fromName = f.text; break;
          case kMsgTo: m.toName = f.text; break;
          case kMsgSubject: m.subject = f.text; break;
          case kMsgDateTime: m.dateText = f.text; break;
          case kMsgDestNode: m.destNode = f.number; break;
          case kMsgOrigNode: m.origNode = f.number; break;
          case kMsgOrigNet: m.origNet = f.number; break;
          case kMsgDestNet: m.destNet = f.number; break;
          case kMsgDestZone: s.destZone = f.number; break;
          case kMsgOrigZone: s.origZone = f.number; break;
          case kMsgDestPoint: s.destPoint = f.number; break;
          case kMsgOrigPoint: s.origPoint = f.number; break;
          case kMsgAttribute: m.attribute = static_cast<int>(f.number); break;
          default: break;
        }
      }
      // A stored message ends where its file does: a tosser need not end
      // the text with a byte 0.
      if (c.stopped && c.last.row == kMsgBody && c.last.fault == FieldFault::kCutShort) bodyToTheEnd = true;
      // Without INTL a message stays in one zone, the one its header names.
      m.packetDestZone = s.destZone;
      m.origPoint = s.origPoint;
      if (src.error != 0) RaiseOsError(src.error, "read", path);
      if (!CursorWhole(c) && !bodyToTheEnd) {
        s.unusable = "it is damaged: it does not read whole (the " + std::string(c.last.name) + " at byte " +
                     std::to_string(c.last.faultAt) + ")";
      }
    }
  } catch (...) {
    CloseHandle(file);
    throw;
  }
  CloseHandle(file);
  // Another program wrote it meanwhile: the next run.
  const FileIdentity after = IdentityOfPath(path);
  if (ChangedWhileRead(s.identity, after)) s.gone = true;
  return s;
}

// One end of a stored message: the INTL address when there is one, else
// the header's (its zone the board's own when 0); the point from the
// kludge (TOPT for the destination, FMPT for the origin), else the
// header's.
FidoAddress StoredEnd(bool hasIntl, const FidoAddress& intl, const FidoAddress& header, long kludgePoint,
                     long mainZone) {
  FidoAddress a = hasIntl ? intl : header;
  if (!hasIntl && a.zone == 0) a.zone = mainZone;
  a.point = kludgePoint != 0 ? kludgePoint : header.point;
  return a;
}

FidoAddress StoredDestination(const StoredRead& s, const Kludges& k, long mainZone) {
  return StoredEnd(k.hasIntl, k.intlDest, {s.destZone, s.message.destNet, s.message.destNode, s.destPoint}, k.topt,
                   mainZone);
}

FidoAddress StoredOrigin(const StoredRead& s, const Kludges& k, long mainZone) {
  return StoredEnd(k.hasIntl, k.intlOrig, {s.origZone, s.message.origNet, s.message.origNode, s.origPoint}, k.fmpt,
                   mainZone);
}

// What one stored message of MSGIN comes to.
Commit PlanStored(RunState& rs, ImportRun& ir, const std::string& name) {
  Enter(rs, Trap::kInboundPacket);
  const std::string path = PathIn(ir.msgin, name);
  const StoredRead s = ReadStored(path);
  if (s.gone) return Told("would leave " + name + " in MSGIN: it changed while it was read");
  if (!s.unusable.empty()) {
    ir.storedUnusable = true;
    return Saying("left " + name + " in MSGIN: " + s.unusable, "would leave " + name + " in MSGIN: " + s.unusable);
  }
  if ((s.attribute & kAttrLocal) != 0) return Told("would skip " + name + " in MSGIN: it is Local, mail sent from here");
  if ((s.attribute & kAttrReceived) != 0) return Told("would skip " + name + " in MSGIN: it is marked Received");
  const InboundMessage& m = s.message;
  const Kludges k = ReadKludges(m.body);
  const FidoAddress dest = StoredDestination(s, k, ir.mainZone);
  const FidoAddress orig = StoredOrigin(s, k, ir.mainZone);
  if (!IsBoardAddress(dest, ir.board)) {
    // The tosser's to send on.
    return Told("would leave " + name + " in MSGIN: mail for " + AddressText(dest) + ", not this system");
  }
  ++ir.storedForBoard;
  PacketWork w;
  const DupeKey key = DupeKeyOf(m);
  AddBoardMessage(ir, w, m, orig, &dest, DupesAmong(rs.imports.dupes, {key})[0], key, name);
  ir.confined = false;
  const std::string never = NeverOnThisBoard(rs, w);
  if (!never.empty()) {
    // Not the import's to move: it stays for the sysop, said on each run.
    ir.storedUnusable = true;
    const std::string why = "it can never be posted on this board: " + never;
    return Saying("left " + name + " in MSGIN: " + why, "would leave " + name + " in MSGIN: " + why);
  }

  ImportRecord r;
  r.stored = true;
  r.inboundDir = rs.settings.msginDir;
  r.packet = name;
  r.device = s.identity.device;
  r.inode = s.identity.inode;
  r.length = s.identity.size;
  r.digest = Digest64(s.header);
  r.badDir = rs.settings.badDir;
  r.keys = w.keys;
  PlanWork(rs, w, r);
  Commit plan = ImportCommit();
  PlanWorkSteps(plan, w, r, name);
  FinishImport(plan, r, ir.msgin, std::string(), {}, "");
  // The check says it would mark the message (settling a record does not).
  for (std::vector<Output>& round : plan.rounds) {
    for (Output& o : round) {
      if (MarkReceived* mark = std::get_if<MarkReceived>(&o)) mark->told = true;
    }
  }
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
      ir.leftForSystem = true;
      const std::string words =
          name + " in " + dirKey + ": " + (f.what.empty() ? "error " + std::to_string(f.code) : f.what);
      CarryOut(rs, Saying("left " + words + "; a later run tries it again",
                                "would leave " + words + "; a later run would try it again"));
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
  ir.board = BoardAddresses(rs.settings);
  if (ir.board.empty()) Raise(kIllegalArgument, "ADDRESS is not set in PELIDOR.CFG");
  ir.mainZone = ir.board.front().zone;
  ir.who.sysopName = rs.settings.sysopName;
  ir.who.unknownTo = rs.settings.unknownTo.empty() ? "SYSOP" : rs.settings.unknownTo;
  if (!rs.settings.userList.empty()) {
    ir.userNames = ReadUserList(rs.settings.userList);
    ir.who.known = &ir.userNames;
  }
  const ClockTexts clock = ReadClock();
  ir.now = ImportClock{clock.date, clock.time};
  const std::optional<CalendarDay> today = ClockDay(clock.date);
  ir.today = today ? *today : CalendarDay{1980, 1, 1};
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
      if (s.gone || !s.unusable.empty() || (s.attribute & (kAttrLocal | kAttrReceived)) != 0) continue;
      if (IsBoardAddress(StoredDestination(s, ReadKludges(s.message.body), mainZone), board)) ++count;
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
    std::string names;
    for (const std::string& b : plan.bundles) names += (names.empty() ? "" : ", ") + b;
    Protected(rs, [&] {
      CarryOut(rs, Told("found " + std::to_string(plan.bundles.size()) + " bundle" +
                        (plan.bundles.size() == 1 ? "" : "s") + " of compressed mail in INBOUND (" + names +
                        "); a tosser unpacks them, the import never reads them"));
    });
  }
  for (const auto& unlooked : ir.unlooked) {
    ir.leftForSystem = true;
    const std::string words = unlooked.first + " in INBOUND: " + unlooked.second;
    Protected(rs, [&] {
      CarryOut(rs, Saying("left " + words + "; a later run tries it again",
                                "would leave " + words + "; a later run would try it again"));
    });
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
  return EndImport(rs, ir.leftForSystem ? 1 : ir.setAside || ir.storedUnusable ? 2 : 0);
}

bool SettleImportRecord(RunState& rs) {
  const StateFileRead read = ReadStateFileWithin(kJournalName, kImportRecordReadLimit);
  if (!read.present || read.tooLarge || !IsImportRecord(read.bytes)) return false;
  // Until it is settled the record stays, whatever ends the run.
  rs.group.unsettled = true;
  const std::string refusal = OwnershipRefusal(read.ownership);
  if (!refusal.empty()) Raise(kPathFileAccess, refusal);
  ImportRecord r;
  std::string fault;
  const std::string cannot = "cannot settle " + std::string(kJournalName) + ", an import's record: ";
  const std::string kept = "; the record is kept, and nothing was changed";
  if (!ParseImportRecord(read.bytes, r, fault)) Raise(kPathFileAccess, cannot + fault + kept);
  for (const auto& dirs :
       {std::make_pair(r.stored ? "MSGIN" : "INBOUND",
                       std::make_pair(&r.inboundDir, r.stored ? &rs.settings.msginDir : &rs.settings.inboundDir)),
        std::make_pair("BADDIR", std::make_pair(&r.badDir, &rs.settings.badDir))}) {
    // A stored message's import keeps nothing in BADDIR.
    if (r.stored && std::string(dirs.first) == "BADDIR") continue;
    // The same directory written another way is no other.
    if (!SameDirectory(*dirs.second.first, *dirs.second.second)) {
      Raise(kPathFileAccess, cannot + "it names " + dirs.first + " " + Shown(*dirs.second.first) +
                                 ", while PELIDOR.CFG now names " + Shown(*dirs.second.second) +
                                 "; set it back until a run has settled the record" + kept);
    }
  }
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
    found.checkpointAsBefore = true;
    for (const CheckpointField* f : {&kLastMessageNumberField, &kNextFreeRecordField, &kEndRecordField}) {
      if (FieldIn(checkpoint, *f) != FieldIn(r.oldCheckpoint, *f)) found.checkpointAsBefore = false;
    }
    int err = 0;
    const std::string there =
        ReadAt(base.handle, static_cast<unsigned long long>(r.firstRecord - 1) * kRecordSize, r.records.size(), err);
    found.recordsThere = err == 0 && there == r.records;
  }
  const bool posted = !r.posts || (found.recordsThere && !found.checkpointAsBefore);
  if (posted && !r.stored) {
    for (const ImportRecordKept& k : r.kept) {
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
      if (r.keptAsMessages) {
        // One stored message per message, each with its own line.
        for (const InboundPacketMessage& pm : p.messages) {
          if (pm.bytes.empty()) continue;
          if (found.keptMissing) found.keptBytes.push_back(KeptStoredMessageOf(pm.message, mainZone));
          found.keptDestinations.push_back(
              KeptMailWords({DestinationOf(pm.message, ReadKludges(pm.message.body), mainZone)}));
        }
      } else {
        std::vector<FidoAddress> keptFor;
        const std::string bytes = KeptPacketOf(p, &keptFor, mainZone);
        if (found.keptMissing && !bytes.empty()) found.keptBytes.push_back(bytes);
        if (!keptFor.empty()) found.keptDestinations.push_back(KeptMailWords(keptFor));
      }
    }
    // Counted in the exit code as mail kept by the import itself is.
    if (!r.kept.empty()) rs.imports.settledAside = true;
  }
  CarryOut(rs, RecoverImport(std::move(r), found));
  rs.imports.recordSettled = true;
  return true;
}

}  // namespace pel
