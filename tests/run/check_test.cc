#include "run/check.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/config.h"
#include "run/arguments.h"
#include "run/settings.h"
#include "text/failure.h"
#include "text/rules.h"

namespace pel {
namespace {

// Every key lands in its own member of the run state, numbers read with
// the number rule; so the key table and the members cannot drift apart.
TEST(StoreSettings, EachKeyLandsInItsMember) {
  const std::string text =
      "SYSOP Joe Sysop\r\nMSGBASE C:\\RBBS\\MSGS\r\nELVISMODE 1\r\nEXPLETIVE Rats!\r\n"
      "KILLSENT 2\r\nNETMAIL netmail\r\nADDRESS 1:234/56\r\nFLAVOR OUT\r\nOUTBOUND out\r\n"
      "AKA1 2:1/1\r\nAKA2 3:2/2\r\nAKA3 4:3/3\r\nAKA4 5:4/4\r\nAKA5 6:5/5\r\nAKA6 7:6/6\r\n"
      "AKA7 8:7/7\r\nAKA8 9:8/8\r\nAKA9 10:9/9\r\nINTL 3\r\n";
  auto rs = std::make_unique<RunState>();
  StoreSettings(*rs, ParseConfigText(text));
  EXPECT_EQ(rs->SysopName, "Joe Sysop");
  EXPECT_EQ(rs->MessageBasePath, "C:\\RBBS\\MSGS");
  EXPECT_EQ(rs->NoticesMode, 1);
  EXPECT_EQ(rs->Expletive, "Rats!");
  EXPECT_EQ(rs->KillSentFlag, 2);
  EXPECT_EQ(rs->NetmailDir, "netmail");
  EXPECT_EQ(rs->MainAddress, "1:234/56");
  EXPECT_EQ(rs->Flavor, "OUT");
  EXPECT_EQ(rs->OutboundDir, "out");
  for (size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(rs->AkaAddresses[i],
              std::to_string(i + 2) + ":" + std::to_string(i + 1) + "/" + std::to_string(i + 1));
  }
  EXPECT_EQ(rs->IntlFlag, 3);

  // A number that does not fit stops the reading, as in a run.
  auto stopped = std::make_unique<RunState>();
  try {
    StoreSettings(*stopped, ParseConfigText("SYSOP Joe\r\nELVISMODE 99999\r\nNETMAIL n\r\n"));
    ADD_FAILURE() << "no failure";
  } catch (const Failure& f) {
    EXPECT_EQ(f.code, kOverflow);
  }
  EXPECT_EQ(stopped->SysopName, "Joe");
  EXPECT_EQ(stopped->NetmailDir, "");
}

TEST(DescribeAddress, SaysHowARunReadsIt) {
  struct Case {
    const char* key;
    const char* text;
    Severity severity;
    const char* words;
  };
  const Case cases[] = {
      {"ADDRESS", "1:234/56", Severity::kInfo, "ADDRESS: \"1:234/56\" reads as 1:234/56"},
      {"AKA1", "2:5020/1.15", Severity::kInfo, "AKA1: \"2:5020/1.15\" reads as 2:5020/1.15"},
      {"ADDRESS", "1/234", Severity::kProblem,
       "ADDRESS: \"1/234\" has no \":\"; a run stops before it looks at any message"},
      {"AKA2", "2.250.1", Severity::kProblem,
       "AKA2: \"2.250.1\" has no \":\"; a message to another zone that reaches it fails in the "
       "AKA matching"},
      {"ADDRESS", "1:40000/1", Severity::kProblem,
       "ADDRESS: \"1:40000/1\" holds a number too large for 16 bits; a run stops before it "
       "looks at any message"},
      {"AKA3", "99999:1/1", Severity::kProblem,
       "AKA3: \"99999:1/1\" holds a number too large for 16 bits; a message sent from it fails"},
      {"ADDRESS", "1: 234/56", Severity::kProblem,
       "ADDRESS: \"1: 234/56\" is not written as zone:net/node.point; a run reads it as 1:0/234"},
      {"ADDRESS", "= 1:234/56", Severity::kProblem,
       "ADDRESS: \"= 1:234/56\" is not written as zone:net/node.point; a run reads it as "
       "0:234/56"},
  };
  for (const Case& c : cases) {
    Finding f = DescribeAddress(c.key, c.text);
    EXPECT_EQ(f.text, c.words);
    EXPECT_EQ(f.severity, c.severity) << c.text;
  }
}

TEST(WellFormedAddress, ZoneNetNodeAndAnOptionalPoint) {
  for (const char* good : {"1:234/56", "2:5020/1.15", "-1:2/3", "1:234/56.0"}) {
    EXPECT_TRUE(WellFormedAddress(good)) << good;
  }
  for (const char* bad : {"", "1:234", "1:234/", "1:234/56.", "1:234/56.7.8", " 1:234/56",
                          "1:234/56 ", "1.5:2/3", "1:/56", ":1/2", "1:234.56/7"}) {
    EXPECT_FALSE(WellFormedAddress(bad)) << bad;
  }
}

std::unique_ptr<RunState> Settings(const std::string& text) {
  auto rs = std::make_unique<RunState>();
  StoreSettings(*rs, ParseConfigText(text));
  rs->OwnZone = NumberValue16(BeforeColon(rs->MainAddress));
  return rs;
}

// The road of one message as a run takes it: the destination line, the
// origin choice and both parses, and the writer.
TEST(RouteMessage, FollowsTheRunsSteps) {
  auto rs = Settings("ADDRESS 1:234/56\r\nAKA1 2:250/1\r\nAKA2 3:633/2\r\nFLAVOR MSG\r\n");
  struct Case {
    const char* firstLine;
    bool exported;
    const char* destination;
    const char* origin;
    const char* originKey;
    const char* whyNot;
  };
  const Case cases[] = {
      {"TO: 1:100/1", true, "1:100/1", "1:234/56", "ADDRESS", ""},
      {"to:   2:5020/1 John", true, "2:5020/1", "2:250/1", "AKA1", ""},
      {"TO:3:712/10", true, "3:712/10", "3:633/2", "AKA2", ""},
      {"TO: 4:1/1", true, "4:1/1", "1:234/56", "ADDRESS", ""},
      {" TO: 1:100/1", false, "", "", "ADDRESS",
       "its first line does not begin with TO:; a run marks it without export"},
      {"TO: 5020/1", false, "5020/1", "", "ADDRESS",
       "its destination \"5020/1\" has no \":\"; a run reports it and marks it without export"},
      {"TO:", false, "", "", "ADDRESS",
       "its destination \"\" has no \":\"; a run reports it and marks it without export"},
      {"TO: 1:40000/1", false, "1:40000/1", "1:234/56", "ADDRESS",
       "its destination \"1:40000/1\" holds a number too large for 16 bits; a run reports it "
       "and marks it without export"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firstLine);
    MessageRoute r = RouteMessage(*rs, c.firstLine);
    EXPECT_EQ(r.exported, c.exported);
    EXPECT_EQ(r.destinationText, c.destination);
    EXPECT_EQ(r.originText, c.origin);
    EXPECT_EQ(r.originKey, c.originKey);
    EXPECT_EQ(r.whyNot, c.whyNot);
    EXPECT_FALSE(r.packet);
  }

  // Letters on: the sender of a message without TO: is written to.
  auto letters = Settings("ADDRESS 1:234/56\r\nELVISMODE 1\r\n");
  EXPECT_EQ(RouteMessage(*letters, "Hello").whyNot,
            "its first line does not begin with TO:; a run marks it without export and writes "
            "to the sender");
  // Another zone with no AKA1: the AKA matching fails.
  auto noAka = Settings("ADDRESS 1:234/56\r\nAKA2 2:250/1\r\n");
  MessageRoute failed = RouteMessage(*noAka, "TO: 2:5020/1");
  EXPECT_FALSE(failed.exported);
  EXPECT_EQ(failed.whyNot,
            "it goes to another zone, and the AKA matching fails on an AKA that is empty or has "
            "no \":\"; a run reports it and marks it without export");
  // An origin that does not parse.
  auto bigAka = Settings("ADDRESS 1:234/56\r\nAKA1 2:99999/1\r\n");
  EXPECT_EQ(RouteMessage(*bigAka, "TO: 2:5020/1").whyNot,
            "its origin \"2:99999/1\" (AKA1) holds a number too large for 16 bits; a run reports "
            "it and marks it without export");
}

// With a packet flavour the route names the packet the writer would use:
// the zone directory for another zone, the point directory for a point of
// the board's own node.
TEST(RouteMessage, NamesThePacketOfTheDestination) {
  auto rs = Settings("ADDRESS 1:234/567\r\nAKA1 2:250/1\r\nFLAVOR Out\r\nOUTBOUND ob\r\n");
  struct Case {
    const char* firstLine;
    const char* directory;
    const char* baseName;
  };
  const Case cases[] = {
      {"TO: 1:100/200", "ob\\", "006400C8"},
      {"TO: 2:5020/1", "ob.002\\", "139C0001"},
      {"TO: 1:234/567.2", "ob\\00EA0237.PNT\\", "00000002"},
      {"TO: 1:100/200.5", "ob\\", "006400C8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firstLine);
    MessageRoute r = RouteMessage(*rs, c.firstLine);
    ASSERT_TRUE(r.exported) << r.whyNot;
    EXPECT_TRUE(r.packet);
    EXPECT_TRUE(EqualsNoCase(r.names.directory, c.directory)) << r.names.directory;
    EXPECT_TRUE(EqualsNoCase(r.names.baseName, c.baseName)) << r.names.baseName;
  }
  // "msg" in lower case is a packet flavour too.
  auto lower = Settings("ADDRESS 1:234/567\r\nFLAVOR msg\r\n");
  EXPECT_TRUE(RouteMessage(*lower, "TO: 1:1/1").packet);
}

TEST(FormatReport, MarksProblemsAndNotesAndEndsWithTheVerdict) {
  CheckReport report;
  Report(report, Severity::kInfo, "SYSOP: \"Joe\" (line 1)");
  Report(report, Severity::kNote, "a note");
  EXPECT_EQ(FormatReport(report),
            "         SYSOP: \"Joe\" (line 1)\n"
            "note     a note\n"
            "Verdict: no problems; a run would export every unsent message (exit 0)\n");
  Report(report, Severity::kProblem, "from EVE\x1B[2J\x9B");
  Report(report, Severity::kProblem, "another");
  EXPECT_EQ(report.problems, 2);
  EXPECT_EQ(FormatReport(report),
            "         SYSOP: \"Joe\" (line 1)\n"
            "note     a note\n"
            "PROBLEM  from EVE\\x1B[2J\\x9B\n"
            "PROBLEM  another\n"
            "Verdict: 2 problems (exit 1)\n");
}

TEST(ParseArguments, NoneRunsOneOptionOrRefused) {
  using Args = std::vector<std::string>;
  struct Case {
    Args args;
    Command command;
  };
  const Case cases[] = {
      {{}, Command::kRun},
      {{"--help"}, Command::kHelp},
      {{"--version"}, Command::kVersion},
      {{"--check"}, Command::kCheck},
      {{"--Check"}, Command::kRefused},
      {{"-h"}, Command::kRefused},
      {{""}, Command::kRefused},
      {{"check"}, Command::kRefused},
      {{"--check", "--help"}, Command::kRefused},
      {{"--check", "--check"}, Command::kRefused},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += "[" + a + "]";
    EXPECT_EQ(ParseArguments(c.args), c.command) << shown;
  }
  EXPECT_EQ(RefusalLine({"-x"}), "pelidor: unknown argument \"-x\"\n");
  EXPECT_EQ(RefusalLine({"--check", "\x1B[2J"}),
            "pelidor: takes at most one argument, not \"--check\" \"\\x1B[2J\"\n");
}

}  // namespace
}  // namespace pel
