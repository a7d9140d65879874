// Walking a packet through a handle the system cannot read from: a
// directory opened as a file, which only a POSIX system hands out.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "fido/packet_walk.h"
#include "text/failure.h"

namespace pel {
namespace {

TEST(NetmailPacketWalk, AFileThatCannotBeReadRaises) {
  int fd = open("/tmp", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  try {
    WalkPacketFile(FileHandle{fd}, "/tmp");
    ADD_FAILURE() << "a directory was walked";
  } catch (const Failure& f) {
    EXPECT_EQ(f.what, "cannot read /tmp: is a directory");
  }
  close(fd);
}

}  // namespace
}  // namespace pel
