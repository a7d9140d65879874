/*
 * Tests that the configuration check agrees with what a real run would do, and that the command
 * line is read as documented. Configuration text takes two paths: ParseConfigText then
 * ReadSettings, which throws Failure, for a run, and DiagnoseConfig then SettingsAsRead for the
 * check. The settings-reader test compares both with the key table kConfigKeys. Findings go into a
 * CheckReport through Report, and FormatReport prints them with a verdict taken from the report's
 * exitCode. ParseArguments, RequeueNumbers, NearestOption and RefusalText are tested on argument
 * lists.
 */
#include "run/check.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/config.h"
#include "platform/system.h"
#include "run/arguments.h"
#include "config/settings.h"
#include "text/failure.h"
#include "text/rules.h"

namespace pel {
namespace {

// The settings as strings, in the order of the key table.
std::vector<std::string> Members(const Settings& s) {
  // Yes/no settings become "1" or "0", and flavor and busy are compared by their text, so every
  // slot can be checked against the string a config line sets.
  std::vector<std::string> v = {s.sysopName,  s.messageBasePath,       s.letters ? "1" : "0",
                                s.expletive,  s.killSent ? "1" : "0",  s.netmailDir,
                                s.mainAddress, s.flavor.text,          s.outboundDir};
  // List members add one slot per element, so the size check below holds only while a default
  // Settings already has one element per such key in the table.
  for (const std::string& aka : s.akas) v.push_back(aka);
  v.push_back(s.intl ? "1" : "0");
  for (const std::string& route : s.routes) v.push_back(route);
  for (const std::string& password : s.packetPasswords) v.push_back(password);
  v.push_back(s.packetType);
  v.push_back(s.charset);
  v.push_back(s.tzutc);
  // Pointers keep these five in table order without copying them into a temporary list.
  for (const std::string* text : {&s.inboundDir, &s.msginDir, &s.badDir, &s.userList, &s.unknownTo}) {
    v.push_back(*text);
  }
  v.push_back(s.busy.text);
  return v;
}

// Each key of the table the diagnosis uses sets exactly its own member of
// the run's settings, so the table and the reader cannot drift apart.
TEST(ReadSettings, TheKeyTableMatchesTheRunsReader) {
  // Stops before got[j] below would index past the end, for example when a member is added to
  // Settings but not to the table or to Members.
  ASSERT_EQ(Members(Settings()).size(), static_cast<size_t>(kConfigKeyCount));
  for (int k = 0; k < kConfigKeyCount; ++k) {
    SCOPED_TRACE(kConfigKeys[k].name);
    // "1" is a valid value both for a numeric key and for a text key, so the same line fits every
    // entry of the table.
    std::vector<std::string> got =
        Members(ReadSettings(ParseConfigText(std::string(kConfigKeys[k].name) + " 1\r\n")));
    for (int j = 0; j < kConfigKeyCount; ++j) {
      const ConfigKey& other = kConfigKeys[j];
      // Example: with KILLSENT 1, the killSent slot is "1", every other numeric key's slot is "0",
      // and a text key shows its unset default, or "" when it has none.
      EXPECT_EQ(got[static_cast<size_t>(j)],
                j == k ? "1" : other.number ? "0" : other.unset != nullptr ? other.unset : "")
          << other.name;
    }
  }
}

// The check goes on past a number a run cannot read: that key keeps its
// default, every other key its value.
TEST(SettingsAsRead, ANumberARunStopsAtKeepsItsDefault) {
  // The second line holds a number a run refuses, and the keys after it must still be read by the
  // check.
  const std::string text = "SYSOP Joe\r\nELVISMODE 99999\r\nKILLSENT 1\r\nNETMAIL n\r\n";
  EXPECT_THROW(ReadSettings(ParseConfigText(text)), Failure);
  // DiagnoseConfig does not throw here, so SettingsAsRead still yields every value that could be
  // read.
  Settings s = SettingsAsRead(DiagnoseConfig(text));
  EXPECT_EQ(s.sysopName, "Joe");
  EXPECT_FALSE(s.letters);
  EXPECT_TRUE(s.killSent);
  EXPECT_EQ(s.netmailDir, "n");
  // A value that begins with blanks is kept as a run reads it.
  EXPECT_EQ(SettingsAsRead(DiagnoseConfig("FLAVOR   OUT\r\n")).flavor.text,
            ReadSettings(ParseConfigText("FLAVOR   OUT\r\n")).flavor.text);
}

TEST(DescribeAddress, SaysHowARunReadsIt) {
  struct Case {
    const char* key;
    const char* text;
    Severity severity;
    const char* words;
  };
  // Each case pairs an address with the exact sentence a maintainer would see; the last two show
  // how a run reads malformed text, for example the leading "= " leaves zone 0.
  const Case cases[] = {
      {"ADDRESS", "1:234/56", Severity::kInfo, "ADDRESS: \"1:234/56\" reads as 1:234/56"},
      {"AKA1", "2:5020/1.15", Severity::kInfo, "AKA1: \"2:5020/1.15\" reads as 2:5020/1.15"},
      {"ADDRESS", "1/234", Severity::kProblem,
       "ADDRESS: \"1/234\" has no \":\"; a run stops before it looks at any message"},
      {"AKA2", "2.250.1", Severity::kProblem,
       "AKA2: \"2.250.1\" has no \":\"; a message to another zone that reaches it is left "
       "unmarked in the AKA matching (exit 3)"},
      // The zone is read at the start; the rest only for a message.
      {"ADDRESS", "40000:234/56", Severity::kProblem,
       "ADDRESS: \"40000:234/56\" holds a number too large for 16 bits; a run stops before it "
       "looks at any message"},
      {"ADDRESS", "1:40000/1", Severity::kProblem,
       "ADDRESS: \"1:40000/1\" holds a number too large for 16 bits; a message sent from it is "
       "left unmarked (exit 3)"},
      {"AKA3", "99999:1/1", Severity::kProblem,
       "AKA3: \"99999:1/1\" holds a number too large for 16 bits; a message sent from it is left "
       "unmarked (exit 3)"},
      {"ADDRESS", "1: 234/56", Severity::kProblem,
       "ADDRESS: \"1: 234/56\" is not written as zone:net/node.point; a run reads it as 1:0/234"},
      {"ADDRESS", "= 1:234/56", Severity::kProblem,
       "ADDRESS: \"= 1:234/56\" is not written as zone:net/node.point; a run reads it as "
       "0:234/56"},
  };
  // Text and severity are checked apart; the severity failure names the input so the failing case
  // can be found.
  for (const Case& c : cases) {
    Finding f = DescribeAddress(c.key, c.text);
    EXPECT_EQ(f.text, c.words);
    EXPECT_EQ(f.severity, c.severity) << c.text;
  }
}

TEST(WellFormedAddress, ZoneNetNodeAndAnOptionalPoint) {
  // A negative zone and an explicit point 0 still count as well formed.
  for (const char* good : {"1:234/56", "2:5020/1.15", "-1:2/3", "1:234/56.0"}) {
    EXPECT_TRUE(WellFormedAddress(good)) << good;
  }
  // Refused: surrounding blanks, a missing or empty part, a fractional zone, a second point, and a
  // point before the node.
  for (const char* bad : {"", "1:234", "1:234/", "1:234/56.", "1:234/56.7.8", " 1:234/56",
                          "1:234/56 ", "1.5:2/3", "1:/56", ":1/2", "1:234.56/7"}) {
    EXPECT_FALSE(WellFormedAddress(bad)) << bad;
  }
}

// The verdict line follows the exit code of the dry run, not the number
// of lines marked: a problem in the configuration's wording does not stop
// a run, a refused message gives 2, mail left for PELIDOR.CFG 3, a stop 1.
TEST(FormatReport, MarksLinesAndEndsWithTheRunsExitCode) {
  // The severity column is nine characters wide: "note" plus five blanks, "PROBLEM" plus two, and
  // nine blanks for info.
  CheckReport report;
  Report(report, Severity::kInfo, "SYSOP: \"Joe\" (line 1)");
  Report(report, Severity::kNote, "a note");
  // The escape and 0x9B bytes must come out as \x1B and \x9B text, so a report cannot drive the
  // terminal.
  Report(report, Severity::kProblem, "from EVE\x1B[2J\x9B");
  const std::string lines =
      "         SYSOP: \"Joe\" (line 1)\n"
      "note     a note\n"
      "PROBLEM  from EVE\\x1B[2J\\x9B\n";
  struct Case {
    int exitCode;
    const char* verdict;
  };
  const Case cases[] = {
      {0, "Verdict: a run would export every message it meets (exit 0)\n"},
      {2, "Verdict: a run would refuse at least one message for a fault of its own and go on "
          "(exit 2)\n"},
      {3, "Verdict: a run would leave mail unmarked for PELIDOR.CFG to be fixed and send "
          "everything else (exit 3)\n"},
      {1, "Verdict: a run would stop (exit 1)\n"},
  };
  // The same lines, PROBLEM included, are reused with every exit code, so the verdict follows only
  // from exitCode: exit 0 still says every message is exported.
  for (const Case& c : cases) {
    report.exitCode = c.exitCode;
    EXPECT_EQ(FormatReport(report), lines + c.verdict);
  }
}

TEST(ParseArguments, NoneRunsOneOptionOrRefused) {
  using Args = std::vector<std::string>;
  struct Case {
    Args args;
    Command command;
  };
  // Options are case-sensitive and at most one is taken. --import may be followed by a single
  // --check in either order, and --requeue needs numbers from 1 to 9999.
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
      {{"--requeue", "12"}, Command::kRequeue},
      {{"--requeue", "1", "9999", "0042"}, Command::kRequeue},
      {{"--requeue"}, Command::kRefused},
      {{"--requeue", "0"}, Command::kRefused},
      {{"--requeue", "10000"}, Command::kRefused},
      {{"--requeue", "-3"}, Command::kRefused},
      {{"--requeue", "12", "x"}, Command::kRefused},
      {{"--requeue", "12", "--check"}, Command::kRefused},
      {{"--check", "--requeue", "12"}, Command::kRefused},
      {{"12", "--requeue"}, Command::kRefused},
      {{"--import"}, Command::kImport},
      {{"--import", "--check"}, Command::kImportCheck},
      {{"--check", "--import"}, Command::kImportCheck},
      {{"--import", "--import"}, Command::kRefused},
      {{"--import", "--check", "--check"}, Command::kRefused},
      {{"--import", "--requeue", "12"}, Command::kRefused},
      {{"--requeue", "12", "--import"}, Command::kRefused},
      {{"--IMPORT"}, Command::kRefused},
      // Windows programs take /? for help; on POSIX it is a path like any.
      {{"/?"}, ThisSystem() == HostSystem::kWindows ? Command::kHelp : Command::kRefused},
      {{"/?", "--check"}, Command::kRefused},
  };
  // Each argument is shown in brackets so that an empty one is visible in a failure message.
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += "[" + a + "]";
    EXPECT_EQ(ParseArguments(c.args), c.command) << shown;
  }
  // Leading zeros are allowed: "0042" gives 42.
  EXPECT_EQ(RequeueNumbers({"--requeue", "1", "9999", "0042"}), (std::vector<int>{1, 9999, 42}));
}

