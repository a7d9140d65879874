// The dupe base as input on a system that keeps owners and modes: a base
// another user owns, or others may write, is refused and left as it is; a
// link is never followed; the base is written for its owner alone.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "../support/caught.h"
#include "../support/scratch.h"
#include "inbound/dupe_base.h"

namespace pel {
namespace {

const std::string kBase = "PELIDOR.DUP 1\n20240105\t-\t0123456789ABCDEF\n";

TEST(DupeBaseFilePosix, AForeignOrOpenBaseIsRefusedAndLeftAsItIs) {
  ScratchDir dir;
  const std::string path = dir.path + "/PELIDOR.DUP";
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* words;  // the start of the refusal after "cannot use <path>: "
  } cases[] = {
      {"another user's", [&] { ASSERT_EQ(chown(path.c_str(), 4242, 4242), 0); }, "it belongs to uid 4242"},
      {"writable by the group", [&] { ASSERT_EQ(chmod(path.c_str(), 0620), 0); },
       "others than its owner may write it (mode 0620)"},
      {"writable by anyone", [&] { ASSERT_EQ(chmod(path.c_str(), 0666), 0); },
       "others than its owner may write it (mode 0666)"},
  };
  for (const Case& c : cases) {
    if (geteuid() != 0 && std::string(c.name) == "another user's") continue;  // only root gives files away
    unlink(path.c_str());
    ASSERT_TRUE(WriteTestFile(path, kBase));
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    c.make();
    const Failure f = CaughtFailure([&] { ReadDupeBaseFile(path); });
    EXPECT_EQ(f.code, kPathFileAccess) << c.name;
    EXPECT_EQ(f.what.rfind("cannot use " + path + ": " + c.words, 0), 0u) << c.name << ": " << f.what;
    EXPECT_EQ(ReadTestFile(path), kBase) << c.name;
  }

  // Its own, 0600 or 0644: read.
  for (mode_t mode : {0600, 0644}) {
    unlink(path.c_str());
    ASSERT_TRUE(WriteTestFile(path, kBase));
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    EXPECT_EQ(ReadDupeBaseFile(path).size(), 1u) << std::oct << mode;
  }

  // A link at its name is no base of Pelidor's, whatever it points at.
  unlink(path.c_str());
  ASSERT_TRUE(WriteTestFile(dir.path + "/elsewhere", kBase));
  ASSERT_EQ(symlink("elsewhere", path.c_str()), 0);
  EXPECT_NE(CaughtFailure([&] { ReadDupeBaseFile(path); }).code, 0);
}

TEST(DupeBaseFilePosix, TheBaseIsWrittenForItsOwnerAlone) {
  ScratchDir dir;
  const std::string path = dir.path + "/PELIDOR.DUP";
  ASSERT_TRUE(WriteTestFile(path, kBase));
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  const mode_t old = umask(0);
  WriteDupeBaseFile(ReadDupeBaseFile(path), CalendarDay{2024, 1, 6}, path);
  umask(old);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, geteuid());
  EXPECT_EQ(ReadTestFile(path), kBase);
}

}  // namespace
}  // namespace pel
