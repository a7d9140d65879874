// The serial state file where a link or a FIFO stands in its place: made
// here by POSIX calls.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>

#include "../support/caught.h"
#include "../support/scratch.h"
#include "outbound/serial_state.h"
#include "text/failure.h"

namespace fs = std::filesystem;

namespace pel {
namespace {

class NetmailSerialStatePosix : public ::testing::Test {
 protected:
  // The cases below plant entries inside this directory; an empty path would point At at the
  // filesystem root, so stop before any case runs.
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }
  std::string At(const std::string& name) const { return dir_ + "/" + name; }
  std::string Read() const {
    std::ifstream in(At(kSerialStateName), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ScratchDir scratch_;
  // Members initialize in declaration order, so scratch_ already holds its path when this copy is
  // made.
  std::string dir_ = scratch_.path;
};

TEST_F(NetmailSerialStatePosix, OnlyARegularFileIsReadAndALinkIsReplacedNotFollowed) {
  const std::string path = At(kSerialStateName);
  // The file the first link points at; the check after the loop shows no read or write went
  // through a link into it.
  std::ofstream(At("victim"), std::ios::binary) << "4000\r\n";
  struct Case {
    const char* name;
    std::function<void()> plant;
    std::string kind;
  } cases[] = {
      {"link to a file", [&] { fs::create_symlink(At("victim"), path); }, "a symbolic link"},
      {"dangling link", [&] { fs::create_symlink(At("nowhere"), path); }, "a symbolic link"},
      {"FIFO", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, "a FIFO"},
      {"directory", [&] { fs::create_directory(path); }, "a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.plant();
    // Each planted kind must be refused with the same code and a message naming that kind.
    Failure f = CaughtFailure([&] { ReadSerialState(path); });
    EXPECT_EQ(f.code, kPathFileAccess);
    EXPECT_EQ(f.what, path + ": not a regular file (" + c.kind + ")");
    if (c.kind == "a symbolic link") {
      // For both link cases, writing replaces the link itself with a regular file holding the
      // version line and serial 9.
      WriteSerialState(path, 9);
      EXPECT_FALSE(fs::is_symlink(path));
      EXPECT_EQ(Read(), "PELIDOR.MID 2\r\n9\r\n");
    }
    // Cleared so the next case can plant its entry at the same name.
    fs::remove_all(path);
  }
  std::ifstream in(At("victim"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
            "4000\r\n");
}

}  // namespace
}  // namespace pel
