#include "run/check.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/config.h"
#include "run/arguments.h"
#include "config/settings.h"
#include "text/failure.h"
#include "text/rules.h"

namespace pel {
namespace {

// The settings as strings, in the order of the key table.
std::vector<std::string> Members(const Settings& s) {
  std::vector<std::string> v = {s.sysopName,  s.messageBasePath,       s.letters ? "1" : "0",
                                s.expletive,  s.killSent ? "1" : "0",  s.netmailDir,
                                s.mainAddress, s.flavor,               s.outboundDir};
  for (const std::string& aka : s.akas) v.push_back(aka);
  v.push_back(s.intl ? "1" : "0");
  return v;
}

// Each key of the table the diagnosis uses sets exactly its own member of
// the run's settings, so the table and the reader cannot drift apart.
TEST(ReadSettings, TheKeyTableMatchesTheRunsReader) {
  ASSERT_EQ(Members(Settings()).size(), static_cast<size_t>(kConfigKeyCount));
  for (int k = 0; k < kConfigKeyCount; ++k) {
    SCOPED_TRACE(kConfigKeys[k].name);
    std::vector<std::string> got =
        Members(ReadSettings(ParseConfigText(std::string(kConfigKeys[k].name) + " 1\r\n")));
    for (int j = 0; j < kConfigKeyCount; ++j) {
      EXPECT_EQ(got[static_cast<size_t>(j)], j == k ? "1" : (kConfigKeys[j].number ? "0" : ""))
          << kConfigKeys[j].name;
    }
  }
}

// The check goes on past a number a run cannot read: that key keeps its
// default, every other key its value.
TEST(SettingsAsRead, ANumberARunStopsAtKeepsItsDefault) {
  const std::string text = "SYSOP Joe\r\nELVISMODE 99999\r\nKILLSENT 1\r\nNETMAIL n\r\n";
  EXPECT_THROW(ReadSettings(ParseConfigText(text)), Failure);
  Settings s = SettingsAsRead(DiagnoseConfig(text));
  EXPECT_EQ(s.sysopName, "Joe");
  EXPECT_FALSE(s.letters);
  EXPECT_TRUE(s.killSent);
  EXPECT_EQ(s.netmailDir, "n");
  // A value that begins with blanks is kept as a run reads it.
  EXPECT_EQ(SettingsAsRead(DiagnoseConfig("FLAVOR   OUT\r\n")).flavor,
            ReadSettings(ParseConfigText("FLAVOR   OUT\r\n")).flavor);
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

std::unique_ptr<RunState> RunWith(const std::string& text) {
  auto rs = std::make_unique<RunState>();
  rs->settings = ReadSettings(ParseConfigText(text));
  rs->ownZone = NumberValue16(BeforeColon(rs->settings.mainAddress));
  return rs;
}

// The road of one message as a run takes it: the destination line, the
// origin choice and both parses, and the writer.
TEST(RouteMessage, FollowsTheRunsSteps) {
  auto rs = RunWith("ADDRESS 1:234/56\r\nAKA1 2:250/1\r\nAKA2 3:633/2\r\nFLAVOR MSG\r\n");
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
  auto letters = RunWith("ADDRESS 1:234/56\r\nELVISMODE 1\r\n");
  EXPECT_EQ(RouteMessage(*letters, "Hello").whyNot,
            "its first line does not begin with TO:; a run marks it without export and writes "
            "to the sender");
  // Another zone with no AKA1: the AKA matching fails.
  auto noAka = RunWith("ADDRESS 1:234/56\r\nAKA2 2:250/1\r\n");
  MessageRoute failed = RouteMessage(*noAka, "TO: 2:5020/1");
  EXPECT_FALSE(failed.exported);
  EXPECT_EQ(failed.whyNot,
            "it goes to another zone, and the AKA matching fails on an AKA that is empty or has "
            "no \":\"; a run reports it and marks it without export");
  // An origin that does not parse.
  auto bigAka = RunWith("ADDRESS 1:234/56\r\nAKA1 2:99999/1\r\n");
  EXPECT_EQ(RouteMessage(*bigAka, "TO: 2:5020/1").whyNot,
            "its origin \"2:99999/1\" (AKA1) holds a number too large for 16 bits; a run reports "
            "it and marks it without export");
}

// With a packet flavour the route names the packet the writer would use:
// the zone directory for another zone, the point directory for a point of
// the board's own node.
TEST(RouteMessage, NamesThePacketOfTheDestination) {
  auto rs = RunWith("ADDRESS 1:234/567\r\nAKA1 2:250/1\r\nFLAVOR Out\r\nOUTBOUND ob\r\n");
  struct Case {
    const char* firstLine;
    bool otherZone;
    bool pointDirectory;
    const char* packet;
  };
  const Case cases[] = {
      {"TO: 1:100/200", false, false, "006400c8.out"},
      {"TO: 2:5020/1", true, false, "139c0001.out"},
      {"TO: 1:234/567.2", false, true, "00000002.out"},
      {"TO: 1:100/200.5", false, false, "006400c8.out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firstLine);
    MessageRoute r = RouteMessage(*rs, c.firstLine);
    ASSERT_TRUE(r.exported) << r.whyNot;
    EXPECT_TRUE(r.packet);
    EXPECT_EQ(r.names.otherZone, c.otherZone);
    EXPECT_EQ(r.names.pointDirectory, c.pointDirectory);
    EXPECT_EQ(r.names.packet, c.packet);
  }
  EXPECT_EQ(RouteMessage(*rs, "TO: 2:5020/1").names.zoneText, "002");
  EXPECT_EQ(RouteMessage(*rs, "TO: 1:234/567.2").names.nodeText, "00ea0237");
  // "msg" in lower case is a packet flavour too.
  auto lower = RunWith("ADDRESS 1:234/567\r\nFLAVOR msg\r\n");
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
      {{"-h"}, Command::kHelp},
      {{"-help"}, Command::kRefused},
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
}

// A mistyped option is answered with the option it most likely meant; a
// word that is near none of them gets no guess.
TEST(ParseArguments, RefusalNamesTheNearestOption) {
  const std::pair<const char*, const char*> cases[] = {
      {"--chek", "--check"},   {"check", "--check"},    {"-check", "--check"},
      {"--CHECK", "--check"},  {"--hlep", "--help"},    {"--verison", "--version"},
      {"-version", "--version"}, {"--x", ""},           {"-x", ""},
      {"--", ""},              {"--frobnicate", ""},    {"--he", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(NearestOption(c.first), c.second) << c.first;

  EXPECT_EQ(RefusalText({"--chek"}),
            "pelidor: unknown argument \"--chek\"\n"
            "Usage: pelidor [--check | --help | --version]\n"
            "Did you mean --check?\n"
            "Try 'pelidor --help' for more, or man pelidor.\n");
  EXPECT_EQ(RefusalText({"--check", "\x1B[2J"}),
            "pelidor: takes at most one argument, not \"--check\" \"\\x1B[2J\"\n"
            "Usage: pelidor [--check | --help | --version]\n"
            "Try 'pelidor --help' for more, or man pelidor.\n");
}

}  // namespace
}  // namespace pel
