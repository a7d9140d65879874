// The settling's outputs, kind by kind, against a disk held in memory: a
// packet cut back only under its busy flag and only while it is as judged,
// a carried serial and its record line, the words of each in both moods;
// and a whole settling applied in the order a run takes it.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "../support/caught.h"
#include "../support/appended_group.h"
#include "handles.h"
#include "commit/apply.h"
#include "commit/journal.h"
#include "commit/recover.h"
#include "commit/journal_export.h"
#include "commit/journal_text.h"
#include "commit/settling.h"
#include "platform/system.h"
#include "text/bytes.h"

namespace pel {
namespace {

constexpr char kPacket[] = "/board/outbound/00640001.out";
constexpr char kFlag[] = "/board/outbound/00640001.bsy";

// A packet that waited for the node, and the three messages a group
// appended to it.
struct Group : AppendedGroup {
  Group() : AppendedGroup("waiting", kPacket, kFlag) {}
};

// An open file of the disk in memory: its number among those opened.
FileHandle Numbered(size_t n) { return HandleOf(static_cast<long long>(n) + 16); }
size_t NumberOf(const FileHandle& f) { return static_cast<size_t>(TokenOf(f) - 16); }

// A disk in memory: files by path (a flag's text says whose it is), and
// every change and every word in `calls`, in order.
struct MemFile {
  std::string bytes;
  uint64_t inode = 7;
};

struct MemoryDisk {
  std::map<std::string, std::shared_ptr<MemFile>> files;
  std::vector<std::shared_ptr<MemFile>> open;
  std::map<std::string, bool> staleOwn;  // a flag: Pelidor's own and stale
  std::vector<std::string> calls;
  std::map<int16_t, JournalCarried> carried;

  void Put(const std::string& path, const std::string& bytes, uint64_t inode = 7) {
    auto f = std::make_shared<MemFile>();
    f->bytes = bytes;
    f->inode = inode;
    files[path] = f;
  }
  std::string Bytes(const std::string& path) const {
    auto f = files.find(path);
    return f == files.end() ? "(none)" : f->second->bytes;
  }
  std::string Calls() const {
    std::string all;
    for (const std::string& c : calls) all += (all.empty() ? "" : " | ") + c;
    return all;
  }
  MemFile& Opened(const FileHandle& f) { return *open.at(NumberOf(f)); }

