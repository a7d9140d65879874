// The settling of a write-ahead record, decided from the record and what
// was found, without a disk: which records are refused, which packets are
// cut back and to what length, which messages are marked and which go out
// again with their serials, which flags go.
#include "commit/settling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "../support/in_words.h"
#include "../support/appended_group.h"
#include "commit/journal.h"
#include "commit/apply.h"
#include "commit/recover.h"
#include "commit/journal_export.h"
#include "text/bytes.h"

namespace pel {
namespace {

constexpr char kPacket[] = "/board/outbound/00640001.out";
constexpr char kFlag[] = "/board/outbound/00640001.bsy";

OwnPlaces Places() { return OwnPlaces{"/board/outbound", "/board/netmail"}; }

// A packet that waited for the node, and the three messages a group
// appended to it.
struct Fixture : AppendedGroup {
  Fixture() : AppendedGroup("the mailer's waiting message", kPacket, kFlag) {}
};

// A packet in memory: `bytes`, then zeros up to `size` (a sparse file).
// Every read is checked to lie within the file, and counted.
struct MemoryPacket {
  std::string bytes;
  uint64_t size = 0;
  uint64_t device = 1, inode = 7;
  uint64_t read = 0;       // bytes read in all
  bool outside = false;    // a read past the end was asked for

