/*
 * Checks how system error numbers become a reason's words and a failure's code and message, first
 * through RaiseOsError and RaiseDirectoryMissing directly, then through the file calls that raise
 * them. Each raised failure is caught by CaughtFailure and compared by its code and its text.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "../support/in_words.h"
#include "../support/scratch.h"
#include "../support/caught.h"
#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "text/failure.h"

namespace fs = std::filesystem;

namespace pel {
namespace {

// Different error numbers may share one reason's words: EACCES and EPERM both read as permission
// denied, and EMFILE and ENFILE as too many open files.
TEST(PlatformOsError, ReasonWords) {
  struct Case {
    int err;
    const char* words;
  } cases[] = {
      {ENOENT, "file not found"},      {EACCES, "permission denied"},
      {EPERM, "permission denied"},    {EROFS, "read-only file system"},
      {ENOSPC, "disk full"},
      {EIO, "input/output error"},     {EMFILE, "too many open files"},
      {ENFILE, "too many open files"}, {EEXIST, "already exists"},
      {EISDIR, "is a directory"},      {ENOTDIR, "not a directory"},
      {ENAMETOOLONG, "name too long"}, {EBADF, "bad file descriptor"},
      {EFBIG, "file too large"},
  };
  for (const Case& c : cases) EXPECT_EQ(OsReasonText(c.err), c.words) << c.err;
}

// A failure's text is built as "cannot", the action, the path, a colon and the reason. For
// example, ENOSPC on a write of /b/net/17.msg gives code 61 and ends in disk full.
TEST(PlatformOsError, RaisedFailuresCarryCodeAndWords) {
  struct Case {
    int err;
    const char* action;
    const char* path;
    int code;
    const char* what;
  } cases[] = {
      {ENOSPC, "write", "/b/net/17.msg", 61, "cannot write /b/net/17.msg: disk full"},
      {EFBIG, "write", "/b/x", 61, "cannot write /b/x: file too large"},
      {EACCES, "create", "/b/net", 70, "cannot create /b/net: permission denied"},
      {EPERM, "publish", "/b/x", 70, "cannot publish /b/x: permission denied"},
      {EROFS, "create", "/b/x", 70, "cannot create /b/x: read-only file system"},
      {EIO, "sync", "/b/x", 57, "cannot sync /b/x: input/output error"},
      {ENOENT, "open", "PELIDOR.CFG", 53, "cannot open PELIDOR.CFG: file not found"},
      {EBADF, "lock", "", 75, "cannot lock: bad file descriptor"},
  };
  for (const Case& c : cases) {
    Failure f = CaughtFailure([&] { RaiseOsError(c.err, c.action, c.path); });
    // The path in the words as the system names it; the rest as it is.
    std::string what = c.what;
    // An empty path, as in the lock case, leaves the expected text whole; the text then has no
    // path at all, only "cannot lock: bad file descriptor".
    if (*c.path != '\0') what.replace(what.find(c.path), std::string(c.path).size(), InWords(c.path));
    EXPECT_EQ(f.code, c.code) << c.what;
    EXPECT_EQ(f.what, what);
  }
  // A directory found missing gets its own code and words rather than those of ENOENT.
  Failure missing = CaughtFailure([] { RaiseDirectoryMissing("create", "/b/net/17.msg"); });
  EXPECT_EQ(missing.code, kPathNotFound);
  EXPECT_EQ(missing.what, "cannot create " + InWords("/b/net/17.msg") + ": directory not found");
}

// A scratch directory that is also the current directory for the test.
class PlatformOsErrorSites : public ::testing::Test {
 protected:
  ScratchDir scratch_{true};
  // Initialized after scratch_, because it is declared after it, so the scratch directory already
  // exists when its path is copied.
  const std::string dir_ = scratch_.path;
};

// Relative names resolve in the scratch directory. A backslash in a name is shown as a slash in
// the words, and a missing directory (76) is told apart from a missing file (53).
TEST_F(PlatformOsErrorSites, FailuresNameWhatFailedAndWhere) {
  std::ofstream("short.out") << "x";
  fs::create_directory("adir");
  struct Case {
    const char* name;
    std::function<void()> run;
    int code;
    std::string what;
  } cases[] = {
      {"missing file", [] { ReadWholeFile("NOFILE.CFG"); }, 53,
       "cannot open NOFILE.CFG: file not found"},
      {"missing directory", [] { ReadWholeFile("NODIR\\X.CFG"); }, 76,
       "cannot open " + InWords("NODIR/X.CFG") + ": directory not found"},
      {"record file in a missing directory",
       [] {
         RecordFile f;
         OpenRecordFile(f, "NODIR\\MSGS.DEF");
       },
       76, "cannot open " + InWords("NODIR/MSGS.DEF") + ": directory not found"},
      {"create in a missing directory",
       [] {
         OutputFile out;
         CreateExclusive(out, "nodir/5.msg");
       },
       76, "cannot create " + InWords("nodir/5.msg") + ": directory not found"},
      {"append to a short packet",
       [] {
         OutputFile out;
         // The file holds one byte but two are asked to be kept as the tail, so the open fails
         // before anything is written.
         OpenOverTail(out, "short.out", 2);
       },
       63, "cannot append to short.out: shorter than 2 bytes"},
      {"append to a directory",
       [] {
         OutputFile out;
         OpenOverTail(out, "adir", 2);
       },
       75, "cannot append to adir: it is a directory"},
      {"remove a missing file", [] { RemoveFile("PELIDOR.LTR"); }, 53,
       "cannot remove PELIDOR.LTR: file not found"},
      {"list a missing directory", [] { ListDirectory("nodir"); }, 76,
       "cannot list nodir: directory not found"},
  };
  for (const Case& c : cases) {
    // Each case runs on its own, so one that raises nothing still leaves the remaining cases to be
    // checked.
    Failure f = CaughtFailure(c.run);
    EXPECT_EQ(f.code, c.code) << c.name;
    EXPECT_EQ(f.what, c.what) << c.name;
  }
}

}  // namespace
}  // namespace pel