  Seam Bind() {
    Seam s;
    s.os.resolvePath = [this](const std::string& path) {
      ResolvedPath r;
      r.path = path;
      r.exists = files.count(path) != 0;
      return r;
    };
    s.os.removeOwnStaleFlag = [this](const std::string& path) {
      if (files.count(path) == 0 || !staleOwn[path]) return false;
      files.erase(path);
      calls.push_back("remove stale " + path);
      return true;
    };
    s.os.takeFlag = [this](const std::string& flag) {
      if (files.count(flag) != 0) return false;
      Put(flag, "ours", 99);
      calls.push_back("take " + flag);
      return true;
    };
    s.os.viewPacket = [this](const std::string& path, bool forWriting, FileHandle& file) {
      auto f = files.find(path);
      if (f == files.end()) return PacketView{};
      open.push_back(f->second);
      file = Numbered(open.size() - 1);
      calls.push_back(std::string("open ") + (forWriting ? "to write " : "to read ") + path);
      MemFile* m = f->second.get();
      PacketView v;
      v.present = true;
      v.device = 1;
      v.inode = m->inode;
      v.size = m->bytes.size();
      v.digest = [m](uint64_t at, uint64_t n) { return Digest64(m->bytes.substr(at, n)); };
      v.prefix = [m](uint64_t at) { return PacketPrefixDigest(m->bytes, at); };
      v.bytes = [m](uint64_t at, size_t n) { return m->bytes.substr(at, n); };
      return v;
    };
    s.os.closeHandle = [this](FileHandle& file) {
      if (HandleOpen(file)) calls.push_back("close");
      file = FileHandle{};
    };
    s.os.cutBack = [this](const FileHandle& file, uint64_t length, std::string_view end, const std::string& path) {
      MemFile& m = Opened(file);
      m.bytes.resize(length);
      m.bytes.replace(length - end.size(), end.size(), end);
      calls.push_back("cut " + path + " to " + std::to_string(length));
    };
    s.os.removeFile = [this](const std::string& path) {
      files.erase(path);
      calls.push_back("remove " + path);
    };
    s.os.removeFileIfPresent = [this](const std::string& path) {
      if (files.erase(path) != 0) calls.push_back("remove " + path);
    };
    s.board.say = [this](const std::string& words) { calls.push_back("say " + words.substr(0, words.find(' '))); };
    s.board.syncLogBeforeMarks = [this] { calls.push_back("sync log"); };
    s.board.postOwedLetter = [this](const JournalLetter& l) { calls.push_back("post " + std::to_string(l.record)); };
    s.board.mark = [this](const std::vector<RecordMark>& marks) {
      std::string line = "mark";
      for (const RecordMark& m : marks) line += " " + std::to_string(m.record);
      calls.push_back(line);
    };
    s.board.syncMarks = [this] { calls.push_back("sync marks"); };
    s.board.carry = [this](const JournalCarried& c) {
      carried[c.record] = c;
      calls.push_back("carry " + std::to_string(c.record));
    };
    s.board.removeJournal = [this] { calls.push_back("remove record"); };
    s.board.replaceSettledJournal = [this](uint64_t seq, const std::string&) {
      calls.push_back("replace record " + std::to_string(seq));
    };
    s.board.settled = [this] { calls.push_back("settled"); };
    return s;
  }
};

// The cut the settling plans for the packet torn inside message 2.
CutBack TornCut(const Group& g) {
  CutBack cut;
  cut.path = kPacket;
  cut.found = g.offsets[1] + 20;
  cut.length = g.offsets[1] + 2;
  cut.device = 1;
  cut.inode = 7;
  cut.entries = g.state.last.entries;
  cut.whole = {true, false, false};
  cut.recordedFlags = {kFlag};
  return cut;
}

// Cut back only under its flag, and only while the packet is the file, of
// the size, with the messages whole, that were judged; a flag it took is
// let go whatever happens.
TEST(CutBackKind, CutsOnlyUnderItsFlagWhileThePacketIsAsJudged) {
  const Group g;
  const std::string cutTo = g.written.substr(0, g.offsets[1]) + std::string(2, '\0');
  struct Case {
    const char* name;
    std::function<void(MemoryDisk&, CutBack&)> found;  // the disk (and the plan) as the cut meets them
    std::string failure;                               // part of the words; "" when it cuts
    std::string calls;
    std::string packet;                                // the packet's bytes after
    std::string flag;                                  // the flag's text after
  } cases[] = {
      {"as judged", nullptr, "",
       "take " + std::string(kFlag) + " | open to write " + kPacket + " | cut " + kPacket + " to " +
           std::to_string(g.offsets[1] + 2) + " | close | remove " + kFlag,
       cutTo, "(none)"},
      {"the stopped run's own flag still there",
       [](MemoryDisk& d, CutBack&) {
         d.Put(kFlag, "stale");
         d.staleOwn[kFlag] = true;
       },
       "",
       "remove stale " + std::string(kFlag) + " | take " + kFlag + " | open to write " + kPacket + " | cut " +
           kPacket + " to " + std::to_string(g.offsets[1] + 2) + " | close | remove " + kFlag,
       cutTo, "(none)"},
      {"a live run's flag",
       [](MemoryDisk& d, CutBack&) { d.Put(kFlag, "live"); },
       "the busy flag " + ShownPath(kFlag) + " is held, so " + ShownPath(kPacket) + " cannot be cut back now", "",
       g.Torn(), "live"},
      {"a stale flag the record does not name",
       [](MemoryDisk& d, CutBack& cut) {
         d.Put(kFlag, "stale");
         d.staleOwn[kFlag] = true;
         cut.recordedFlags.clear();
       },
       "is held", "", g.Torn(), "stale"},
      {"grown since it was judged",
       [](MemoryDisk& d, CutBack&) { d.files[kPacket]->bytes += "x"; },
       ShownPath(kPacket) + " changed while it was being settled",
       "take " + std::string(kFlag) + " | open to write " + kPacket + " | close | remove " + kFlag, g.Torn() + "x",
       "(none)"},
      {"another file at the name", [](MemoryDisk& d, CutBack&) { d.files[kPacket]->inode = 8; }, "changed while",
       "take " + std::string(kFlag) + " | open to write " + kPacket + " | close | remove " + kFlag, g.Torn(),
       "(none)"},
      {"message 1 overwritten meanwhile",
       [&g](MemoryDisk& d, CutBack&) { d.files[kPacket]->bytes[g.offsets[0] + 3] = 'z'; }, "changed while",
       "take " + std::string(kFlag) + " | open to write " + kPacket + " | close | remove " + kFlag, "", "(none)"},
      {"judged with other messages whole", [](MemoryDisk&, CutBack& cut) { cut.whole = {true, true, false}; },
       "changed while",
       "take " + std::string(kFlag) + " | open to write " + kPacket + " | close | remove " + kFlag, g.Torn(),
       "(none)"},
      {"gone meanwhile", [](MemoryDisk& d, CutBack&) { d.files.erase(kPacket); }, "changed while",
       "take " + std::string(kFlag) + " | remove " + kFlag, "(none)", "(none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryDisk disk;
    disk.Put(kPacket, g.Torn());
    CutBack cut = TornCut(g);
    if (c.found) c.found(disk, cut);
    const std::string before = disk.Bytes(kPacket);
    Written written;
    const Failure f = CaughtFailure([&] { Write(cut, disk.Bind(), written); });
    if (c.failure.empty()) {
      EXPECT_EQ(f.what, "nothing raised");
      EXPECT_EQ(disk.Bytes(kPacket), c.packet);
    } else {
      EXPECT_NE(f.what.find(c.failure), std::string::npos) << f.what;
      EXPECT_NE(f.what.find("cannot settle PELIDOR.JNL"), std::string::npos) << f.what;
      EXPECT_EQ(disk.Bytes(kPacket), before) << "a refused cut leaves the packet as it is";
    }
    if (!c.calls.empty()) {
      EXPECT_EQ(disk.Calls(), c.calls);
    }
    // The flag the cut took is let go; one somebody else holds stays.
    EXPECT_EQ(disk.Bytes(kFlag), c.flag);
  }
}

// The judgement a cut is checked against, without a disk.
TEST(CutBackKind, StillAsPlannedNamesThePacketOnAnyDifference) {
  const Group g;
  struct Case {
    const char* name;
    std::function<void(PacketView&, CutBack&)> change;
    bool same;
  } cases[] = {
      {"as judged", nullptr, true},
      {"not there", [](PacketView& v, CutBack&) { v.present = false; }, false},
      {"another device", [](PacketView& v, CutBack&) { v.device = 2; }, false},
      {"another inode", [](PacketView& v, CutBack&) { v.inode = 9; }, false},
      {"another size", [](PacketView&, CutBack& cut) { cut.found += 1; }, false},
      {"another length to give", [](PacketView&, CutBack& cut) { cut.length -= 1; }, false},
      {"other messages whole", [](PacketView&, CutBack& cut) { cut.whole = {false, false, false}; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryDisk disk;
    disk.Put(kPacket, g.Torn());
    CutBack cut = TornCut(g);
    FileHandle file;
    PacketView view = disk.Bind().os.viewPacket(kPacket, false, file);
    if (c.change) c.change(view, cut);
    const std::string words = StillAsPlanned(cut, view);
    if (c.same) {
      EXPECT_EQ(words, "");
    } else {
      EXPECT_EQ(words, "cannot settle PELIDOR.JNL: " + ShownPath(kPacket) + " changed while it was being settled");
    }
  }
}

// One sentence, two moods: what a run says it did, what the check says a
// run would do.
TEST(CutBackKind, WordsInBothMoods) {
  CutBack shorter;
  shorter.path = kPacket;
  shorter.length = 100;
  shorter.found = 140;
  CutBack endAgain = shorter;
  endAgain.found = 98;
  const std::string back = ShownPath(kPacket) +
                           " back to 100 bytes (it has 140), its length with the last whole message of the group "
                           "and the packet end";
  const std::string end =
      ShownPath(kPacket) + " its packet end again after the last whole message of the group (100 bytes)";
  struct Case {
    const CutBack* cut;
    std::string done, would;
  } cases[] = {
      {&shorter, "cut " + back, "a run would cut " + back},
      {&endAgain, "gave " + end, "a run would give " + end},
  };
  for (const Case& c : cases) {
    const Sentence s = Words(*c.cut);
    EXPECT_EQ(s.done, c.done);
    EXPECT_EQ(s.would, c.would);
  }
}

// The "C" line: what the record's block holds for a carried message, read
// back; anything else is no carried message's line.
TEST(CarryKind, LineRoundTripsAndMatchesTheRecordsBlock) {
  const std::vector<Carry> carries = {
      {10, "  10", 0x100u}, {32767, "", 0xffffffffu}, {0, "n\x01 \xff", 0u}};
  for (const Carry& c : carries) {
    std::string line;
    EncodeLine(c, line);
    JournalGroup block;
    block.seq = 3;
    block.carried = {JournalCarried{c.record, c.number, c.serial}};
    EXPECT_NE(EncodeGroup(block).find("\n" + line), std::string::npos) << line;
    Carry back;
    ASSERT_TRUE(DecodeLine(JournalFields(std::string_view(line).substr(0, line.size() - 1)), back)) << line;
    EXPECT_EQ(back.record, c.record);
    EXPECT_EQ(back.number, c.number);
    EXPECT_EQ(back.serial, c.serial);
  }
  for (const char* bad : {"C 32768 2020 00000100", "C 10 2020 100000000", "C 10 2020", "C 10 2020 00000100 x",
                          "M 10 2020 00000100", "C -1 2020 00000100", "C 10 zz 00000100", "C 10 2020 0000010g"}) {
    Carry c;
    EXPECT_FALSE(DecodeLine(JournalFields(bad), c)) << bad;
  }
}

TEST(CarryKind, HandsItsSerialToTheRunSilently) {
  MemoryDisk disk;
  Written written;
  Write(Carry{12, "  12", 0xabcdu}, disk.Bind(), written);
  ASSERT_EQ(disk.carried.count(12), 1u);
  EXPECT_EQ(disk.carried[12].number, "  12");
  EXPECT_EQ(disk.carried[12].serial, 0xabcdu);
  EXPECT_EQ(disk.Calls(), "carry 12");
  const Sentence s = Words(Carry{12, "  12", 0xabcdu});
  EXPECT_EQ(s.done + s.would, "");
}

// A whole settling applied: the cut said once it is done, each mark after
// its words with the log synced before it, a letter owed posted just
// before its message's mark, the message file synced once, the stopped
// run's flag removed after its words, and the record's end last.
TEST(SettlingApply, StepsGoInTheOrderARunTakesThem) {
  const Group g;
  struct Case {
    const char* name;
    std::string packet;  // as found
    bool flagStale;      // the stopped run's flag there is Pelidor's own and stale
    bool any;            // the record holds a whole group
    std::string calls;
  } cases[] = {
      {"torn inside message 2, a letter owed by message 1", g.Torn(), true, true,
       // The stopped run's flag goes before the cut; said again among the
       // flags, it is gone by then.
       "say found | remove stale " + std::string(kFlag) + " | take " + kFlag + " | open to write " + kPacket +
           " | cut " + kPacket + " to " + std::to_string(g.offsets[1] + 2) + " | close | remove " + kFlag +
           " | say cut | carry 4 | carry 6 | say message | say posts | post 2 | sync log | mark 2 | say message | "
           "say message | sync marks | say removed | replace record 8 | settled"},
      {"the cut refused (a live flag): nothing said of it, nothing marked, the record kept", g.Torn(), false, true,
       "say found"},
      {"outputs whole: each mark after its own words", g.written, false, true,
       "say found | say message | say posts | post 2 | sync log | mark 2 | say message | sync log | mark 4 | "
       "say message | sync log | mark 6 | sync marks | remove record | settled"},
      {"no whole group", g.Torn(), true, false, "say found | remove record | settled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JournalState state = g.state;
    state.last.letters = {JournalLetter{2, "Joe", {"row"}, "   1"}};
    if (!c.any) state = JournalState{};
    MemoryDisk disk;
    disk.Put(kPacket, c.packet);
    disk.Put(kFlag, "flag");
    disk.staleOwn[kFlag] = c.flagStale;
    SettleFindings found;
    FileHandle file;
    found.packets[kPacket] = disk.Bind().os.viewPacket(kPacket, false, file);
    disk.calls.clear();
    if (c.flagStale) found.staleOwnFlags = {kFlag};
    found.unsent = [](int16_t, const std::string&) { return true; };
    found.letters = true;
    const Commit plan = RecoverExport(state, found);
    CaughtFailure([&] { Apply(plan, disk.Bind()); });
    EXPECT_EQ(disk.Calls(), c.calls);
  }
}

}  // namespace
}  // namespace pel
