// A message that fails only because of PELIDOR.CFG is not the sender's
// fault: it is reported with the key to set, left unmarked, gets no letter,
// and the run goes on with the others and ends with exit 3. `--check` says
// so beforehand; once the key is set, the next run sends it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board.h"

namespace e2e {
namespace {

const char kLeft[] =
    " right in PELIDOR.CFG: the message is left unmarked and goes out with the first run after that";

Message Numbered(int n, const std::string& firstLine) {
  Message m;
  m.header.msgNumber = std::string(4 - std::to_string(n).size(), ' ') + std::to_string(n);
  m.lines = {firstLine, "body of message " + std::to_string(n)};
  return m;
}

std::string Stored(const std::string& origin, const std::string& destination, const std::string& file) {
  return StoredExportLine("John Smith", origin, "BOB JONES", destination, file);
}

std::string Packed(const std::string& destination) {
  return PacketExportLine("John Smith", "1:234/56", "BOB JONES", destination);
}

// A routed message's line names the node whose packet carries it.
std::string Routed(const std::string& destination, const std::string& via) {
  std::string line = Packed(destination);
  return line.insert(line.size() - 2, " via " + via);
}

struct ConfigFault {
  const char* name;
  std::vector<std::string> config;  // letters on, with no MSGFORM: a letter would be logged
  std::vector<std::string> fixed;
  std::string faultyLine;  // message 1's TO: line
  std::string goodLine;    // message 2's, which goes out in the same run
  std::string goodExport;
  std::string code, label, words;
  std::string fixedExport;  // message 1's export line once PELIDOR.CFG is fixed
};

TEST(ConfigFault, MessageWaitsUnmarkedUntilTheKeyIsSet) {
  E2E_REQUIRE_FAKETIME();
  const std::vector<std::string> base = With(BaseConfig(), "ELVISMODE 1");
  const std::vector<std::string> routed =
      With(With(base, "FLAVOR OUT"), "ROUTE1 1:300/* 2:5020/1");
  const std::vector<ConfigFault> cases = {
      {"AKA1 not set, another zone", base, With(base, "AKA1 2:250/1"), "TO: 2:5020/1",
       "TO: 1:100/1", Stored("1:234/56", "1:100/1", "2.MSG"), "5", "AKA matching",
       "the TO: line \"2:5020/1\" goes to another zone, and AKA1 \"\" is not set; set AKA1" +
           std::string(kLeft),
       Stored("2:250/1", "2:5020/1", "3.MSG")},
      {"AKA1 without a zone", With(base, "AKA1 250/1"), With(base, "AKA1 2:250/1"),
       "TO: 2:5020/1", "TO: 1:100/1", Stored("1:234/56", "1:100/1", "2.MSG"), "5",
       "AKA matching",
       "the TO: line \"2:5020/1\" goes to another zone, and AKA1 \"250/1\" has no zone; set AKA1" +
           std::string(kLeft),
       Stored("2:250/1", "2:5020/1", "3.MSG")},
      {"AKA2 without a zone, reached by the search",
       With(With(base, "AKA1 2:250/1"), "AKA2 633/2"),
       With(With(base, "AKA1 2:250/1"), "AKA2 3:633/2"), "TO: 3:712/10", "TO: 2:5020/1",
       Stored("2:250/1", "2:5020/1", "2.MSG"), "5", "AKA matching",
       "the TO: line \"3:712/10\" goes to another zone, and AKA2 \"633/2\" has no zone; set AKA2" +
           std::string(kLeft),
       Stored("3:633/2", "3:712/10", "3.MSG")},
      {"net above 32767 in ADDRESS", With(With(base, "ADDRESS 1:40000/1"), "AKA1 2:250/1"),
       With(base, "AKA1 2:250/1"), "TO: 1:100/1", "TO: 2:5020/1",
       Stored("2:250/1", "2:5020/1", "2.MSG"), "6", "Origin to Hex conversion",
       "ADDRESS: net 40000 of \"1:40000/1\" is above 32767; set ADDRESS" + std::string(kLeft),
       Stored("1:234/56", "1:100/1", "3.MSG")},
      {"node above 32767 in the AKA chosen", With(base, "AKA1 2:250/99999"),
       With(base, "AKA1 2:250/1"), "TO: 2:5020/1", "TO: 1:100/1",
       Stored("1:234/56", "1:100/1", "2.MSG"), "6", "Origin to Hex conversion",
       "AKA1: node 99999 of \"2:250/99999\" is above 32767; set AKA1" + std::string(kLeft),
       Stored("2:250/1", "2:5020/1", "3.MSG")},
      {"route through another zone, AKA1 not set", routed, With(routed, "AKA1 2:250/1"),
       "TO: 1:300/1", "TO: 1:100/1", Packed("1:100/1"), "5", "AKA matching",
       "the route for the TO: line \"1:300/1\" goes through 2:5020/1 in another zone, and AKA1 "
       "\"\" is not set; set AKA1" +
           std::string(kLeft),
       Routed("1:300/1", "2:5020/1")},
      {"route through another zone, its AKA above 32767", With(routed, "AKA1 2:40000/1"),
       With(routed, "AKA1 2:250/1"), "TO: 1:300/1", "TO: 1:100/1", Packed("1:100/1"), "6",
       "AKA matching",
       "the route for the TO: line \"1:300/1\" goes through 2:5020/1 in another zone, and the "
       "board's address there, AKA1, cannot be read: net 40000 of \"2:40000/1\" is above 32767; "
       "set AKA1" +
           std::string(kLeft),
       Routed("1:300/1", "2:5020/1")},
  };
  for (const ConfigFault& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    MessageFile file;
    file.messages = {Numbered(1, c.faultyLine), Numbered(2, c.goodLine)};
    PrepareBoard(board, c.config, file);

    RunResult check = RunPelidorWith(board, {"--check"});
    EXPECT_TRUE(RanWith(check, 3)) << check.output;
    EXPECT_TRUE(HasLine(check.output,
                        "PROBLEM  message 1 (record 2, from JOHN SMITH to BOB JONES): left unmarked "
                        "for PELIDOR.CFG to be fixed (exit 3), no letter: " +
                            c.words))
        << check.output;
    EXPECT_TRUE(HasLine(check.output, "Verdict: a run would leave mail unmarked for PELIDOR.CFG to "
                                      "be fixed and send everything else (exit 3)"));

    RunResult run = RunPelidor(board);
    EXPECT_TRUE(RanWith(run, 3)) << run.output;
    const std::string log = BeginLine() + ProblemLines("Rats!", c.code, "   1", c.label) +
                            WordsLine(c.words) + c.goodExport + EndLine();
    // No letter: with ELVISMODE 1 and no MSGFORM an attempt would be logged.
    EXPECT_TRUE(SameBytes(log, ReadFile(board.Path("PELIDOR.LOG"))));
    EXPECT_FALSE(Exists(board.Path("PELIDOR.LTR")));
    MessageFile onlySecond = file;
    onlySecond.messages[1].header = Marked(onlySecond.messages[1].header);
    EXPECT_TRUE(SameBytes(BuildMessageFile(onlySecond), ReadFile(board.Path("MSGS"))));

    WriteConfig(board, c.fixed);
    RunResult fixed = RunPelidor(board);
    EXPECT_TRUE(RanWith(fixed, 0)) << fixed.output;
    EXPECT_TRUE(SameBytes(log + BeginLine() + c.fixedExport + EndLine(),
                          ReadFile(board.Path("PELIDOR.LOG"))));
    EXPECT_TRUE(SameBytes(AllMarked(file), ReadFile(board.Path("MSGS"))));
  }
}

// Mail left for the configuration outranks a message refused for its own
// fault: both are reported, the refused one is marked, and the exit code
// tells the sysop that PELIDOR.CFG must be fixed.
TEST(ConfigFault, ExitThreeWinsOverARefusedMessage) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  MessageFile file;
  file.messages = {Numbered(1, "HELLO BOB"), Numbered(2, "TO: 2:5020/1"), Numbered(3, "TO: 1:100/1")};
  PrepareBoard(board, BaseConfig(), file);

  RunResult check = RunPelidorWith(board, {"--check"});
  EXPECT_TRUE(RanWith(check, 3)) << check.output;
  RunResult run = RunPelidor(board);
  EXPECT_TRUE(RanWith(run, 3)) << run.output;
  MessageFile after = file;
  after.messages[0].header = Marked(after.messages[0].header);
  after.messages[2].header = Marked(after.messages[2].header);
  EXPECT_TRUE(SameBytes(BuildMessageFile(after), ReadFile(board.Path("MSGS"))));
  EXPECT_EQ(ListDir(board.Path("netmail")), std::vector<std::string>{"2.msg"});
}

}  // namespace
}  // namespace e2e
