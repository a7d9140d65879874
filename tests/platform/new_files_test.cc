/*
 * Tests the named way of making output files. BeginNewFile opens a temporary
 * `.pelidor-<pid>-<n>.tmp` in the directory and WriteOutput adds bytes to it. PublishNewFile then
 * gives it its final name, but never over an existing file, while AbandonOutput removes whatever
 * was not published. OpenOverTail extends an existing file over its last bytes, and abandoning it
 * restores the old contents. The fixture turns the unnamed way off for each case and back on
 * afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "../support/in_words.h"
#include "../support/caught.h"
#include "../support/environment.h"
#include "../support/scratch.h"
#include "platform/files.h"
#include "text/failure.h"

namespace fs = std::filesystem;

namespace pel {
namespace {

class PlatformNewFiles : public ::testing::Test {
 protected:
  // These cases follow the named way, which every file system has.
  void SetUp() override {
    ASSERT_FALSE(dir_.empty());
    AllowUnnamedNewFiles(false);
  }
  // Turning the unnamed way back on keeps SetUp's switch from carrying into other tests.
  void TearDown() override { AllowUnnamedNewFiles(true); }
  std::string At(const std::string& name) const { return dir_ + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(At(name), std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(At(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The entry names of the scratch directory, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  ScratchDir scratch_;
  // Members are initialised in declaration order, so scratch_ must come before dir_; swapped, dir_
  // would copy a path not yet made.
  std::string dir_ = scratch_.path;
};

// Group 1 is the process id and group 2 the counter: ".pelidor-4321-7.tmp" gives 4321 and 7.
const std::regex kTempName(R"(\.pelidor-(\d+)-(\d+)\.tmp)");

TEST_F(PlatformNewFiles, ANewFileAppearsWholeUnderItsNameOnly) {
  OutputFile out;
  BeginNewFile(out, dir_);
  WriteOutput(out, "first part, ");
  WriteOutput(out, "second part");
  // While it is being written, the file's only trace is one temporary entry that carries this
  // process's id.
  std::vector<std::string> during = Names();
  ASSERT_EQ(during.size(), 1u);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(during[0], m, kTempName)) << during[0];
  EXPECT_EQ(std::stol(m[1]), ThisProcessId());
  EXPECT_EQ(out.path, At(during[0]));

  EXPECT_TRUE(PublishNewFile(out, "5.msg"));
  EXPECT_FALSE(OutputOpen(out));
  EXPECT_EQ(Names(), std::vector<std::string>{"5.msg"});
  EXPECT_EQ(Read("5.msg"), "first part, second part");
  EXPECT_EQ(AbandonOutput(out), "");  // after publishing there is nothing to undo
  EXPECT_EQ(Names(), std::vector<std::string>{"5.msg"});
}

TEST_F(PlatformNewFiles, ATakenNameIsNeverReplacedAndAnotherCanBeTried) {
  Write("5.msg", "older message");
  OutputFile out;
  BeginNewFile(out, dir_);
  WriteOutput(out, "new message");
  // A taken name makes publishing fail without closing the output, so the same bytes can go under
  // another name.
  EXPECT_FALSE(PublishNewFile(out, "5.msg"));
  EXPECT_TRUE(OutputOpen(out));
  EXPECT_EQ(Read("5.msg"), "older message");
  EXPECT_TRUE(PublishNewFile(out, "6.msg"));
  EXPECT_EQ(Names(), (std::vector<std::string>{"5.msg", "6.msg"}));
  EXPECT_EQ(Read("6.msg"), "new message");
}

TEST_F(PlatformNewFiles, TemporaryNamesAreTakenAfterAnyExistingOne) {
  OutputFile first;
  BeginNewFile(first, dir_);
  std::smatch m;
  std::string firstName = fs::path(first.path).filename().string();
  ASSERT_TRUE(std::regex_match(firstName, m, kTempName));
  long n = std::stol(m[2]);
  std::string pid = m[1];
  // Entries in the way of the next two numbers (left by an earlier process
  // of the same pid) are stepped over, not opened.
  for (long k : {n + 1, n + 2}) Write(".pelidor-" + pid + "-" + std::to_string(k) + ".tmp", "x");
  OutputFile second;
  BeginNewFile(second, dir_);
  EXPECT_EQ(second.path, At(".pelidor-" + pid + "-" + std::to_string(n + 3) + ".tmp"));
  EXPECT_EQ(Read(".pelidor-" + pid + "-" + std::to_string(n + 1) + ".tmp"), "x");
  EXPECT_EQ(AbandonOutput(first), "");
  EXPECT_EQ(AbandonOutput(second), "");
  EXPECT_EQ(Names().size(), 2u);  // only the two that were in the way
}

// A name longer than the file system takes is said to be so; the new file
// stays unpublished and is abandoned without a trace.
TEST_F(PlatformNewFiles, ANameTooLongIsSaidToBeSo) {
  OutputFile out;
  BeginNewFile(out, dir_);
  WriteOutput(out, "text");
  // Three hundred bytes is beyond the name length the file system accepts, so the rename fails
  // with kBadFileName.
  std::string longName(300, 'n');
  Failure tooLong = CaughtFailure([&] { PublishNewFile(out, longName); });
  EXPECT_EQ(tooLong.code, kBadFileName);
  EXPECT_EQ(tooLong.what, "cannot publish " + At(longName) + ": name too long");
  EXPECT_EQ(Names().size(), 1u);  // the temporary file, nothing else
  EXPECT_EQ(AbandonOutput(out), "");
  EXPECT_TRUE(Names().empty());
}

TEST_F(PlatformNewFiles, FailuresRaiseWordsAndAbandonLeavesNothing) {
  Failure noDir = CaughtFailure([&] {
    OutputFile out;
    BeginNewFile(out, At("netmail"));
  });
  EXPECT_EQ(noDir.code, kPathNotFound);
  EXPECT_EQ(noDir.what, "cannot create a file in " + InWords(At("netmail")) + ": directory not found");


  OutputFile unfinished;
  BeginNewFile(unfinished, dir_);
  // Committing a new file raises kBadFileMode instead of publishing it; the temporary file is
  // still there for AbandonOutput to remove.
  EXPECT_EQ(CaughtFailure([&] { CommitOutput(unfinished); }).code, kBadFileMode);
  EXPECT_EQ(AbandonOutput(unfinished), "");
  EXPECT_TRUE(Names().empty());
}

TEST_F(PlatformNewFiles, SyncedExtensionStandsAndItsUndoStillWorks) {
  // The last two zero bytes are the tail OpenOverTail writes over. "HEADER" plus two zeros (8
  // bytes) becomes "HEADERMSG" plus two zeros (11 bytes), and abandoning cuts it back to the 8
  // bytes.
  Write("pkt.out", std::string("HEADER") + std::string(2, '\0'));
  OutputFile out;
  OpenOverTail(out, At("pkt.out"), 2);
  WriteOutput(out, std::string("MSG") + std::string(2, '\0'));
  SyncOutput(out);
  EXPECT_EQ(Read("pkt.out"), std::string("HEADERMSG") + std::string(2, '\0'));
  EXPECT_EQ(AbandonOutput(out), "");
  EXPECT_EQ(Read("pkt.out"), std::string("HEADER") + std::string(2, '\0'));
  // After AbandonOutput the output is closed, so syncing it again raises kBadFileMode.
  EXPECT_EQ(CaughtFailure([&] { SyncOutput(out); }).code, kBadFileMode);
}

}  // namespace
}  // namespace pel