// A mistyped option is answered with the option it most likely meant; a
// word that is near none of them gets no guess.
TEST(ParseArguments, RefusalNamesTheNearestOption) {
  // Wrong case or a missing dash is matched to an option. "--he" gets no guess even though it
  // begins "--help", nor do "--x" or "--".
  const std::pair<const char*, const char*> cases[] = {
      {"--chek", "--check"},   {"check", "--check"},    {"-check", "--check"},
      {"--CHECK", "--check"},  {"--hlep", "--help"},    {"--verison", "--version"},
      {"-version", "--version"}, {"--x", ""},           {"-x", ""},
      {"--requeu", "--requeue"}, {"requeue", "--requeue"},
      {"--inport", "--import"},  {"import", "--import"},
      {"--", ""},              {"--frobnicate", ""},    {"--he", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(NearestOption(c.first), c.second) << c.first;

  // The last line points to the manual as this system has it.
  const std::string more = ThisSystem() == HostSystem::kWindows
                               ? "Try 'pelidor --help' for more, or pelidor.txt.\n"
                               : "Try 'pelidor --help' for more, or man pelidor.\n";
  // A refusal has a reason line, the usage line, a guess line only when NearestOption finds one,
  // and a pointer to the manual for this system.
  EXPECT_EQ(RefusalText({"--chek"}),
            "pelidor: unknown argument \"--chek\"\n"
            "Usage: pelidor [--check | --import [--check] | --requeue N [N...] | --help | --version]\n"
            "Did you mean --check?\n" + more);
  // With two options the reason lists both, the control byte escaped, and no guess is made.
  EXPECT_EQ(RefusalText({"--check", "\x1B[2J"}),
            "pelidor: takes at most one option, not \"--check\" \"\\x1B[2J\"\n"
            "Usage: pelidor [--check | --import [--check] | --requeue N [N...] | --help | --version]\n" +
                more);
  // Here the option is known but a number is not, so the reason repeats the allowed range.
  EXPECT_EQ(RefusalText({"--requeue", "12", "twelve"}),
            "pelidor: --requeue takes one or more message numbers (1 to 9999), not \"twelve\"\n"
            "Usage: pelidor [--check | --import [--check] | --requeue N [N...] | --help | --version]\n" +
                more);
  // An unknown option is named even when a valid number follows it.
  EXPECT_EQ(RefusalText({"--requeu", "12"}),
            "pelidor: unknown argument \"--requeu\"\n"
            "Usage: pelidor [--check | --import [--check] | --requeue N [N...] | --help | --version]\n"
            "Did you mean --requeue?\n" + more);
}

}  // namespace
}  // namespace pel
