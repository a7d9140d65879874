// One version for the release: --version of each program, the check's
// header and the product revision of a 2+ packet header all carry the
// version the build was given; the log's, the screen's and the tear line's
// "1.01" belong to their formats and are not it.
#include <cstdlib>
#include <string>
#include <vector>

#include "board.h"

namespace e2e {
namespace {

#ifndef PELIDOR_VERSION
#error "PELIDOR_VERSION is set by the build"
#endif

// The major and minor numbers of the build's version ("1.4.0": 1 and 4).
void VersionNumbers(int& major, int& minor) {
  const std::string version = PELIDOR_VERSION;
  const size_t dot = version.find('.');
  ASSERT_NE(dot, std::string::npos) << version;
  major = std::atoi(version.substr(0, dot).c_str());
  minor = std::atoi(version.substr(dot + 1).c_str());
}

TEST(Version, EveryProgramAndTheCheckShowTheBuildsVersion) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  PrepareBoard(board, BaseConfig(), MessageFile{});
  struct Case {
    const char* program;
    std::vector<std::string> args;
    std::string firstLine;  // as shown, with the check's column of marks
    int exitCode;
  };
  const Case cases[] = {
      {kPelidorBinary, {"--version"}, "Pelidor " PELIDOR_VERSION, 0},
      {kMsgformBinary, {"--version"}, "msgform (Pelidor " PELIDOR_VERSION ")", 0},
      {kDumpBinary, {"--version"}, "pelidor-dump (Pelidor " PELIDOR_VERSION ")", 0},
      {kPelidorBinary, {"--check"},
       "         Pelidor " PELIDOR_VERSION " check of the board in " + board.Shown() + "; nothing is changed", 0},
  };
  for (const Case& c : cases) {
    RunResult run = RunProgram(board, c.program, c.args, kUnderWine);
    EXPECT_TRUE(RanWith(run, c.exitCode)) << c.program << " " << c.args[0];
    std::vector<std::string> lines = OutputLines(run.output);
    ASSERT_FALSE(lines.empty()) << c.program << " " << c.args[0];
    EXPECT_EQ(lines[0], c.firstLine) << c.program << " " << c.args[0];
  }
}

// A 2+ header's product revision is the version's major and minor number
// (bytes 25 and 43), as pelidor-dump shows it; a type-2 header keeps 0 in
// the serial byte and nothing in the fill.
TEST(Version, TypePlusHeaderCarriesTheVersionAsItsRevision) {
  E2E_REQUIRE_FAKETIME();
  int major = 0, minor = 0;
  VersionNumbers(major, minor);
  ASSERT_FALSE(HasFatalFailure());
  struct Case {
    const char* pktType;  // nullptr: no PKTTYPE line
    int revisionMajor, revisionMinor;
  };
  const Case cases[] = {{"PKTTYPE 2+", major, minor}, {nullptr, 0, 0}};
  for (const Case& c : cases) {
    const std::string name = c.pktType ? c.pktType : "type 2";
    Board board;
    std::vector<std::string> config = With(BaseConfig(), "FLAVOR OUT");
    if (c.pktType) config.push_back(c.pktType);
    MessageFile file;
    file.messages.push_back(Message{});
    PrepareBoard(board, config, file);
    RunResult run = RunPelidor(board);
    EXPECT_TRUE(RanWith(run, 0)) << name;
    const std::string packet = ReadFile(board.Path("outbound/00640001.out"));
    ASSERT_GE(packet.size(), 58u) << name;
    EXPECT_EQ(static_cast<unsigned char>(packet[25]), c.revisionMajor) << name;
    EXPECT_EQ(static_cast<unsigned char>(packet[43]), c.revisionMinor) << name;
    if (c.pktType) {
      RunResult dump = RunProgram(board, kDumpBinary, {"outbound/00640001.out"}, kUnderWine);
      EXPECT_TRUE(RanWith(dump, 0)) << dump.output << dump.errors;
      EXPECT_TRUE(HasLine(dump.output, "  product       210 (0x00D2), revision " +
                                           std::to_string(major) + "." + std::to_string(minor)))
          << dump.output;
    }
  }
}

}  // namespace
}  // namespace e2e
