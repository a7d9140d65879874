#include "outbound/group_bound.h"

#include <gtest/gtest.h>

#include <string>

#include "fido/layout.h"
#include "outbound/writers.h"

namespace pel {
namespace {

constexpr uint64_t kMiB = 1024 * 1024;

struct BoundCase {
  const char* name;
  GroupLoad load;
  GroupLimits limits;
  bool full;
};

GroupLoad Load(size_t messages, size_t openPackets, uint64_t bytes) {
  GroupLoad load;
  load.messages = messages;
  load.openPackets = openPackets;
  load.pendingBytes = bytes;
  return load;
}

TEST(GroupBound, EachBoundEndsTheGroupAloneAndJustUnderItDoesNot) {
  const GroupLimits usual = GroupLimitsFor(1024);
  const GroupLimits none = GroupLimitsFor(UINT64_MAX);
  const BoundCase cases[] = {
      {"empty group", Load(0, 0, 0), usual, false},
      {"one small message", Load(1, 1, 300), usual, false},
      {"messages just under", Load(4095, 10, kMiB), usual, false},
      {"messages reached", Load(4096, 10, kMiB), usual, true},
      {"messages past", Load(5000, 10, kMiB), usual, true},
      // 1,024 less 64 is 960 packets; the next message may need one more.
      {"packets leave room for one more", Load(100, 958, kMiB), usual, false},
      {"packets: the next one would pass", Load(100, 960, kMiB), usual, true},
      {"packets: the next one reaches it", Load(100, 959, kMiB), usual, false},
      {"bytes just under", Load(100, 10, 16 * kMiB - 1), usual, false},
      {"bytes reached", Load(100, 10, 16 * kMiB), usual, true},
      {"several at once", Load(4096, 960, 16 * kMiB), usual, true},
      {"no open-file limit: only the others", Load(4095, 100000, 16 * kMiB - 1), none, false},
      {"no open-file limit, messages reached", Load(4096, 100000, 0), none, true},
      // A limit no larger than what the run keeps for itself: groups of one.
      {"limit of 40, one message", Load(1, 1, 300), GroupLimitsFor(40), true},
      {"limit of 64, one message, no packet", Load(1, 0, 300), GroupLimitsFor(64), true},
      {"limit of 40, nothing yet", Load(0, 0, 0), GroupLimitsFor(40), false},
      {"limit of 66, one packet open", Load(1, 1, 300), GroupLimitsFor(66), false},
      {"limit of 66, two packets open", Load(2, 2, 600), GroupLimitsFor(66), true},
      {"message count set lower", Load(1, 1, 300), GroupLimitsFor(1024, 1), true},
      {"message count set lower, under it", Load(2, 1, 300), GroupLimitsFor(1024, 3), false},
  };
  for (const BoundCase& c : cases) {
    EXPECT_EQ(GroupIsFull(c.load, c.limits), c.full) << c.name;
  }
}

// What the writers hold for the group: packets the group makes count as
// open (they are when it is written), a node with neither a file nor output
// does not; the bytes are the packets' pending bytes and the stored
// messages'.
TEST(GroupBound, LoadCountsPacketsToBeMadeAndEveryStagedByte) {
  WriterHold hold;
  HeldNode made;
  made.pendingCreate = true;
  made.pending = std::string(1000, 'a');
  hold.nodes["out/00640001"] = made;
  HeldNode idle;  // closed, nothing pending
  hold.nodes["out/00640002"] = idle;
  hold.stagedNodes.push_back("out/00640001");
  hold.stagedStored.push_back(StagedStored{"netmail", 5, std::string(250, 'b')});
  hold.stagedStored.push_back(StagedStored{"netmail", 6, std::string(50, 'c')});

  const GroupLoad load = LoadOfGroup(hold, 3);
  EXPECT_EQ(load.messages, 3u);
  EXPECT_EQ(load.openPackets, 1u);
  EXPECT_EQ(load.pendingBytes, 1300u);
}

// The bound a run asks first, from the lengths it staged, is never below
// the load the writers hold: a group it finds not full is not full. Here a
// packet the group makes (its header and two messages), one it appends to,
// an idle held node and two stored messages; at each limit the load
// reaches, the bound reaches it too.
TEST(GroupBound, BoundFromStagedLengthsIsNeverBelowTheLoad) {
  WriterHold hold;
  HeldNode made;
  made.pendingCreate = true;
  made.pending = std::string(kPacketHeaderSize + 300 + 400, 'a');
  hold.nodes["out/00640001"] = made;
  HeldNode appended;
  appended.pending = std::string(120, 'b');
  hold.nodes["out/00640003"] = appended;
  hold.nodes["out/00640002"] = HeldNode{};
  hold.stagedNodes = {"out/00640001", "out/00640003"};
  hold.stagedStored.push_back(StagedStored{"netmail", 5, std::string(250, 'c')});
  hold.stagedStored.push_back(StagedStored{"netmail", 6, std::string(50, 'd')});
  const uint64_t staged = 300 + 400 + 120 + 250 + 50;

  const GroupLoad load = LoadOfGroup(hold, 5);
  const GroupLoad bound = LoadBoundOfGroup(hold, 5, staged);
  EXPECT_EQ(bound.messages, load.messages);
  EXPECT_GE(bound.pendingBytes, load.pendingBytes);
  EXPECT_GE(bound.openPackets, load.openPackets);

  GroupLimits bytes = GroupLimitsFor(UINT64_MAX);
  bytes.bytes = load.pendingBytes;
  GroupLimits files = GroupLimitsFor(kFilesBesidePackets + load.openPackets);
  GroupLimits messages = GroupLimitsFor(UINT64_MAX, 5);
  for (const GroupLimits& limits : {bytes, files, messages}) {
    EXPECT_TRUE(GroupIsFull(load, limits));
    EXPECT_TRUE(GroupIsFull(bound, limits));
  }
  // Far from every limit, the bound leaves the group open as the load does.
  EXPECT_FALSE(GroupIsFull(load, GroupLimitsFor(1024)));
  EXPECT_FALSE(GroupIsFull(bound, GroupLimitsFor(1024)));
}

}  // namespace
}  // namespace pel
