/*
 * Checks the inbound planning layer against fixed in-memory inputs, with no directory touched. It
 * covers the name tests for packets and bundles, and the order PlanInbound gives. It also covers
 * the per-packet step (read, leave, or set aside under an extension, with a reason) and the names
 * a set-aside packet may take. Entries come from File and names from DirNamesOf, and ExpectPlan
 * compares a plan's packets in order against Planned rows. Every age is measured from the fixed
 * kNow, so each boundary is hit to the second.
 */
#include "inbound/plan.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace pel {
namespace {

// The planning clock passed to each PlanInbound call. The cases measure ages in seconds from it,
// so kNow - 600 is exactly 10 minutes and kNow - 3661 is reported as 61 minutes.
constexpr int64_t kNow = 1000000;

TEST(InboundNames, PacketsAndBundles) {
  struct Case {
    const char* name;
    bool packet;
    bool bundle;
  };
  const Case cases[] = {
      {"0a1b2c3d.pkt", true, false},  {"0A1B2C3D.PKT", true, false}, {"x.Pkt", true, false},
      {".pkt", false, false},         {"x.pkt.tmp", false, false},   {"x.pkt~", false, false},
      {"pkt", false, false},          {"x.pk", false, false},        {"a.b.pkt", true, false},
      {"00fa0012.mo0", false, true},  {"00FA0012.SU9", false, true}, {"x.tuA", false, true},
      {"x.we5", false, true},         {"x.th0", false, true},        {"x.fr1", false, true},
      {"x.saz", false, true},         {"x.mo", false, false},        {"x.mo_", false, false},
      {"x.mo00", false, false},       {"x.xx0", false, false},       {".mo0", false, false},
      {"x.tic", false, false},        {"x.msg", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsPacketName(c.name), c.packet) << c.name;
    EXPECT_EQ(IsBundleName(c.name), c.bundle) << c.name;
  }
}

struct Planned {
  std::string name;
  PacketStep step;
  std::string extension;
  std::string why;
};

// Asserts the count first so the indexing below stays in range; an ASSERT here ends only this
// helper, not the calling test. Steps are compared as int so a mismatch prints as a number.
void ExpectPlan(const InboundPlan& plan, const std::vector<Planned>& expected) {
  ASSERT_EQ(plan.packets.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(plan.packets[i].name, expected[i].name);
    EXPECT_EQ(static_cast<int>(plan.packets[i].step), static_cast<int>(expected[i].step));
    EXPECT_EQ(plan.packets[i].asideExtension, expected[i].extension);
    EXPECT_EQ(plan.packets[i].why, expected[i].why);
  }
}

// The size defaults to 100 so an entry is empty only when asked. Fields left alone keep
// InboundEntry's defaults, which the kRead cases show plan as a readable file.
InboundEntry File(std::string name, int64_t modified, uint64_t size = 100) {
  InboundEntry e;
  e.name = std::move(name);
  e.modified = modified;
  e.size = size;
  return e;
}

// Oldest first, by time and then by name, whatever the listing's order;
// the rest of the directory is no packet.
TEST(PlanInbound, OldestFirstThenByName) {
  // A.PKT and c.pkt share kNow - 300, and A.PKT comes first by name. b.pkt follows at kNow - 100,
  // and d.pkt, 60 seconds ahead of the clock, comes last. notes.txt is dropped, and the two
  // bundles go to plan.bundles rather than packets.
  const std::vector<InboundEntry> listing = {
      File("b.pkt", kNow - 100), File("notes.txt", kNow - 900), File("c.pkt", kNow - 300),
      File("A.PKT", kNow - 300), File("00fa0012.we1", kNow - 50), File("0a.su0", kNow - 5),
      File("d.pkt", kNow + 60),  // a clock set back: still read, last
  };
  const InboundPlan plan = PlanInbound(listing, kNow);
  ExpectPlan(plan, {{"A.PKT", PacketStep::kRead, "", ""},
                    {"c.pkt", PacketStep::kRead, "", ""},
                    {"b.pkt", PacketStep::kRead, "", ""},
                    {"d.pkt", PacketStep::kRead, "", ""}});
  EXPECT_EQ(plan.bundles, (std::vector<std::string>{"00fa0012.we1", "0a.su0"}));
}

// What is not read, and why: the words a log line and --check give.
TEST(PlanInbound, WhatIsLeftAndWhatIsSetAside) {
  struct Case {
    const char* name;
    InboundEntry entry;
    Planned planned;
  };
  // The link and regular-file checks win over the empty-file rule: el.pkt, empty and 15 minutes
  // old, is left rather than set aside.
  auto linked = File("l.pkt", kNow - 900);
  linked.links = 2;
  auto special = File("s.pkt", kNow - 900);
  special.regular = false;
  auto emptyLinked = File("el.pkt", kNow - 900, 0);
  emptyLinked.links = 3;
  // An empty file aged 599 seconds is left, and at 600 it is set aside as bad; one from the future
  // counts as young. 16777216 bytes is read, and one byte more sets it aside.
  const std::vector<Case> cases = {
      {"empty, just made", File("e.pkt", kNow, 0),
       {"e.pkt", PacketStep::kLeave, "", "empty, and younger than 10 minutes: a mailer may still be writing it"}},
      {"empty, one second short of 10 minutes", File("e.pkt", kNow - 599, 0),
       {"e.pkt", PacketStep::kLeave, "", "empty, and younger than 10 minutes: a mailer may still be writing it"}},
      {"empty for 10 minutes", File("e.pkt", kNow - 600, 0),
       {"e.pkt", PacketStep::kSetAside, "bad", "empty for 10 minutes (an empty packet is set aside after 10 minutes)"}},
      {"empty for an hour", File("e.pkt", kNow - 3661, 0),
       {"e.pkt", PacketStep::kSetAside, "bad", "empty for 61 minutes (an empty packet is set aside after 10 minutes)"}},
      {"empty, from the future", File("e.pkt", kNow + 3600, 0),
       {"e.pkt", PacketStep::kLeave, "", "empty, and younger than 10 minutes: a mailer may still be writing it"}},
      {"exactly 16 MiB", File("big.pkt", kNow - 900, 16777216), {"big.pkt", PacketStep::kRead, "", ""}},
      {"one byte over 16 MiB", File("big.pkt", kNow - 900, 16777217),
       {"big.pkt", PacketStep::kSetAside, "bad",
        "16777217 bytes, more than the 16 MiB (16777216 bytes) an import reads in one packet"}},
      {"a second name", linked,
       {"l.pkt", PacketStep::kLeave, "",
        "the file has 2 names (links); an import reads a packet only from a file with one name"}},
      {"no regular file", special,
       {"s.pkt", PacketStep::kLeave, "",
        "not a regular file; an import reads a packet only from a regular file of its own"}},
      {"an empty file with other names is never set aside", emptyLinked,
       {"el.pkt", PacketStep::kLeave, "",
        "the file has 3 names (links); an import reads a packet only from a file with one name"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectPlan(PlanInbound({c.entry}, kNow), {c.planned});
  }
}

// The lowest free name, and the names before it that are taken (where a
// run before may have kept the same packet's mail), in any letter case.
TEST(SetAsideName, LowestFreeNumberInAnyLetterCase) {
  // The stem keeps the packet's spelling and the extension is used as given, while existing names
  // are matched ignoring case. With x.ntu, X-1.NTU and x-3.ntu present, the lowest free number is
  // 2, giving x-2.ntu. The taken list holds only the names before it, spelled as in the directory,
  // and not x-3.ntu.
  struct Case {
    const char* packet;
    const char* extension;
    std::vector<std::string> existing;
    const char* name;
    std::vector<std::string> taken;
  };
  // Names with another extension or stem, or the packet itself, block nothing: a.b.pkt's stem is
  // a.b, so a.bad leaves a.b.bad free.
  const Case cases[] = {
      {"0A1B2C3D.PKT", "bad", {}, "0A1B2C3D.bad", {}},
      {"0a1b2c3d.pkt", "sec", {"0a1b2c3d.pkt"}, "0a1b2c3d.sec", {}},
      {"0A1B2C3D.PKT", "bad", {"0a1b2c3d.BAD"}, "0A1B2C3D-1.bad", {"0a1b2c3d.BAD"}},
      {"x.pkt", "ntu", {"x.ntu", "X-1.NTU", "x-3.ntu"}, "x-2.ntu", {"x.ntu", "X-1.NTU"}},
      {"x.pkt", "ntu", {"x.ntu", "x-1.ntu", "x-2.ntu"}, "x-3.ntu", {"x.ntu", "x-1.ntu", "x-2.ntu"}},
      {"x.pkt", "bad", {"x.sec", "x.ntu", "x-1.bad"}, "x.bad", {}},
      {"a.b.pkt", "bad", {"a.bad"}, "a.b.bad", {}},
      {"0000abcd.pkt", "oth", {"0000ABCD.OTH", "0000abcd-1.oth", "2.msg", "0000abcd.bad"}, "0000abcd-2.oth",
       {"0000ABCD.OTH", "0000abcd-1.oth"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.packet);
    const DirNames names = DirNamesOf(c.existing);
    EXPECT_EQ(SetAsideName(c.packet, c.extension, names), c.name);
    EXPECT_EQ(SetAsideNamesTaken(c.packet, c.extension, names), c.taken);
  }
}

// Only a name the import makes for a packet: its own stem, a plain one,
// then nothing or "-<n>", then the extension.
TEST(SetAsideName, KnowsOnlyTheNamesItGives) {
  // A name counts only with the stem in its exact case and the extension exactly as given. A
  // number must be positive decimal with no leading zero, and an 11-digit one is refused. An empty
  // stem, a path separator, a drive colon or a control character is refused even when the packet
  // shares it. The packet's own extension case does not matter.
  struct Case {
    const char* name;
    const char* packet;
    bool ours;
  };
  const Case cases[] = {
      {"0000abcd.oth", "0000abcd.pkt", true},
      {"0000abcd-1.oth", "0000abcd.pkt", true},
      {"0000abcd-12.oth", "0000abcd.pkt", true},
      {"a.b-3.oth", "a.b.PKT", true},
      {"0000ABCD.oth", "0000abcd.pkt", false},   // another stem
      {"0000abcd.OTH", "0000abcd.pkt", false},   // not the extension it gives
      {"0000abcd.bad", "0000abcd.pkt", false},
      {"0000abcd-0.oth", "0000abcd.pkt", false},
      {"0000abcd-01.oth", "0000abcd.pkt", false},
      {"0000abcd-.oth", "0000abcd.pkt", false},
      {"0000abcd-1x.oth", "0000abcd.pkt", false},
      {"0000abcd1.oth", "0000abcd.pkt", false},
      {"0000abcd-12345678901.oth", "0000abcd.pkt", false},
      {"2.msg", "0000abcd.pkt", false},
      {".oth", ".pkt", false},
      {"../x.oth", "../x.pkt", false},
      {"a/b.oth", "a/b.pkt", false},
      {"a\\b.oth", "a\\b.pkt", false},
      {"c:x.oth", "c:x.pkt", false},
      {"..oth", "...pkt", false},
      {"x\ty.oth", "x\ty.pkt", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsSetAsideNameOf(c.name, c.packet, "oth"), c.ours) << c.name << " of " << c.packet;
  }
}

}  // namespace
}  // namespace pel