  std::string At(uint64_t offset, uint64_t length) {
    if (offset > size || length > size - offset) {
      outside = true;
      return std::string();
    }
    read += length;
    std::string out(static_cast<size_t>(length), '\0');
    for (uint64_t i = 0; i < length && offset + i < bytes.size(); ++i) out[i] = bytes[offset + i];
    return out;
  }
  PacketView View() {
    PacketView v;
    v.present = true;
    v.device = device;
    v.inode = inode;
    v.size = size;
    v.digest = [this](uint64_t offset, uint64_t length) { return Digest64(At(offset, length)); };
    v.prefix = [this](uint64_t offset) {
      At(0, std::min<uint64_t>(offset, 64));  // what the file reader reads, for the checks above
      return PacketPrefixDigest(bytes, offset);
    };
    v.bytes = [this](uint64_t offset, size_t length) { return At(offset, length); };
    return v;
  }
};

// The plan in short: every step but the lines in words and the record's
// end, in the order the settling takes them, then the messages that go out
// again.
std::vector<std::string> Summary(const Commit& plan) {
  std::vector<std::string> out, again;
  for (const std::vector<Output>& round : plan.rounds) {
    for (const Output& output : round) {
      if (const CutBack* cut = std::get_if<CutBack>(&output)) {
        out.push_back("cut to " + std::to_string(cut->length));
      } else if (const Carry* carry = std::get_if<Carry>(&output)) {
        again.push_back("again " + std::to_string(carry->record));
      } else {
        out.push_back("a step settling never takes");
      }
    }
  }
  const std::vector<RecordMark>& marks = plan.marks.records;
  for (size_t m = 0; m < marks.size(); ++m) {
    for (const Letter& l : plan.letters) {
      if (l.amongMarks && l.beforeMark == m) out.push_back("post " + std::to_string(l.letter.record));
    }
    out.push_back("mark " + std::to_string(marks[m].record));
  }
  if (plan.marks.sync) out.push_back("sync");
  for (const std::string& flag : plan.close.flagsToRemove) out.push_back("remove " + flag);
  out.insert(out.end(), again.begin(), again.end());
  return out;
}

struct PlanCase {
  const char* name;
  std::function<void(Fixture&, MemoryPacket&, SettleFindings&)> found;  // the disk as it was found
  std::vector<std::string> plan;
};

TEST(Settling, PlanFollowsWhatThePacketHolds) {
  const auto cut = [](uint64_t to) { return "cut to " + std::to_string(to); };
  Fixture base;
  const std::string flagGone = std::string("remove ") + kFlag;
  const std::vector<PlanCase> cases = {
      {"outputs whole, marks lost", nullptr, {"mark 2", "mark 4", "mark 6", "sync", flagGone}},
      {"torn inside message 2",
       [](Fixture& f, MemoryPacket& p, SettleFindings&) { p.bytes = p.bytes.substr(0, f.offsets[1] + 20); },
       {cut(base.offsets[1] + 2), "mark 2", "sync", flagGone, "again 4", "again 6"}},
      {"packet end lost after message 3",
       [](Fixture&, MemoryPacket& p, SettleFindings&) { p.bytes.resize(p.bytes.size() - 2); },
       {cut(base.written.size()), "mark 2", "mark 4", "mark 6", "sync", flagGone}},
      {"zeros in place of message 2's text",
       [](Fixture& f, MemoryPacket& p, SettleFindings&) {
         std::fill(p.bytes.begin() + static_cast<long>(f.offsets[1]) + 5,
                   p.bytes.begin() + static_cast<long>(f.offsets[2]), '\0');
       },
       {cut(base.offsets[1] + 2), "mark 2", "sync", flagGone, "again 4", "again 6"}},
      {"another program's packet in the same file (a reused inode)",
       [](Fixture&, MemoryPacket& p, SettleFindings&) { p.bytes[60] ^= 1; },
       {flagGone, "again 2", "again 4", "again 6"}},
      {"another file at the name",
       [](Fixture&, MemoryPacket& p, SettleFindings&) { p.inode = 8; },
       {flagGone, "again 2", "again 4", "again 6"}},
      {"the packet taken by the mailer",
       [](Fixture&, MemoryPacket&, SettleFindings& s) { s.packets.clear(); },
       {flagGone, "again 2", "again 4", "again 6"}},
      {"shorter than before the group",
       [](Fixture& f, MemoryPacket& p, SettleFindings&) { p.bytes = p.bytes.substr(0, f.offsets[0]); },
       {flagGone, "again 2", "again 4", "again 6"}},
      {"offsets near 2^64 in the record",
       [](Fixture& f, MemoryPacket&, SettleFindings&) {
         for (JournalEntry& e : f.state.last.entries) e.offset = UINT64_MAX - 1;
       },
       {flagGone, "again 2", "again 4", "again 6"}},
      {"a length past the end in the record",
       [](Fixture& f, MemoryPacket&, SettleFindings&) { f.state.last.entries[2].length = UINT64_MAX - 10; },
       {cut(base.offsets[2] + 2), "mark 2", "mark 4", "sync", flagGone, "again 6"}},
      {"a sparse packet of 2 GB after message 3",
       [](Fixture&, MemoryPacket& p, SettleFindings&) { p.size = uint64_t{2} << 30; },
       {cut(base.written.size()), "mark 2", "mark 4", "mark 6", "sync", flagGone}},
      {"an empty or foreign flag at the recorded name",
       [](Fixture&, MemoryPacket&, SettleFindings& s) { s.staleOwnFlags.clear(); },
       {"mark 2", "mark 4", "mark 6", "sync"}},
      {"message 4 marked meanwhile",
       [](Fixture&, MemoryPacket&, SettleFindings& s) {
         s.unsent = [](int16_t record, const std::string&) { return record != 4; };
       },
       {"mark 2", "mark 6", "sync", flagGone}},
      {"previous format: nothing cut or marked",
       [](Fixture& f, MemoryPacket& p, SettleFindings&) {
         f.state.version = 1;
         p.bytes = p.bytes.substr(0, f.offsets[1] + 20);
       },
       {flagGone, "again 2", "again 4", "again 6"}},
      {"group done: only its flag",
       [](Fixture& f, MemoryPacket&, SettleFindings&) {
         f.state.done = true;
         f.state.last.carried = {JournalCarried{10, "  10", 0x100u}};
       },
       {flagGone, "again 10"}},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    MemoryPacket packet;
    packet.bytes = f.written;
    SettleFindings found;
    found.staleOwnFlags = {kFlag};
    found.unsent = [](int16_t, const std::string&) { return true; };
    found.letters = true;
    found.packets[kPacket] = PacketView{};  // filled below, once the packet is as found
    if (c.found) c.found(f, packet, found);
    if (packet.size == 0) packet.size = packet.bytes.size();
    if (found.packets.count(kPacket) != 0) found.packets[kPacket] = packet.View();
    EXPECT_EQ(Summary(RecoverExport(f.state, found)), c.plan);
    EXPECT_FALSE(packet.outside) << "a read past the packet's end";
    EXPECT_LT(packet.read, uint64_t{1} << 20) << "bytes read";
  }
}

// From the record's bytes as read: refused, or the plan of its last whole
// group. A torn tail is dropped; damage anywhere is refused.
TEST(Settling, RecordBytesDecideRefusalOrPlan) {
  Fixture f;
  JournalGroup group = f.state.last;
  group.flags = f.state.flags;
  JournalGroup earlier = group;
  earlier.seq = 6;
  JournalGroup huge = group;
  huge.entries[1].offset = UINT64_MAX - 1;
  const std::string start = EncodeJournalStart();
  std::string damaged = EncodeGroup(earlier);
  damaged[damaged.size() / 2] ^= 1;
  const std::vector<std::string> whole = {"mark 2", "mark 4", "mark 6", "sync", std::string("remove ") + kFlag};
  struct Case {
    const char* name;
    std::string bytes;
    std::string refusal;            // part of the words; "" when settled
    std::vector<std::string> plan;  // when settled
  } cases[] = {
      {"this version", start + EncodeGroup(group), "", whole},
      {"a torn tail after the group", start + EncodeGroup(group) + EncodeDone(7).substr(0, 5), "", whole},
      {"a torn block after a done one",
       start + EncodeGroup(earlier) + EncodeDone(6) + EncodeGroup(group).substr(0, 40), "",
       {std::string("remove ") + kFlag}},
      {"the previous format", EncodeGroup(group, 1), "", {std::string("remove ") + kFlag, "again 2", "again 4", "again 6"}},
      {"an unknown version", "PELIDOR.JNL 9\n" + EncodeGroup(group), "it is of version 9", {}},
      {"a damaged block in the middle", start + damaged + EncodeDone(6) + EncodeGroup(group),
       "does not hold together", {}},
      {"an offset near 2^64", start + EncodeGroup(huge), "does not hold together", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const JournalState state = ParseJournal(c.bytes);
    FileOwnership own;
    const std::string words = JournalRefusal(own, false, c.bytes.size(), state, Places());
    if (!c.refusal.empty()) {
      EXPECT_NE(words.find(c.refusal), std::string::npos) << words;
      continue;
    }
    EXPECT_EQ(words, "");
    MemoryPacket packet;
    packet.bytes = f.written;
    packet.size = packet.bytes.size();
    SettleFindings found;
    found.packets[kPacket] = packet.View();
    found.staleOwnFlags = {kFlag};
    found.unsent = [](int16_t, const std::string&) { return true; };
    EXPECT_EQ(Summary(RecoverExport(state, found)), c.plan);
  }
}

// Letters a whole message owes: posted unless noted as posted, and never on
// a board without ELVISMODE 1. A letter that went out in place of its
// message marks the message only when it was noted as posted.
TEST(Settling, LettersArePostedOnceAndOnlyWhereLettersAreOn) {
  struct Case {
    const char* name;
    bool letters;
    std::vector<int16_t> posted;
    std::vector<std::string> plan;
  } cases[] = {
      // Message 20's letter not noted: the run meets it again and writes the letter again.
      {"owed, letters on", true, {}, {"mark 2", "post 4", "mark 4", "mark 6", "sync"}},
      {"owed, noted as posted", true, {4, 20}, {"mark 2", "mark 4", "mark 6", "mark 20", "sync"}},
      {"owed, ELVISMODE 0", false, {}, {"mark 2", "mark 4", "mark 6", "sync"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    // A letter message 2 owes, and one posted in place of message 20.
    f.state.last.letters = {JournalLetter{4, "Joe", {"row"}, "   2"}, JournalLetter{20, "Ann", {}, "  20"}};
    f.state.posted = c.posted;
    f.state.flags.clear();
    MemoryPacket packet;
    packet.bytes = f.written;
    packet.size = packet.bytes.size();
    SettleFindings found;
    found.packets[kPacket] = packet.View();
    found.unsent = [](int16_t, const std::string&) { return true; };
    found.letters = c.letters;
    EXPECT_EQ(Summary(RecoverExport(f.state, found)), c.plan);
  }
}

// Stored messages: found by length and digest among the numbers the group
// could have given them.
TEST(Settling, StoredMessageIsWholeOnlyWhereItWasFound) {
  Fixture f;
  for (JournalEntry& e : f.state.last.entries) {
    e.output = JournalEntry::kStored;
    e.path = "/board/netmail";
  }
  f.state.flags.clear();
  SettleFindings found;
  found.stored = {{2, "/board/netmail/2.msg"}, {4, ""}};  // 6: not looked at is not found
  found.unsent = [](int16_t, const std::string&) { return true; };
  EXPECT_EQ(Summary(RecoverExport(f.state, found)), (std::vector<std::string>{"mark 2", "sync", "again 4", "again 6"}));
}

// A record that is not the run's own, does not read, or names anything
// Pelidor does not make is refused before anything is looked at.
TEST(Settling, RecordIsRefusedUnlessItIsPelidorsOwn) {
  struct Case {
    const char* name;
    std::function<void(FileOwnership&, JournalState&, bool& tooLarge)> craft;
    std::string refusal;  // a part of the words; "" when accepted
  } cases[] = {
      {"its own, naming its own places", nullptr, ""},
      {"previous format", [](FileOwnership&, JournalState& s, bool&) { s.version = 1; }, ""},
      {"torn to nothing", [](FileOwnership&, JournalState& s, bool&) { s = JournalState{}; }, ""},
      {"another user's",
       [](FileOwnership& o, JournalState&, bool&) {
         o.ownedBySelf = false;
         o.owner = "uid 4242";
       },
       "it belongs to uid 4242, not to uid 1000 (sysop)"},
      {"another user's where the volume keeps no owners",
       [](FileOwnership& o, JournalState&, bool&) {
         o.ownedBySelf = false;
         o.ownersKept = false;
       },
       ""},
      {"writable by others",
       [](FileOwnership& o, JournalState&, bool&) {
         o.othersMayWrite = true;
         o.mode = 0646;
       },
       "(mode 0646)"},
      {"longer than 16 MiB", [](FileOwnership&, JournalState&, bool& tooLarge) { tooLarge = true; },
       "more than any record"},
      {"damaged", [](FileOwnership&, JournalState& s, bool&) {
         s.damaged = true;
         s.damage = "a line does not read at byte 99";
         s.damageAt = 99;
       }, "a line does not read at byte 99; the record is kept"},
      {"a packet outside the outbound",
       [](FileOwnership&, JournalState& s, bool&) { s.last.entries[1].path = "/etc/00640001.out"; },
       "it names " + InWords("/etc/00640001.out") + ", which is no packet"},
      {"a packet in a zone directory",
       [](FileOwnership&, JournalState& s, bool&) { s.last.entries[1].path = "/board/outbound.002/00640001.cut"; },
       ""},
      {"a packet in a point directory of a zone directory",
       [](FileOwnership&, JournalState& s, bool&) {
         s.last.entries[1].path = "/board/outbound.002/00640001.pnt/00000001.hut";
       },
       ""},
      {"a zone directory found in other letters",
       [](FileOwnership&, JournalState& s, bool&) { s.last.entries[1].path = "/board/OUTBOUND.01A/00640001.out"; },
       ""},
      {"a zone directory elsewhere",
       [](FileOwnership&, JournalState& s, bool&) { s.last.entries[1].path = "/tmp/outbound.002/00640001.out"; },
       "which is no packet"},
      {"a directory that only looks like a zone's",
       [](FileOwnership&, JournalState& s, bool&) { s.last.entries[1].path = "/board/outbound.x02/00640001.out"; },
       "which is no packet"},
      {"a name that climbs out",
       [](FileOwnership&, JournalState& s, bool&) { s.last.entries[1].path = "/board/outbound/../00640001.out"; },
       "which is no packet"},
      {"a packet name of the wrong kind",
       [](FileOwnership&, JournalState& s, bool&) { s.last.entries[1].path = "/board/outbound/00640001.msg"; },
       "which is no packet"},
      {"not a packet name",
       [](FileOwnership&, JournalState& s, bool&) { s.last.entries[1].path = "/board/outbound/PELIDOR.CFG"; },
       "which is no packet"},
      {"a stored message outside NETMAIL",
       [](FileOwnership&, JournalState& s, bool&) {
         s.last.entries[1].output = JournalEntry::kStored;
         s.last.entries[1].path = "/board";
       },
       "it names " + InWords("/board") + ", which is not the configured NETMAIL"},
      {"a flag that is no busy flag",
       [](FileOwnership&, JournalState& s, bool&) { s.flags.push_back("/board/PELIDOR.LOG"); },
       "it names " + InWords("/board/PELIDOR.LOG") + ", which is no busy flag"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    FileOwnership own;
    own.self = "uid 1000 (sysop)";
    own.selfName = "sysop";
    own.owner = own.self;
    bool tooLarge = false;
    if (c.craft) c.craft(own, f.state, tooLarge);
    const std::string words = JournalRefusal(own, tooLarge, 17u << 20, f.state, Places());
    if (c.refusal.empty()) {
      EXPECT_EQ(words, "");
    } else {
      EXPECT_NE(words.find(c.refusal), std::string::npos) << words;
    }
  }
}

// The record's end is the plan's last step: removed when nothing goes out
// again, else replaced by a closed group of its own carrying exactly those
// messages with their serials. A packet is cut back only while it is the
// file, and of the length, the plan found.
TEST(Settling, RecordEndsKeepingWhatGoesOutAgain) {
  struct Case {
    const char* name;
    std::function<void(Fixture&, MemoryPacket&)> found;
    std::vector<int16_t> carried;  // none: the record is removed
    uint64_t cutFound;             // the packet's length the cut requires; 0: no cut
  } cases[] = {
      {"outputs whole", nullptr, {}, 0},
      {"torn inside message 2",
       [](Fixture& f, MemoryPacket& p) { p.bytes = p.bytes.substr(0, f.offsets[1] + 20); }, {4, 6},
       Fixture().offsets[1] + 20},
      {"the packet end lost after message 3 and grown sparse",
       [](Fixture&, MemoryPacket& p) { p.size = 70000; }, {}, 70000},
      {"no whole group in the record", [](Fixture& f, MemoryPacket&) { f.state = JournalState{}; }, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    MemoryPacket packet;
    packet.bytes = f.written;
    if (c.found) c.found(f, packet);
    if (packet.size == 0) packet.size = packet.bytes.size();
    SettleFindings found;
    found.packets[kPacket] = packet.View();
    found.staleOwnFlags = {kFlag};
    found.unsent = [](int16_t, const std::string&) { return true; };
    const Commit plan = RecoverExport(f.state, found);
    const Close& end = plan.close;
    if (c.carried.empty()) {
      EXPECT_EQ(end.how, Close::kRemove);
      EXPECT_EQ(end.bytes, "");
    } else {
      EXPECT_EQ(end.how, Close::kReplace);
      const JournalState kept = ParseJournal(end.bytes);
      EXPECT_TRUE(kept.any && kept.done && !kept.damaged);
      EXPECT_EQ(kept.last.seq, f.state.last.seq + 1);
      EXPECT_EQ(end.seq, kept.last.seq);
      std::vector<int16_t> records;
      for (const JournalCarried& k : kept.last.carried) {
        records.push_back(k.record);
        for (const JournalEntry& e : f.state.last.entries) {
          if (e.record == k.record) {
            EXPECT_EQ(k.serial, e.serial) << k.record;
          }
        }
      }
      EXPECT_EQ(records, c.carried);
    }
    const CutBack* cut = nullptr;
    for (const std::vector<Output>& round : plan.rounds) {
      for (const Output& out : round) {
        if (const CutBack* one = std::get_if<CutBack>(&out)) cut = one;
      }
    }
    if (c.cutFound == 0) {
      EXPECT_EQ(cut, nullptr);
      continue;
    }
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->found, c.cutFound);
    EXPECT_EQ(cut->device, packet.device);
    EXPECT_EQ(cut->inode, packet.inode);
    EXPECT_EQ(cut->recordedFlags, f.state.flags);
    EXPECT_EQ(cut->entries.size(), cut->whole.size());
  }
}

// One rule for both directions' journals.
TEST(OwnershipRefusal, OnlyTheRunsOwnUserAndNoOtherWriter) {
  FileOwnership own;
  own.owner = own.self = "uid 1000 (bbs)";
  own.selfName = "bbs";
  own.mode = 0600;
  FileOwnership stranger = own;
  stranger.ownedBySelf = false;
  stranger.owner = "uid 0 (root)";
  FileOwnership unknownOwner = stranger;
  unknownOwner.ownersKept = false;  // a file system that keeps no owners
  FileOwnership shared = own;
  shared.othersMayWrite = true;
  shared.mode = 0664;
  struct Case {
    const char* name;
    FileOwnership o;
    std::string refusal;
  } cases[] = {
      {"its own, private", own, ""},
      {"no owners kept", unknownOwner, ""},
      {"another user's", stranger,
       "cannot settle PELIDOR.JNL: it belongs to uid 0 (root), not to uid 1000 (bbs), the user this run is, so it "
       "is not trusted; if it is Pelidor's, \"chown bbs PELIDOR.JNL\" and \"chmod 600 PELIDOR.JNL\" let the next "
       "run settle it"},
      {"others may write it", shared,
       "cannot settle PELIDOR.JNL: others than its owner may write it (mode 0664), so it is not trusted; if it is "
       "Pelidor's, \"chmod 600 PELIDOR.JNL\" lets the next run settle it"},
  };
  for (const Case& c : cases) EXPECT_EQ(OwnershipRefusal(c.o), c.refusal) << c.name;
}

}  // namespace
}  // namespace pel
