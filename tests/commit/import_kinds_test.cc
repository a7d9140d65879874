// The import's outputs, kind by kind, against a disk held in memory: what
// each judges from what it finds, what it writes and in which order (the
// log synced before a name goes, the words said where a run says them),
// and its words in both moods.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "handles.h"
#include "commit/apply.h"
#include "commit/commit.h"
#include "commit/recover.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "../support/caught.h"
#include "text/bytes.h"

namespace pel {
namespace {

// ---------------------------------------------------------------------------
// A disk in memory: entries by path (two names of one file share it), open
// files by number, and every change and every word in `calls`, in order.

struct MemFile {
  // Put gives each new file the next inode from the disk. The device stays 1 unless the file's
  // directory has an entry in deviceOfDir.
  std::string bytes;
  uint64_t device = 1, inode = 0;
};

// An open file of the disk in memory: its number among those opened.
FileHandle Numbered(size_t n) { return HandleOf(static_cast<long long>(n) + 16); }
// Undoes Numbered: a handle whose token is n + 16 names the file at index n of `open`.
size_t NumberOf(const FileHandle& f) { return static_cast<size_t>(TokenOf(f) - 16); }

// Stands behind the seam for the tests. Reads leave no trace. Every naming, removal, sync, write,
// publish and spoken word appends one entry to `calls`, so a test can compare the whole order of a
// run as one string.
struct MemoryDisk {
  // Two paths that hold the same shared_ptr are two names of one file. LinksOf counts them, and a
  // write through either name is seen through the other.
  std::map<std::string, std::shared_ptr<MemFile>> entries;
  // A handle's number is its index here. Entries are never removed, and closeHandle only clears
  // the handle, so every number handed out stays valid for the disk's lifetime.
  std::vector<std::shared_ptr<MemFile>> open;
  std::vector<std::string> calls;
  // A directory listed here puts new files, in Put, on the device given. moveFileWhole also
  // compares this device against the file's own to decide whether a move is a copy across devices.
  std::map<std::string, uint64_t> deviceOfDir;  // a directory on another device
  // Each Put takes the next number, so a file put again at the same path gets a new identity, even
  // with the same bytes.
  uint64_t nextInode = 100;
  // The board.
  bool putBack = true;
  // When set, writePosting marks the posting begun and then raises kDeviceIoError. putPostingBack
  // therefore sees `begun` true.
  bool failPosting = false;
  // What board.dupes returns; holdDupes replaces it.
  std::vector<DupeEntry> dupes;

  // Replaces any entry already at `path` with a fresh file. An earlier file stays alive only
  // through other names or open handles.
  std::shared_ptr<MemFile> Put(const std::string& path, const std::string& bytes) {
    auto f = std::make_shared<MemFile>();
    f->bytes = bytes;
    f->inode = nextInode++;
    auto d = deviceOfDir.find(DirectoryOf(path));
    if (d != deviceOfDir.end()) f->device = d->second;
    entries[path] = f;
    return f;
  }
  // Counts by pointer identity, not by bytes. For example, a packet also entered as /b/in/copy.pkt
  // has 2 links, and a second file with equal bytes does not count.
  unsigned long LinksOf(const std::shared_ptr<MemFile>& f) const {
    unsigned long n = 0;
    for (const auto& e : entries) n += e.second == f ? 1 : 0;
    return n;
  }
  // Size is the current byte count, so a file grown after planning reports a new size.
  FileIdentity IdentityOf(const std::shared_ptr<MemFile>& f) const {
    FileIdentity id;
    id.present = true;
    id.device = f->device;
    id.inode = f->inode;
    id.size = f->bytes.size();
    return id;
  }
  // A missing path gives an empty FileHandle and records nothing. Opening the same path twice
  // gives two numbers that share one MemFile.
  FileHandle Open(const std::string& path) {
    auto e = entries.find(path);
    if (e == entries.end()) return FileHandle{};
    open.push_back(e->second);
    return Numbered(open.size() - 1);
  }
  // Joins the calls with " | ", the form every expected string in these tests is written in.
  std::string Calls() const {
    std::string all;
    for (const std::string& c : calls) all += (all.empty() ? "" : " | ") + c;
    return all;
  }

