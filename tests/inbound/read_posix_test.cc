// An inbound packet that another program changes while it is read (a
// rename over it, its removal: what only a POSIX system lets happen to an
// open file), and one the system cannot read.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "../support/formats.h"
#include "../support/scratch.h"
#include "inbound/read.h"
#include "platform/durable.h"
#include "platform/files.h"
#include "text/bytes.h"
#include "text/failure.h"

namespace fs = std::filesystem;

namespace pel {
namespace {

std::string OneMessagePacket() {
  testfmt::Packet packet;
  packet.header.destZone = 1;
  packet.header.destNet = 340;
  packet.header.destNode = 20;
  testfmt::PackedMessage m;
  m.dateTime = std::string("05 Jan 24  14:05:09") + '\0';
  m.from = "Ann";
  m.to = "Bob";
  m.subject = "Hi";
  m.body = "one\r";
  packet.messages = {m};
  return testfmt::EncodePacket(packet);
}

// What was read is the packet as it was when its identity was taken; that
// it is no longer so is told, and the caller leaves it for the next run.
TEST(InboundReadPosix, AFileChangedWhileReadIsTold) {
  const std::string bytes = OneMessagePacket();
  ScratchDir dir;
  const std::string path = dir.path + "/0000abcd.pkt";
  struct Case {
    const char* name;
    std::function<void()> change;  // after the identity was taken, before the read
    bool changed;
  } cases[] = {
      {"left alone", [] {}, false},
      {"grown", [&] { ASSERT_TRUE(WriteTestFile(path, bytes + "more")); }, true},
      {"renamed over by the same bytes",
       [&] {
         ASSERT_TRUE(WriteTestFile(dir.path + "/other", bytes));
         fs::rename(dir.path + "/other", path);
       },
       true},
      {"removed", [&] { fs::remove(path); }, true},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteTestFile(path, bytes)) << c.name;
    FileHandle file = OpenRegularForReading(path, false);
    const FileIdentity before = IdentityOfPath(path);
    ASSERT_TRUE(before.present) << c.name;
    c.change();
    InboundPacket p = ReadInboundPacket(file, before, path);
    CloseHandle(file);
    EXPECT_EQ(p.changed, c.changed) << c.name;
    EXPECT_EQ(p.before.size, bytes.size()) << c.name;
    EXPECT_EQ(p.verdict, InboundReadVerdict::kWhole) << c.name << ": " << p.damage;
    EXPECT_EQ(p.messages.size(), 1u) << c.name;
    // What was walked is what was digested and judged: the bytes the
    // identity was taken of, whatever the name leads to now.
    EXPECT_EQ(p.digest, Digest64(bytes)) << c.name;
    EXPECT_EQ(p.headerBytes, bytes.substr(0, kPacketHeaderSize)) << c.name;
  }
}

TEST(InboundReadPosix, AReadErrorRaisesNamingThePacket) {
  int fd = open("/tmp", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  FileIdentity before;
  before.present = true;
  before.size = 100;
  try {
    ReadInboundPacket(FileHandle{fd}, before, "/board/in/0000abcd.pkt");
    ADD_FAILURE() << "a directory was read as a packet";
  } catch (const Failure& f) {
    EXPECT_EQ(f.what, "cannot read /board/in/0000abcd.pkt: is a directory");
  }
  close(fd);
}

}  // namespace
}  // namespace pel
