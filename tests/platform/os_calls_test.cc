// The system's file calls under the platform's common code: a failure comes
// back as an error and leaves every number it would have given as it was,
// and a name is never made over an entry that is there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform_fixture.h"
#include "platform/files.h"
#include "platform/os_calls.h"
#include "platform/paths.h"
#include "platform/system.h"

namespace fs = std::filesystem;

namespace pel {
namespace {

using os::OsError;

class OsCalls : public PlatformTest {
 protected:
  FileHandle OpenAs(const std::string& name, os::Access access) {
    FileHandle file;
    os::OpenHow how;
    how.access = access;
    OsError err = os::OpenFile(At(name), how, file);
    EXPECT_FALSE(err) << name << ": " << err.code;
    return file;
  }
  std::string At(const std::string& name) const { return PathIn(dir_, name); }
};

TEST_F(OsCalls, AFailedCallGivesItsErrorAndNoNumber) {
  Write(At("packet"), "0123456789");
  FileHandle reading = OpenAs("packet", os::Access::kRead);
  // Writes, cuts and moves through a handle opened for reading fail; the
  // file keeps every byte.
  EXPECT_TRUE(os::WriteAt(reading, 8, "xx"));
  EXPECT_TRUE(os::WriteHere(reading, "xx"));
  EXPECT_TRUE(os::Truncate(reading, 2));
  EXPECT_EQ(Read(At("packet")), "0123456789");

  // A size or a count asked of a handle that holds no file stays as it was.
  FileHandle none;
  uint64_t size = 1234;
  OsError err = os::SizeOf(none, size);
  EXPECT_NE(err.code, 0);
  EXPECT_EQ(size, 1234u);
  char buf[4];
  size_t got = 99;
  EXPECT_TRUE(os::ReadAt(none, 0, buf, sizeof buf, got));
  EXPECT_EQ(got, 0u);

  // What the open file says of itself, read after the failures.
  EXPECT_FALSE(os::SizeOf(reading, size));
  EXPECT_EQ(size, 10u);
  EXPECT_FALSE(os::ReadAt(reading, 8, buf, sizeof buf, got));
  EXPECT_EQ(std::string(buf, got), "89");  // fewer only at the end, and no error
  EXPECT_FALSE(os::ReadAt(reading, 50, buf, sizeof buf, got));
  EXPECT_EQ(got, 0u);
  EXPECT_FALSE(os::Close(reading));
  EXPECT_FALSE(HandleOpen(reading));

  // Written and pushed toward the disk through a handle that may write.
  FileHandle writing = OpenAs("packet", os::Access::kWrite);
  EXPECT_FALSE(os::WriteAt(writing, 10, "ab"));
  EXPECT_FALSE(os::StartWriteBack(writing, 10, 2));
  EXPECT_FALSE(os::SyncData(writing));
  EXPECT_FALSE(os::Close(writing));
  EXPECT_EQ(Read(At("packet")), "0123456789ab");
}

TEST_F(OsCalls, NamesAreNeverMadeOverAnEntry) {
  Write(At("temp"), "new");
  Write(At("taken"), "old");
  bool remains = false;
  OsError err = os::NameWithoutReplacing(At("temp"), At("taken"), remains);
  EXPECT_EQ(err.code, EEXIST);
  EXPECT_EQ(Read(At("taken")), "old");
  EXPECT_EQ(Read(At("temp")), "new");

  ASSERT_FALSE(os::NameWithoutReplacing(At("temp"), At("final"), remains));
  EXPECT_EQ(Read(At("final")), "new");
  // Linked, the old name is still there for the caller to remove; renamed,
  // it has gone.
  EXPECT_EQ(fs::exists(At("temp")), remains);

  // A new file is never made over an entry either, nor a file of a fixed
  // name through a link.
  FileHandle file;
  os::OpenHow fresh;
  fresh.access = os::Access::kWrite;
  fresh.create = os::Create::kNew;
  EXPECT_EQ(os::OpenFile(At("taken"), fresh, file).code, EEXIST);
  EXPECT_FALSE(HandleOpen(file));
  EXPECT_EQ(Read(At("taken")), "old");

  ASSERT_FALSE(os::RenameReplacing(At("final"), At("taken")));
  EXPECT_EQ(Read(At("taken")), "new");
  EXPECT_FALSE(fs::exists(At("final")));
}

TEST_F(OsCalls, MissingNamesAndDirectoriesAreNotFound) {
  EXPECT_EQ(os::Unlink(At("nothing")).code, ENOENT);
  std::vector<std::string> names;
  EXPECT_EQ(os::ListNames(At("no-such-directory"), names).code, ENOENT);
  EXPECT_TRUE(names.empty());
  FileHandle file;
  EXPECT_EQ(os::OpenFile(At("nothing"), os::OpenHow{}, file).code, ENOENT);

  Write(At("a"), "1");
  fs::create_directory(At("sub"));
  ASSERT_FALSE(os::ListNames(dir_, names));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "sub"}));  // "." and ".." left out
}

TEST(DirectoryOf, IsThePartBeforeTheLastName) {
  struct Case {
    const char* path;
    const char* dir;
  };
  std::vector<Case> cases = {
      {"", ""},          {"name", ""},   {"/name", "/"},
      {"/a/b", "/a"},    {"a/b/c", "a/b"}, {"a/", "a"},
  };
  if (ThisSystem() == HostSystem::kWindows) {
    std::vector<Case> windows = {
        {"C:name", "C:"},       {"C:/name", "C:/"},          {"C:\\name", "C:\\"},
        {"a\\b", "a"},          {"C:/a\\b/c", "C:/a\\b"},     {"//server/share/x", "//server/share"},
    };
    cases.insert(cases.end(), windows.begin(), windows.end());
  } else {
    // A "\" in a native POSIX path is part of a name, and "C:" a name.
    std::vector<Case> posix = {{"a\\b", ""}, {"C:name", ""}, {"C:/name", "C:"}};
    cases.insert(cases.end(), posix.begin(), posix.end());
  }
  for (const Case& c : cases) EXPECT_EQ(DirectoryOf(c.path), c.dir) << c.path;
}

}  // namespace
}  // namespace pel