  // The returned Seam's functions capture `this`, so the disk must outlive every use of the seam.
  // Each test binds a fresh seam to a fresh disk.
  Seam Bind() {
    Seam s;
    // Records the phase as its integer value; kInboundPacket shows as "enter 8", as a later test
    // asserts.
    s.entering = [this](Phase p) { calls.push_back("enter " + std::to_string(static_cast<int>(p))); };
    // A missing path returns a default EntryLook. A present one is always regular, with its link
    // count from LinksOf.
    s.os.lookAtEntry = [this](const std::string& path) {
      EntryLook look;
      auto e = entries.find(path);
      if (e == entries.end()) return look;
      look.kind = EntryKind::kRegular;
      look.links = LinksOf(e->second);
      return look;
    };
    s.os.identityOfPath = [this](const std::string& path) {
      auto e = entries.find(path);
      return e == entries.end() ? FileIdentity{} : IdentityOf(e->second);
    };
    // Names come from map order, with the directory and one separator stripped. For example,
    // /b/in/0000000A.PKT listed in /b/in gives 0000000A.PKT.
    s.os.namesIn = [this](const std::string& dir) {
      std::vector<std::string> names;
      for (const auto& e : entries) {
        if (DirectoryOf(e.first) == dir) names.push_back(e.first.substr(dir.size() + 1));
      }
      return names;
    };
    // A taken target name refuses the move before anything changes. The too-large outcome needs
    // three things: a device recorded for the target directory, that device differing from the
    // file's, and the file being over `limit`. Otherwise the new name is entered first and `named`
    // runs while both names exist; in the set-aside case that is where the words are said and the
    // log synced. Only then is the old name removed.
    s.os.moveFileWhole = [this](const std::string& from, const std::string& toDir, const std::string& toName,
                                uint64_t limit, const std::function<void()>& named) {
      const std::string to = PathIn(toDir, toName);
      if (entries.count(to) != 0) return MoveOutcome::kNameTaken;
      auto f = entries.at(from);
      auto d = deviceOfDir.find(toDir);
      if (d != deviceOfDir.end() && d->second != f->device && f->bytes.size() > limit) {
        return MoveOutcome::kTooLargeToCopy;
      }
      entries[to] = f;
      calls.push_back("name " + to);
      if (named) named();
      entries.erase(from);
      calls.push_back("remove " + from);
      return MoveOutcome::kMoved;
    };
    // Removes with no check; a missing path is still recorded as removed.
    s.os.removeFile = [this](const std::string& path) {
      entries.erase(path);
      calls.push_back("remove " + path);
    };
    // Always reports success, so sync failures are never exercised here.
    s.os.syncDirectory = [this](const std::string& dir) {
      calls.push_back("sync " + dir);
      return 0;
    };
    // at() throws for a missing path, so callers must have seen the entry first.
    s.os.readFileStart = [this](const std::string& path, size_t n) { return entries.at(path)->bytes.substr(0, n); };
    s.os.openForReading = [this](const std::string& path) { return Open(path); };
    // The name argument and the flag are ignored; the shared open behaves as a plain open.
    s.os.openShared = [this](const std::string& path, std::string&, bool) { return Open(path); };
    s.os.identityOfOpenFile = [this](const FileHandle& f, const std::string&) {
      return IdentityOf(open.at(NumberOf(f)));
    };
    // Reading at or past the end gives an empty string; substr trims a read that runs over the
    // end. err is always 0.
    s.os.readAt = [this](const FileHandle& f, uint64_t at, size_t n, int& err) {
      err = 0;
      const std::string& b = open.at(NumberOf(f))->bytes;
      return at >= b.size() ? std::string() : b.substr(static_cast<size_t>(at), n);
    };
    // Overwrites in place at `at`, keeping the length when the write fits. The record names the
    // path and offset, e.g. "write /b/msgin/5.msg at 186".
    s.os.writeDurablyAt = [this](const FileHandle& f, uint64_t at, std::string_view bytes, const std::string& path) {
      open.at(NumberOf(f))->bytes.replace(static_cast<size_t>(at), bytes.size(), bytes);
      calls.push_back("write " + path + " at " + std::to_string(at));
    };
    s.os.closeHandle = [](FileHandle& f) { f = FileHandle{}; };
    // No entry appears at beginNewFile. The bytes gather in originalTail, and the file exists only
    // once published.
    s.os.beginNewFile = [](OutputFile& out, const std::string& dir, NewFileAccess) {
      out.dir = dir;
      out.begun = true;
    };
    s.os.writeOutput = [](OutputFile& out, std::string_view bytes) { out.originalTail.append(bytes); };
    // A taken name returns false and leaves the output begun. Success puts a fresh file holding
    // the gathered bytes and clears `begun`, so a later abandon records nothing.
    s.os.publishSyncingDirectory = [this](OutputFile& out, const std::string& name) {
      const std::string path = PathIn(out.dir, name);
      if (entries.count(path) != 0) return false;
      Put(path, out.originalTail);
      out.begun = false;
      calls.push_back("publish " + path);
      return true;
    };
    // Records "abandon" only for an output still begun, i.e. one never published.
    s.os.abandonOutput = [this](OutputFile& out) {
      if (out.begun) calls.push_back("abandon");
      out.begun = false;
      return std::string();
    };
    s.board.say = [this](const std::string& words) { calls.push_back("say " + words); };
    s.board.importLine = [this](const std::string& line) { calls.push_back("line " + line); };
    s.board.replaceJournal = [this](const std::string& bytes) { calls.push_back("record " + bytes); };
    s.board.settled = [this] { calls.push_back("settled"); };
    s.board.syncLog = [this] { calls.push_back("sync log"); };
    // `begun` is set before the raise, which is why the expected calls read "put back begun" after
    // a failed posting.
    s.board.writePosting = [this](const PostingPlan&, bool* begun) {
      calls.push_back("post");
      if (failPosting) {
        *begun = true;
        Raise(kDeviceIoError, "the disk failed");
      }
    };
    // Returns putBack. The tests set it false for the case their names call "the board wrote
    // since", where taking the posting back is refused.
    s.board.putPostingBack = [this](const PostingPlan&, std::string_view, bool begun) {
      calls.push_back(std::string("put back") + (begun ? " begun" : ""));
      return putBack;
    };
    s.board.removeJournal = [this] { calls.push_back("remove record"); };
    s.board.dupes = [this] { return dupes; };
    // Only the number of entries is recorded; the day argument is ignored.
    s.board.writeDupes = [this](const std::vector<DupeEntry>& e, const CalendarDay&) {
      calls.push_back("write dupes " + std::to_string(e.size()));
    };
    // Records the count and keeps the list as the board's dupes, so a later board.dupes sees it.
    s.board.holdDupes = [this](std::vector<DupeEntry> e) {
      calls.push_back("hold dupes " + std::to_string(e.size()));
      dupes = std::move(e);
    };
    // A fixed day, so dupe entries never depend on the clock.
    s.board.today = [] { return CalendarDay{2026, 12, 14}; };
    return s;
  }
};

// The import's kinds of Output, visited as the commit's outputs are.
using ImportOutput =
    std::variant<SetAside, FinishAside, Posting, TakeBackPosting, ReplaceDupeBase, KeepMail, RemovePacket, MarkReceived>;

const std::string kIn = "/b/in";
const std::string kBad = "/b/bad";
const std::string kPacketBytes = "the packet's bytes";
// Gives /b/in/0000000A.PKT, the packet every case starts from.
const std::string kPacket = PathIn(kIn, "0000000A.PKT");

// The import's enter numbers, as the calls show them.
std::string Entered(Phase p) { return "enter " + std::to_string(static_cast<int>(p)); }

// Binds a fresh seam and writes one output into a fresh Written. A raised failure becomes a
// "raised <what>" call, so expected strings can show where a run stopped. Returns every call
// joined.
std::string WrittenBy(MemoryDisk& disk, const ImportOutput& out) {
  const Seam seam = disk.Bind();
  Written written;
  const Failure f = CaughtFailure([&] { std::visit([&](const auto& o) { Write(o, seam, written); }, out); });
  if (f.code != 0) disk.calls.push_back("raised " + f.what);
  return disk.Calls();
}

// Plans a move of the packet into /b/bad as 0000000A.bad, giving "it does not read whole" as its
// reason.
SetAside Aside() { return SetAside{kPacket, "0000000A.PKT", kBad, "0000000A.bad", "bad", "it does not read whole"}; }

// Captures the packet as read: device, inode, size and a Digest64 of its bytes. StillThePacket
// later compares the disk against these.
RemovePacket Removal(const MemFile& f) {
  return RemovePacket{kPacket, "0000000A.PKT", kIn, f.device, f.inode, f.bytes.size(), Digest64(f.bytes)};
}

// ---------------------------------------------------------------------------

TEST(ImportKinds, EachSaysOneSentenceInBothMoods) {
  // told true is the import's own mark. The settling copy below, with told false, says nothing in
  // either mood.
  MarkReceived told{"/b/msgin/5.msg", "5.msg", 0, 0, 0, 0, true};
  MarkReceived settled = told;
  settled.told = false;
  const struct {
    const char* name;
    ImportOutput out;
    const char* done;
    const char* would;
  } cases[] = {
      {"set aside", Aside(), "set 0000000A.PKT aside as 0000000A.bad: it does not read whole",
       "would set 0000000A.PKT aside as 0000000A.bad: it does not read whole"},
      {"finish aside", FinishAside{kPacket, "0000000A.PKT", kBad, "0000000A.sec"},
       "set 0000000A.PKT aside as 0000000A.sec, which a stopped run had begun",
       "would set 0000000A.PKT aside as 0000000A.sec, which a stopped run had begun"},
      {"mark, the import's own", told, "", "would mark 5.msg in MSGIN as Received"},
      {"mark, settling", settled, "", ""},
      {"posting", Posting{}, "", ""},
      {"take back", TakeBackPosting{}, "", ""},
      {"dupe base", ReplaceDupeBase{}, "", ""},
      {"keep mail", KeepMail{}, "", ""},
      {"remove packet", RemovePacket{}, "", ""},
  };
  // Only set-aside, finish-aside and the told mark carry words here; the told mark speaks only in
  // the would mood.
  for (const auto& c : cases) {
    const Sentence s = std::visit([](const auto& o) { return Words(o); }, c.out);
    EXPECT_EQ(s.done, c.done) << c.name;
    EXPECT_EQ(s.would, c.would) << c.name;
  }
  // The name is passed in lower case, and the expected words show it as 0000000A.BIG.
  const Sentence big = LeftTooLargeWords(Aside(), "0000000a.big");
  EXPECT_EQ(big.done, "left 0000000A.PKT in INBOUND as 0000000A.BIG: it does not read whole; BADDIR is on another "
                      "file system, and a packet of more than 16 MiB is not copied there: move it by hand");
  // The done words open with "left", four characters, so the would words are "would leave"
  // followed by the same remainder.
  EXPECT_EQ(big.would, "would leave" + big.done.substr(4));
}

TEST(ImportKinds, APostingLeftByAStoppedRunIsJudgedByTheMessageFile) {
  const struct {
    bool checkpointAsBefore, recordsThere;
    PostingJudged judged;
  } cases[] = {
      {false, true, PostingJudged::kPosted},
      {true, false, PostingJudged::kTakeBack},
      {true, true, PostingJudged::kTakeBack},  // records written, checkpoint not yet
      {false, false, PostingJudged::kWrittenOver},
  };
  // The cases trace the rule: a checkpoint as before means take back, whether or not records are
  // there. Records with a moved checkpoint mean posted, and neither means written over.
  for (const auto& c : cases) {
    EXPECT_EQ(Judge(Posting{}, PostingFound{c.checkpointAsBefore, c.recordsThere}), c.judged)
        << c.checkpointAsBefore << c.recordsThere;
  }
}

TEST(ImportKinds, KeptMailIsJudgedByWhatStandsAtItsName) {
  const std::string bytes = "mail for 1:2/3";
  KeepMail keep{PathIn(kBad, "0000000A.oth"), "0000000A.oth", "0000000A.PKT", bytes.size(), Digest64(bytes),
                true, bytes, "the refusal"};
  // The variants test the plan's own bytes, where nothing stands at the name: unknown (none to be
  // had), changed (same length, other bytes), and shorter by one.
  KeepMail unknown = keep;
  unknown.known = false;
  unknown.bytes.clear();
  KeepMail changed = keep;
  changed.bytes = "mail for 1:2/4";
  KeepMail shorter = keep;
  shorter.bytes.pop_back();
  const struct {
    const char* name;
    const KeepMail& out;
    KeptFound found;
    KeptJudged judged;
  } cases[] = {
      {"kept before", keep, {true, bytes}, KeptJudged::kKeptBefore},
      {"another file, same length", keep, {true, "mail for 9:9/9"}, KeptJudged::kNameTaken},
      {"another file, longer", keep, {true, bytes + "!"}, KeptJudged::kNameTaken},
      {"free, bytes read", keep, {}, KeptJudged::kWrite},
      {"free, bytes not to be had", unknown, {}, KeptJudged::kBytesUnknown},
      {"free, bytes not those named", changed, {}, KeptJudged::kBytesChanged},
      {"free, bytes shorter", shorter, {}, KeptJudged::kBytesChanged},
  };
  // Something standing at the name is kept before only when its bytes match exactly. A longer file
  // with the same prefix still counts as the name taken.
  for (const auto& c : cases) EXPECT_EQ(Judge(c.out, c.found), c.judged) << c.name;
}

TEST(ImportKinds, AStoredMessageIsMarkedOnlyWhileItIsTheFileRead) {
  // A 190-byte header whose little-endian word at 186 starts as 0x0001.
  std::string header(190, 'h');
  header[186] = 0x01;  // Private
  header[187] = 0;
  // The plan holds device 1, inode 7, size 300 and a digest of the header. The cases vary each of
  // these against what is found.
  const MarkReceived mark{"/b/msgin/5.msg", "5.msg", 1, 7, 300, Digest64(header), true};
  FileIdentity same;
  same.present = true;
  same.device = 1;
  same.inode = 7;
  same.size = 300;
  FileIdentity other = same;
  other.inode = 8;
  FileIdentity longer = same;
  longer.size = 301;
  std::string edited = header;
  edited[0] = 'H';
  const struct {
    const char* name;
    StoredFound found;
    MarkJudged judged;
  } cases[] = {
      {"as read", {same, header}, MarkJudged::kMark},
      {"marked by a stopped run", {same, WithReceived(header, true)}, MarkJudged::kMarkedBefore},
      {"another file", {other, header}, MarkJudged::kNotTheFile},
      {"another length", {longer, header}, MarkJudged::kNotTheFile},
      {"header cut short", {same, header.substr(0, 189)}, MarkJudged::kNotTheFile},
      {"header changed", {same, edited}, MarkJudged::kHeaderChanged},
      {"header changed and marked", {same, WithReceived(edited, true)}, MarkJudged::kHeaderChanged},
  };
  // Identity, length or a short header means another file. A changed digest means the header
  // changed, even when the file is already marked.
  for (const auto& c : cases) EXPECT_EQ(Judge(mark, c.found), c.judged) << c.name;
  // Marking sets 0x0004 beside the 0x0001 already there: 0x0001 | 0x0004 = 0x0005.
  EXPECT_EQ(GetWord16LE(WithReceived(header, true), 186), 0x0005);
  // Unmarking clears only that bit and gives back the header byte for byte.
  EXPECT_EQ(WithReceived(WithReceived(header, true), false), header);
}

TEST(ImportKinds, APacketIsRemovedOnlyWhileItIsTheOneRead) {
  const struct {
    const char* name;
    void (*change)(MemoryDisk&);
    bool still;
  } cases[] = {
      {"as read", [](MemoryDisk&) {}, true},
      {"a second name", [](MemoryDisk& d) { d.entries["/b/in/copy.pkt"] = d.entries.at(kPacket); }, false},
      {"gone", [](MemoryDisk& d) { d.entries.erase(kPacket); }, false},
      {"replaced by another file", [](MemoryDisk& d) { d.Put(kPacket, kPacketBytes); }, false},
      {"grown", [](MemoryDisk& d) { d.entries.at(kPacket)->bytes += "!"; }, false},
      {"other bytes, same length", [](MemoryDisk& d) { d.entries.at(kPacket)->bytes[0] = 'T'; }, false},
  };
  // Each case gets its own disk, so one case's change never leaks into the next.
  for (const auto& c : cases) {
    MemoryDisk disk;
    // The removal is planned before the change, so the plan holds the identity and digest of the
    // file as first put.
    const RemovePacket removal = Removal(*disk.Put(kPacket, kPacketBytes));
    c.change(disk);
    const Seam seam = disk.Bind();
    EXPECT_EQ(StillThePacket(removal, seam), c.still) << c.name;
    // StillAsPlanned is expected to return empty in every case, whatever StillThePacket says.
    EXPECT_EQ(StillAsPlanned(removal, seam), "") << c.name;
    const std::string calls = WrittenBy(disk, removal);
    // A packet still as read gives: log synced, packet removed, directory synced. In any other
    // case only the phase is entered and the packet stays.
    EXPECT_EQ(calls, c.still ? Entered(Phase::kInboundPacket) + " | sync log | remove " + kPacket + " | sync " + kIn
                             : Entered(Phase::kInboundPacket))
        << c.name;
  }
}

// Each case names the order of calls it expects; the shared prefix `in` is the phase entered for
// the packet.
TEST(ImportKinds, EachWritesInTheOrderARunNeeds) {
  const std::string oth = PathIn(kBad, "0000000A.oth");
  const std::string kept = "mail for 1:2/3";
  const KeepMail keep{oth, "0000000A.oth", "0000000A.PKT", kept.size(), Digest64(kept), true, kept,
                      "cannot settle: no bytes"};
  const std::string in = Entered(Phase::kInboundPacket) + " | ";
  const struct {
    const char* name;
    void (*before)(MemoryDisk&);
    ImportOutput out;
    std::string calls;
  } cases[] = {
      {"set aside: said and the log synced between the two names", [](MemoryDisk&) {}, Aside(),
       in + "name " + PathIn(kBad, "0000000A.bad") + " | say set 0000000A.PKT aside as 0000000A.bad: it does not read whole | "
            "sync log | remove " + kPacket},
      {"set aside: a name taken meanwhile gives the next free one",
       [](MemoryDisk& d) { d.Put(PathIn(kBad, "0000000A.bad"), "other"); }, Aside(),
       in + "name " + PathIn(kBad, "0000000A-1.bad") + " | say set 0000000A.PKT aside as 0000000A-1.bad: it does not read whole | "
            "sync log | remove " + kPacket},
      {"set aside: too large for a BADDIR elsewhere, renamed in INBOUND",
       [](MemoryDisk& d) {
         // Puts BADDIR on device 2 and makes the packet 16,777,217 bytes, one over 16 MiB. The
         // move across devices is refused, and the packet is renamed to .big inside INBOUND.
         d.deviceOfDir[kBad] = 2;
         d.entries.at(kPacket)->bytes.assign((16u << 20) + 1, 'x');
       },
       Aside(),
       in + "name " + PathIn(kIn, "0000000A.big") + " | remove " + kPacket + " | say " + LeftTooLargeWords(Aside(), "0000000A.big").done},
      {"finish aside: one file under both names",
       [](MemoryDisk& d) { d.entries[PathIn(kBad, "0000000A.sec")] = d.entries.at(kPacket); },
       FinishAside{kPacket, "0000000A.PKT", kBad, "0000000A.sec"},
       in + "remove " + kPacket + " | sync " + kIn +
           " | say set 0000000A.PKT aside as 0000000A.sec, which a stopped run had begun"},
      {"finish aside: the names no longer one file",
       [](MemoryDisk& d) { d.Put(PathIn(kBad, "0000000A.sec"), kPacketBytes); },
       FinishAside{kPacket, "0000000A.PKT", kBad, "0000000A.sec"}, Entered(Phase::kInboundPacket)},
      {"keep mail: written", [](MemoryDisk&) {}, keep, in + "publish " + oth},
      {"keep mail: kept by a stopped run", [](MemoryDisk& d) { d.Put(PathIn(kBad, "0000000A.oth"), "mail for 1:2/3"); },
       keep, Entered(Phase::kInboundPacket)},
      {"keep mail: another file at its name",
       [](MemoryDisk& d) { d.Put(PathIn(kBad, "0000000A.oth"), "somebody's"); }, keep,
       in + "raised cannot keep mail for another system as " + ShownPath(oth) +
           ": another file took that name; move it away and run again"},
      {"dupe base: a key lacking", [](MemoryDisk&) {}, ReplaceDupeBase{{DupeKey{"2:3/4 1", 9}}},
       Entered(Phase::kDupeBase) + " | write dupes 1 | hold dupes 1"},
      {"dupe base: every key there already",
       [](MemoryDisk& d) { d.dupes.push_back(DupeEntry{CalendarDay{2026, 12, 1}, DupeKey{"2:3/4 1", 9}}); },
       ReplaceDupeBase{{DupeKey{"2:3/4 1", 9}}}, Entered(Phase::kDupeBase) + " | hold dupes 1"},
      {"posting", [](MemoryDisk&) {}, Posting{}, Entered(Phase::kPosting) + " | post"},
      {"posting fails: put back, the record goes", [](MemoryDisk& d) { d.failPosting = true; }, Posting{},
       Entered(Phase::kPosting) + " | post | put back begun | remove record | raised the disk failed"},
      {"posting fails, the board wrote since: the record stays",
       [](MemoryDisk& d) {
         // Posting fails and the take-back is refused, so the record is not removed.
         d.failPosting = true;
         d.putBack = false;
       },
       Posting{}, Entered(Phase::kPosting) + " | post | put back begun | raised the disk failed"},
      {"take back", [](MemoryDisk&) {}, TakeBackPosting{{}, "", "the refusal"}, "put back"},
      {"take back refused", [](MemoryDisk& d) { d.putBack = false; }, TakeBackPosting{{}, "", "the refusal"},
       "put back | raised the refusal"},
  };
  // Every case starts from the same packet at kPacket, then applies its own change.
  for (const auto& c : cases) {
    MemoryDisk disk;
    disk.Put(kPacket, kPacketBytes);
    c.before(disk);
    EXPECT_EQ(WrittenBy(disk, c.out), c.calls) << c.name;
  }
}

// The expected calls show only "publish"; this checks that the published file really holds the
// kept bytes.
TEST(ImportKinds, KeptMailWrittenHoldsItsBytes) {
  MemoryDisk disk;
  const std::string kept = "mail for 1:2/3";
  const std::string oth = PathIn(kBad, "0000000A.oth");
  WrittenBy(disk, KeepMail{oth, "0000000A.oth", "0000000A.PKT", kept.size(), Digest64(kept), true, kept, ""});
  ASSERT_EQ(disk.entries.count(oth), 1u);
  EXPECT_EQ(disk.entries.at(oth)->bytes, kept);
}

TEST(ImportKinds, TheReceivedMarkIsWrittenAfterTheLogOrSaidWhenItCannotBe) {
  // A header whose attribute word starts at zero, so a mark leaves exactly 0x0004.
  std::string header(190, 'h');
  header[186] = 0;
  header[187] = 0;
  const std::string path = "/b/msgin/5.msg";
  const struct {
    const char* name;
    void (*change)(MemFile&);
    std::string calls;
    int attribute;
  } cases[] = {
      {"as read", [](MemFile&) {}, "enter 8 | sync log | write /b/msgin/5.msg at 186", 0x0004},
      {"marked by a stopped run", [](MemFile& f) { f.bytes[186] = 0x04; }, "enter 8 | sync log", 0x0004},
      {"edited since", [](MemFile& f) { f.bytes[0] = 'H'; },
       "enter 8 | sync log | say did not mark 5.msg in MSGIN as Received: its header changed since it was read", 0},
      {"grown since", [](MemFile& f) { f.bytes += "more"; },
       "enter 8 | sync log | say did not mark 5.msg in MSGIN as Received: it is no longer the file that was read",
       0},
  };
  // The expected strings below spell the phase as "enter 8", so this pins that number first.
  ASSERT_EQ(Entered(Phase::kInboundPacket), "enter 8");
  for (const auto& c : cases) {
    MemoryDisk disk;
    // The digest covers the header only. A file grown after the header keeps its digest, yet its
    // size differs, so it is judged no longer the file.
    auto f = disk.Put(path, header + "the text");
    const MarkReceived mark{path, "5.msg", f->device, f->inode, f->bytes.size(), Digest64(header), true};
    // The plan is taken from the file before the change, so the change is what the write must
    // notice.
    c.change(*f);
    EXPECT_EQ(WrittenBy(disk, mark), c.calls) << c.name;
    EXPECT_EQ(GetWord16LE(f->bytes, 186), c.attribute) << c.name;
  }
  // An empty disk with a plan marked not known is said to be gone. Nothing is written, and the log
  // is still synced first.
  MemoryDisk gone;
  EXPECT_EQ(WrittenBy(gone, MarkReceived{path, "5.msg", 1, 1, 1, 1, false}),
            "enter 8 | sync log | say did not mark 5.msg in MSGIN as Received: it is gone");
}

// ---------------------------------------------------------------------------
// The import's line: its words where they stand, the record before any
// output, the outputs in order, the record removed last; a failure stops
// the line where it is met, the record kept.

// A packet's commit as the import plans one: two messages posted, a dupe
// met, mail kept for another system, the packet removed.
Commit PacketCommit(const MemFile& packet, const std::string& kept) {
  // Built in order: words, record, rounds. Words pushed after a round are recorded with that
  // round, and the expected calls show their lines right after "post".
  Commit c;
  c.direction = Commit::kImport;
  c.writing = Commit::kInTurn;
  // This sentence's done words are empty, and no line for it appears in the expected calls.
  c.words.push_back(ImportWords(c, Sentence{"", "warning: an odd header"}, false));
  // The record's bytes are "R", which shows in the calls as "record R".
  c.record = JournalWrite{JournalWrite::kReplace, 0, "R", Phase::kInboundPacket};
  c.rounds.push_back({Posting{}});
  c.words.push_back(ImportWords(c, Sentence{"  From: a (#12, P)\n  From: b (#13, P)", "would post"}, true));
  c.words.push_back(ImportWords(c, Sentence{"* Pelidor kept mail", "would keep mail"}, true));
  // The rounds run in this order, entering phases 9, 10, 8 and 8: posting, dupe base, kept mail,
  // packet removal.
  c.rounds.push_back({ReplaceDupeBase{{DupeKey{"2:3/4 1", 9}}}});
  c.rounds.push_back({KeepMail{PathIn(kBad, "0000000A.oth"), "0000000A.oth", "0000000A.PKT", kept.size(),
                               Digest64(kept), true, kept, ""}});
  c.rounds.push_back({Removal(packet)});
  // Closing by removal removes the record after the last round, then reports the line settled.
  c.close.how = Close::kRemove;
  return c;
}

TEST(ImportLine, GoesRecordOutputsWordsThenTheRecordRemoved) {
  MemoryDisk disk;
  const Commit c = PacketCommit(*disk.Put(kPacket, kPacketBytes), "mail for 1:2/3");
  // Apply is given a seam bound to the same disk, so every call lands in disk.calls.
  const Applied applied = Apply(c, disk.Bind());
  EXPECT_EQ(disk.Calls(), "enter 8 | record R | enter 9 | post | line   From: a (#12, P) | line   From: b (#13, P) | "
                          "line * Pelidor kept mail | enter 10 | write dupes 1 | hold dupes 1 | enter 8 | publish " +
                              PathIn(kBad, "0000000A.oth") + " | enter 8 | sync log | remove " + kPacket + " | sync " +
                              kIn + " | remove record | settled");
  // Both flags are expected true once the line has run to its end.
  EXPECT_TRUE(applied.recorded);
  EXPECT_TRUE(applied.closed);
}

TEST(ImportLine, AFailureStopsItWithTheRecordKept) {
  const struct {
    const char* name;
    void (*before)(MemoryDisk&);
    // Only the tail of the calls is compared, because everything before the failure matches the
    // full run above.
    std::string last;  // the last calls before the failure
  } cases[] = {
      {"the posting, put back", [](MemoryDisk& d) { d.failPosting = true; }, "remove record"},
      {"the posting, the board wrote since",
       [](MemoryDisk& d) {
         d.failPosting = true;
         d.putBack = false;
       },
       "put back begun"},
      {"the kept mail's name taken", [](MemoryDisk& d) { d.Put(PathIn(kBad, "0000000A.oth"), "somebody's"); },
       "hold dupes 1 | enter 8"},
  };
  for (const auto& c : cases) {
    MemoryDisk disk;
    const Commit commit = PacketCommit(*disk.Put(kPacket, kPacketBytes), "mail for 1:2/3");
    c.before(disk);
    const Failure f = CaughtFailure([&] { Apply(commit, disk.Bind()); });
    EXPECT_NE(f.code, 0) << c.name;
    const std::string calls = disk.Calls();
    // Guards the substr below against a call string shorter than the expected tail.
    ASSERT_GE(calls.size(), c.last.size()) << c.name;
    EXPECT_EQ(calls.substr(calls.size() - c.last.size()), c.last) << c.name;
    // A stopped line never reports settled, and the packet stays in INBOUND.
    EXPECT_EQ(calls.find("settled"), std::string::npos) << c.name;
    EXPECT_EQ(disk.entries.count(kPacket), 1u) << c.name;
  }
}

TEST(ImportLine, SettlingTakesBackAPostingThenSaysSo) {
  // A record of a posting of message 12 from 0000000A.PKT, found with the checkpoint as before. By
  // the Judge rule above, that calls for a take-back.
  ImportJournal r;
  r.packet = "0000000A.PKT";
  r.posts = true;
  r.numbers = {12};
  ImportSettlingSurvey found;
  found.inbound = kIn;
  found.badDir = kBad;
  found.checkpointAsBefore = true;
  // One commit serves both cases; only the disk's putBack differs.
  const Commit c = RecoverImport(r, found);
  const struct {
    const char* name;
    bool putBack;
    std::string calls;
  } cases[] = {
      {"put back", true,
       "put back | remove record | settled | say took back the posting of 0000000A.PKT (#12) that a stopped run "
       "left unfinished; the packet is imported again"},
      {"the board wrote since", false,
       "put back | raised cannot settle PELIDOR.JNL, an import's record: the posting of 0000000A.PKT (#12) was cut "
       "short, and the message file no longer holds what it left, so the board has written since; the record is "
       "kept, and nothing was changed"},
  };
  for (const auto& k : cases) {
    MemoryDisk disk;
    disk.putBack = k.putBack;
    const Failure f = CaughtFailure([&] { Apply(c, disk.Bind()); });
    if (f.code != 0) disk.calls.push_back("raised " + f.what);
    // When the take-back succeeds, the words come after "settled". When it is refused, the record
    // is neither removed nor settled.
    EXPECT_EQ(disk.Calls(), k.calls) << k.name;
  }
}

}  // namespace
}  // namespace pel
