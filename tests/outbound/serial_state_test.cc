#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../support/in_words.h"
#include "../support/caught.h"
#include "../support/scratch.h"
#include "outbound/serial_state.h"
#include "text/failure.h"

namespace fs = std::filesystem;

namespace pel {
namespace {

class NetmailSerialState : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }
  std::string At(const std::string& name) const { return dir_ + "/" + name; }
  void Write(const std::string& bytes) const {
    std::ofstream(At(kSerialStateName), std::ios::binary | std::ios::trunc) << bytes;
  }
  std::string Read() const {
    std::ifstream in(At(kSerialStateName), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The names in the directory, sorted.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  ScratchDir scratch_;
  std::string dir_ = scratch_.path;
};

TEST_F(NetmailSerialState, OneLineOfDigitsOrDamaged) {
  const auto kOk = SerialState::kOk;
  const auto kDamaged = SerialState::kDamaged;
  struct Case {
    std::string contents;
    SerialState::Status status;
    uint32_t next;
  } cases[] = {
      {"123", kOk, 123},
      {"123\r\n", kOk, 123},
      {"123\n", kOk, 123},
      {"123\r", kOk, 123},
      {"0\r\n", kOk, 0},
      {"4294967295\r\n", kOk, 4294967295u},
      {"4294967296\r\n", kDamaged, 0},
      {"99999999999\r\n", kDamaged, 0},
      {"", kDamaged, 0},
      {"\r\n", kDamaged, 0},
      {" 123\r\n", kDamaged, 0},
      {"123 \r\n", kDamaged, 0},
      {"12a\r\n", kDamaged, 0},
      {"-1\r\n", kDamaged, 0},
      {"123\r\n\r\n", kDamaged, 0},
      {"123\n456\n", kDamaged, 0},
      {"\n123", kDamaged, 0},
      {std::string("12\0", 3) + "3", kDamaged, 0},
      {std::string(40, '1'), kDamaged, 0},
      // The version line; without it, the previous format above.
      {"PELIDOR.MID 2\r\n123\r\n", kOk, 123},
      {"PELIDOR.MID 2\r\n123\r\nwaiting 5 00000000000000ab 77\r\n", kOk, 123},
      {"PELIDOR.MID 3\r\n123\r\n", kDamaged, 0},
      {"PELIDOR.MID 2\r\n", kDamaged, 0},
      {"PELIDOR.MID 2\r\nPELIDOR.MID 2\r\n123\r\n", kDamaged, 0},
      {"PELIDOR.MID\r\n123\r\n", kDamaged, 0},
  };
  for (const Case& c : cases) {
    Write(c.contents);
    SerialState s = ReadSerialState(At(kSerialStateName));
    EXPECT_EQ(s.status, c.status) << '"' << c.contents << '"';
    if (c.status == kOk) {
      EXPECT_EQ(s.next, c.next) << c.contents;
    }
  }
  EXPECT_EQ(ReadSerialState(At("missing.mid")).status, SerialState::kMissing);
}

// The state is Pelidor's own: whatever else stands at its name is a failure
// in words, read through no link and waited on never; a new state replaces
// a planted link itself and leaves its target as it was.
TEST_F(NetmailSerialState, WrittenStateReplacesTheOldWhole) {
  const std::string path = At(kSerialStateName);
  Write("4294967295\r\n");
  WriteSerialState(path, 5);
  EXPECT_EQ(Read(), "PELIDOR.MID 2\r\n5\r\n");
  SerialState s = ReadSerialState(path);
  EXPECT_EQ(s.status, SerialState::kOk);
  EXPECT_EQ(s.next, 5u);
  EXPECT_EQ(Entries(), std::vector<std::string>{kSerialStateName});

  fs::remove(path);
  WriteSerialState(path, 4294967295u);  // a missing state is created
  EXPECT_EQ(Read(), "PELIDOR.MID 2\r\n4294967295\r\n");
}

TEST_F(NetmailSerialState, FailedWritesSayWhyAndLeaveNoTemporary) {
  Failure noDir = CaughtFailure([&] { WriteSerialState(At("nodir/PELIDOR.MID"), 7); });
  EXPECT_EQ(noDir.code, kPathNotFound);
  EXPECT_EQ(noDir.what, "cannot create " + InWords(At("nodir/PELIDOR.MID")) + ": directory not found");

  fs::create_directories(At("PELIDOR.MID/inside"));  // the state's name is taken by a directory
  Failure taken = CaughtFailure([&] { WriteSerialState(At("PELIDOR.MID"), 7); });
  EXPECT_EQ(taken.code, kPathFileAccess);
  EXPECT_EQ(taken.what, "cannot replace " + InWords(At("PELIDOR.MID")) + ": is a directory");
  EXPECT_EQ(Entries(), std::vector<std::string>{kSerialStateName});
  EXPECT_TRUE(fs::is_directory(At("PELIDOR.MID/inside")));
}

TEST(NetmailSerialStart, TheStoredSerialWinsOnlyWhenAheadOfTheSeed) {
  auto ok = [](uint32_t next) {
    SerialState s;
    s.status = SerialState::kOk;
    s.next = next;
    return s;
  };
  SerialState damaged;
  damaged.status = SerialState::kDamaged;
  damaged.next = 900;
  struct Case {
    const char* name;
    uint32_t seed;
    SerialState state;
    uint32_t start;
  } cases[] = {
      {"missing", 1000, SerialState{}, 1000},
      {"damaged", 1000, damaged, 1000},
      {"equal", 1000, ok(1000), 1000},
      {"one ahead", 1000, ok(1001), 1001},
      {"far ahead", 1000, ok(1000 + 0x7fffffffu), 1000 + 0x7fffffffu},
      {"half the range away", 1000, ok(1000 + 0x80000000u), 1000},
      {"behind", 1000, ok(999), 1000},
      {"ahead across the wrap", 0xfffffff0u, ok(0x10), 0x10},
      {"behind across the wrap", 0x10, ok(0xfffffff0u), 0x10},
  };
  for (const Case& c : cases) EXPECT_EQ(StartSerial(c.seed, c.state), c.start) << c.name;
}

TEST(NetmailSerialStart, ARunReservesBlocksBeforeUsingTheirSerials) {
  EXPECT_EQ(ReservationEnd(100), 100 + kSerialStep * kSerialBlockSize);
  for (uint32_t start : {1000u, 0xffffff00u}) {  // the second wraps around
    SerialBlock b{start, start};
    int reservations = 0;
    uint32_t stored = start;
    for (int used = 0; used < 600; ++used) {
      if (NeedsReservation(b)) {
        b.reservedUpTo = ReservationEnd(b.next);
        stored = b.reservedUpTo;
        ++reservations;
      }
      // Every serial used lies before what a later run would start from.
      uint32_t ahead = stored - b.next;
      ASSERT_TRUE(ahead > 0 && ahead <= kSerialStep * kSerialBlockSize) << start << " " << used;
      b.next += kSerialStep;
    }
    EXPECT_EQ(reservations, 3) << start;  // 600 serials in blocks of 256
  }
  EXPECT_TRUE(NeedsReservation(SerialBlock{614, 612}));
  EXPECT_FALSE(NeedsReservation(SerialBlock{610, 612}));
}

TEST(NetmailSerialStart, EachBlockDoublesAndACarriedSerialUsesNoneOfTheRunsOwn) {
  SerialBlock b = StartBlock(1000);
  EXPECT_EQ(b.next, 1000u);
  EXPECT_TRUE(NeedsReservation(b));
  const uint32_t first = kSerialStep * kSerialBlockSize;
  // Blocks of 1, 2, 4 ... 128 times the first, then 128 times it on.
  const uint32_t factors[] = {1, 2, 4, 8, 16, 32, 64, 128, 128, 128};
  for (uint32_t factor : factors) {
    EXPECT_EQ(NextReservation(b), 1000u + first * factor) << factor;
  }
  EXPECT_EQ(b.reservations, 10);

  b = StartBlock(0xfffffff0u);  // wraps around
  b.reservedUpTo = NextReservation(b);
  EXPECT_FALSE(NeedsReservation(b));
  StepSerial(b);
  EXPECT_EQ(b.next, 0xfffffff2u);
  b.carried = true;  // the message in hand keeps a recorded serial
  StepSerial(b);
  EXPECT_EQ(b.next, 0xfffffff2u);
  b.carried = false;
  for (int i = 0; i < 8; ++i) StepSerial(b);
  EXPECT_EQ(b.next, 2u);
  EXPECT_FALSE(NeedsReservation(b));
}

// A group's serials are planned message by message and owed until written:
// the end reached is the one block after block reached when each block was
// written on its own (each twice the one before), so one write per group
// stores for the next run what the run stored before.
TEST(NetmailSerialStart, AGroupOwesOneReservationReachingTheEndOfItsBlocks) {
  const uint32_t first = kSerialStep * kSerialBlockSize;
  struct Case {
    int messages;
    uint32_t end;  // past the start
  };
  const Case cases[] = {
      {1, first},
      {256, first},
      {257, first * 3},
      {768, first * 3},
      {769, first * 7},
      {2000, first * 15},
  };
  for (uint32_t start : {1000u, 0xffffff00u}) {  // the second wraps around
    for (const Case& c : cases) {
      SerialBlock b = StartBlock(start);
      EXPECT_FALSE(ReservationOwed(b));
      for (int i = 0; i < c.messages; ++i) {
        PlanSerial(b);
        // Every serial given lies inside what the group owes.
        ASSERT_FALSE(NeedsReservation(b)) << c.messages << " " << i;
        StepSerial(b);
      }
      EXPECT_EQ(b.reservedUpTo, start + c.end) << c.messages;
      EXPECT_EQ(b.onDisk, start) << c.messages;
      EXPECT_TRUE(ReservationOwed(b)) << c.messages;
    }
  }
  // Once written, the next group owes nothing until it passes the end.
  SerialBlock b = StartBlock(1000);
  PlanSerial(b);
  b.onDisk = b.reservedUpTo;
  for (int i = 0; i < 255; ++i) {
    StepSerial(b);
    PlanSerial(b);
  }
  EXPECT_FALSE(ReservationOwed(b));
  StepSerial(b);
  PlanSerial(b);
  EXPECT_TRUE(ReservationOwed(b));
  EXPECT_EQ(b.reservedUpTo, 1000u + first * 3);
}

}  // namespace
}  // namespace pel
