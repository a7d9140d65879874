/*
 * Checks DiagnoseConfig, the diagnosis of a configuration text, against the lookup a run performs.
 * Three helpers read a ConfigDiagnosis. Problems keeps the kProblem texts in order, Holds looks
 * for one exact finding, and AllFindings prints every finding as a failure message. The table
 * tests feed texts whose lines a run reads differently from how they look, and compare the whole
 * problem list. Another test walks every key of kConfigKeys over odd files and requires the
 * reported value and line to equal what LookupConfigKey and ConfigKeyLine give. Smaller tests pin
 * the key order, the edit distance, the nearest-key suggestion and the quoting of bytes.
 */
#include "config/diagnostics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config.h"

namespace pel {
namespace {

// Keeps only kProblem texts, in the order DiagnoseConfig produced them. A case can then compare
// the whole vector, so a missing, extra or reordered problem fails. Info and note findings are
// dropped.
std::vector<std::string> Problems(const ConfigDiagnosis& d) {
  std::vector<std::string> out;
  for (const Finding& f : d.findings) {
    if (f.severity == Severity::kProblem) out.push_back(f.text);
  }
  return out;
}

// True when some finding has both this severity and exactly this text. It checks one finding
// without pinning the full list.
bool Holds(const ConfigDiagnosis& d, Severity severity, const std::string& text) {
  for (const Finding& f : d.findings) {
    if (f.severity == severity && f.text == text) return true;
  }
  return false;
}

// Renders every finding on its own line: "PROBLEM " for kProblem, "note " for kNote and no prefix
// for kInfo. An assertion failure then prints the whole diagnosis.
std::string AllFindings(const ConfigDiagnosis& d) {
  std::string out;
  for (const Finding& f : d.findings) {
    out += (f.severity == Severity::kProblem ? "PROBLEM "
            : f.severity == Severity::kNote  ? "note "
                                             : "") +
           f.text + "\n";
  }
  return out;
}

// A file the check finds nothing wrong with: every key line says where its
// value comes from, numbers as the run reads them.
TEST(DiagnoseConfig, CleanFileReportsEveryKeyAndNoProblem) {
  const std::string text =
      "; board settings\r\n"
      "SYSOP Joe Sysop\r\n"
      "MSGBASE=MSGS\r\n"
      "KILLSENT\r\n"
      "ELVISMODE 01 ; letters on\r\n"
      "ADDRESS\t1:234/56\r\n"
      "\r\n"
      "FLAVOR MSG\r\n";
  ConfigDiagnosis d = DiagnoseConfig(text);
  EXPECT_TRUE(Problems(d).empty()) << AllFindings(d);
  const std::vector<std::string> expected = {
      "SYSOP: \"Joe Sysop\" (line 2)",
      "MSGBASE: \"MSGS\" (line 3)",
      "ELVISMODE: 1, read from \"01\" (line 5)",
      "EXPLETIVE: not set",
      "KILLSENT: 1 (line 4, the key alone)",
      "NETMAIL: not set",
      "ADDRESS: \"1:234/56\" (line 6)",
      "FLAVOR: \"MSG\" (line 8)",
      "OUTBOUND: not set",
      "AKA1: not set",
      "AKA2: not set",
      "AKA3: not set",
      "AKA4: not set",
      "AKA5: not set",
      "AKA6: not set",
      "AKA7: not set",
      "AKA8: not set",
      "AKA9: not set",
      "INTL: not set (a run takes 0)",
      "ROUTE1: not set", "ROUTE2: not set", "ROUTE3: not set", "ROUTE4: not set",
      "ROUTE5: not set", "ROUTE6: not set", "ROUTE7: not set", "ROUTE8: not set",
      "ROUTE9: not set", "PKTPWD1: not set", "PKTPWD2: not set", "PKTPWD3: not set",
      "PKTPWD4: not set", "PKTPWD5: not set", "PKTPWD6: not set", "PKTPWD7: not set",
      "PKTPWD8: not set", "PKTPWD9: not set", "PKTTYPE: not set", "CHRS: not set",
      "TZUTC: not set", "INBOUND: not set", "MSGIN: not set", "BADDIR: not set",
      "USERLIST: not set",
      "UNKNOWNTO: not set: an import posts mail to ALL, and mail for a name not on USERLIST, to "
      "the name SYSOP",
      "BUSY: not set",
  };
  // ASSERT rather than EXPECT because the loop below indexes findings by position and would read
  // past the end if fewer came back.
  ASSERT_EQ(d.findings.size(), expected.size()) << AllFindings(d);
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(d.findings[i].text, expected[i]);
    EXPECT_EQ(d.findings[i].severity, Severity::kInfo) << expected[i];
  }
  EXPECT_EQ(d.keys[0].value, "Joe Sysop");
  EXPECT_EQ(d.keys[0].line, 2);
  EXPECT_EQ(d.keys[4].value, "1");
  EXPECT_EQ(d.keys[5].line, 0);
}

// name goes to SCOPED_TRACE, so a failure says which case it came from.
struct DiagnosisCase {
  const char* name;
  std::string text;
  std::vector<std::string> problems;  // exactly these, in this order
};

// Lines a run reads differently from what they seem to say. Each case lists
// every problem the check must give for it, and no other.
TEST(DiagnoseConfig, LinesARunReadsDifferently) {
  // Worked examples: in "SYSOPJohn" the "J" is taken as the separator and SYSOP reads "ohn".
  // "AKA10 5:5/5" gives AKA1 the value " 5:5/5", so one line raises two problems in a fixed order.
  // A tab in a value is shown as \x09.
  const std::vector<DiagnosisCase> cases = {
      {"unknown key with a near one",
       "SYSOP Joe\r\nFLAVOUR OUT\r\n",
       {"line 2: no known key; did you mean FLAVOR?"}},
      {"unknown key in lower case, separated by =",
       "adress=1:234/56\r\n",
       {"line 1: no known key; did you mean ADDRESS?"}},
      {"unknown key near nothing",
       "COLOUR blue\r\n",
       {"line 1: no known key; a run never reads this line"}},
      {"a key cut short", "ELVIS 1\r\n", {"line 1: no known key; did you mean ELVISMODE?"}},
      {"a line that starts with =",
       "=1:234/56\r\n",
       {"line 1: no known key; a run never reads this line"}},
      {"prefix of a longer word",
       "NETMAILDIR x\r\n",
       {"line 1: NETMAIL matched only as the start of a longer word; a run reads NETMAIL "
        "as \"IR x\""}},
      {"prefix with no separator at all",
       "SYSOPJohn\r\n",
       {"line 1: SYSOP matched only as the start of a longer word; a run reads SYSOP as "
        "\"ohn\""}},
      {"AKA10 is read as AKA1 with a blank in front",
       "AKA10 5:5/5\r\n",
       {"line 1: AKA1 matched only as the start of a longer word; a run reads AKA1 as "
        "\" 5:5/5\"",
        "line 1: the value of AKA1 begins with a blank, which a run keeps: \" 5:5/5\""}},
      {"two blanks after the key",
       "SYSOP  John\r\n",
       {"line 1: the value of SYSOP begins with a blank, which a run keeps: \" John\""}},
      {"a blank, =, a blank",
       "ADDRESS = 1:234/56\r\n",
       {"line 1: the value of ADDRESS begins with \"=\", which a run keeps: \"= 1:234/56\""}},
      {"two = signs",
       "SYSOP==John\r\n",
       {"line 1: the value of SYSOP begins with \"=\", which a run keeps: \"=John\""}},
      {"a tab after the separator",
       "SYSOP \tJohn\r\n",
       {"line 1: the value of SYSOP begins with a tab, which a run keeps: \"\\x09John\""}},
      {"byte-order mark hiding the first key",
       "\xEF\xBB\xBFSYSOP Joe\r\nMSGBASE M\r\n",
       {"line 1: the file begins with a UTF-8 byte-order mark, which hides the key SYSOP on "
        "this line; a run does not see it"}},
      {"indented key",
       "SYSOP Joe\r\n  ADDRESS 1:234/56\r\n",
       {"line 2: ADDRESS is indented; a run reads a key only from the first column"}},
      {"the same key twice",
       "ADDRESS 1:234/56\r\nSYSOP Joe\r\naddress 2:5020/1\r\n",
       {"line 3: ADDRESS again; a run reads ADDRESS from line 1 only"}},
      {"a word for a number",
       "ELVISMODE YES\r\n",
       {"ELVISMODE: \"YES\" (line 1) is not a number; a run reads it as 0"}},
      {"a number key with one blank behind it gives an empty value",
       "INTL \r\n",
       {"INTL: \"\" (line 1) is not a number; a run reads it as 0"}},
      {"a number too large",
       "KILLSENT 40000\r\n",
       {"KILLSENT: \"40000\" (line 1) is too large for a number; a run stops while reading the "
        "configuration"}},
      {"text after an end-of-text mark",
       "SYSOP Joe\r\n\x1A"
       "ADDRESS 1:234/56\r\n",
       {"line 2: a byte 26 (end-of-text mark) ends the file here; a run reads nothing after it"}},
      {"lone CR and LF count as line ends",
       "SYSOP A\rMSGBASE B\nFLAVOUR OUT\r\n",
       {"line 3: no known key; did you mean FLAVOR?"}},
  };
  // Each case is diagnosed on its own; AllFindings is printed so that info and note findings are
  // visible when the problem list differs.
  for (const DiagnosisCase& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigDiagnosis d = DiagnoseConfig(c.text);
    EXPECT_EQ(Problems(d), c.problems) << AllFindings(d);
  }
}

// A line that carries no key is named by its number, never quoted: a
// mistyped password line, or a password that slipped onto a line of its
// own, must not reach the check's output (which goes to cron mail, to
// logs, to a helper on a mailing list). A line a key matches shows only the
// value a run reads, with the password masked.
TEST(DiagnoseConfig, NeverQuotesALineThatCarriesNoKey) {
  // A key that does match shows the run's value, masked after the address. For PKTPWD11 the run's
  // value starts at ":" and has no address as its first word, so the whole value is masked.
  const std::vector<DiagnosisCase> cases = {
      {"the key without its number", "PKTPWD 1:234/1 Hush3d\r\n",
       {"line 1: no known key; did you mean PKTPWD1?"}},
      {"a number the keys do not have", "PKTPWD0 1:234/1 Hush3d\r\n",
       {"line 1: no known key; did you mean PKTPWD1?"}},
      {"misspelt, in lower case, with =", "pktpw=1:234/1 Hush3d\r\n",
       {"line 1: no known key; did you mean PKTPWD1?"}},
      {"the password alone on a line", "SYSOP Joe\r\nHush3d\r\n",
       {"line 2: no known key; a run never reads this line"}},
      {"the password after =", "=Hush3d\r\n", {"line 1: no known key; a run never reads this line"}},
      {"a longer word read as PKTPWD1", "PKTPWD10 1:234/1 Hush3d\r\n",
       {"line 1: PKTPWD1 matched only as the start of a longer word; a run reads PKTPWD1 as "
        "\"1:234/1 ********\"",
        "line 1: the value of PKTPWD1 begins with a blank, which a run keeps: "
        "\"1:234/1 ********\""}},
      {"no separator after the number", "PKTPWD11:234/1 Hush3d\r\n",
       {"PKTPWD1: \"********\" (line 1): the first word is no address written as "
        "zone:net/node[.point]; a run stops while reading the configuration",
        "line 1: PKTPWD1 matched only as the start of a longer word; a run reads PKTPWD1 as "
        "\"********\""}},
      {"indented", "  PKTPWD1 1:234/1 Hush3d\r\n",
       {"line 1: PKTPWD1 is indented; a run reads a key only from the first column"}},
  };
  for (const DiagnosisCase& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigDiagnosis d = DiagnoseConfig(c.text);
    // The problem list is compared exactly, and the secret text must then be absent from every
    // finding, not only from the problems.
    EXPECT_EQ(Problems(d), c.problems) << AllFindings(d);
    const std::string all = AllFindings(d);
    EXPECT_EQ(all.find("Hush3d"), std::string::npos) << all;
    // The upper-case form is checked too, so a finding that folds the line to capitals cannot leak
    // it either.
    EXPECT_EQ(all.find("HUSH3D"), std::string::npos) << all;
  }
}

// What the check must leave alone: comments (also indented ones), short
// lines, a byte-order mark in front of a comment (a note, no problem), a
// separator other than a blank, and a key alone with a comment.
TEST(DiagnoseConfig, OrdinaryLinesGiveNoProblem) {
  // Each text holds something that looks odd but that a run reads as meant. These are an indented
  // comment, ":" as the separator, INTL with a comment (read as 1), and byte 26 after the last key
  // line.
  const std::string texts[] = {
      "; FLAVOUR OUT\r\n\r\nXY\r\n   ; an indented comment\r\n",
      "ADDRESS:1:234/56\r\n",
      "INTL ; always\r\n",
      "SYSOP Joe\r\n\x1A\r\n",
  };
  for (const std::string& text : texts) {
    ConfigDiagnosis d = DiagnoseConfig(text);
    EXPECT_TRUE(Problems(d).empty()) << text << "\n" << AllFindings(d);
  }
  // A byte-order mark in front of a comment only lengthens a comment line, so it is a note, not a
  // problem.
  ConfigDiagnosis marked = DiagnoseConfig("\xEF\xBB\xBF; settings\r\nSYSOP Joe\r\n");
  EXPECT_TRUE(Problems(marked).empty()) << AllFindings(marked);
  EXPECT_TRUE(Holds(marked, Severity::kNote,
                    "line 1: the file begins with a UTF-8 byte-order mark; a run reads it as "
                    "part of this line"))
      << AllFindings(marked);
  EXPECT_TRUE(Holds(DiagnoseConfig("INTL ; always\r\n"), Severity::kInfo,
                    "INTL: 1 (line 1, the key alone)"));
}

// The values and lines the check reports are the run's: for every key and
// many odd files, the value equals LookupConfigKey's, and the reported line
// alone gives that same value.
TEST(DiagnoseConfig, AgreesWithTheRunsLookup) {
  // The explicit length keeps the NUL byte in the last text. Other texts cover a byte-order mark
  // hiding the first SYSOP so that the second counts, mixed line ends with no final one, and byte
  // 26 cutting a value.
  const std::string texts[] = {
      "",
      "SYSOP John Smith\r\nsysop Bob\r\n",
      "INTL \r\nINTL\r\n",
      "INTL ;x\r\nINTL 0\r\n",
      "AKA10 5:5/5\r\nAKA1 2:250/1\r\n",
      "NETMAILDIR C:\\X\r\nNETMAIL net\r\n",
      " SYSOP John\r\nSYSOP Bob\r\n",
      ";SYSOP John\r\nSY\r\nSYSOP\r\n",
      "\xEF\xBB\xBFSYSOP Joe\r\nSYSOP Bob\r\n",
      "KILLSENT\rELVISMODE 1\nADDRESS 1:234/56",
      "SYSOP Ann\x1A"
      "e\r\nMSGBASE M\r\n",
      std::string("SYSOP \0x\r\nFLAVOR OUT\r\n", 21),
  };
  for (const std::string& text : texts) {
    ConfigFile cfg = ParseConfigText(text);
    ConfigDiagnosis d = DiagnoseConfig(text);
    for (int k = 0; k < kConfigKeyCount; ++k) {
      const ConfigKey& key = kConfigKeys[k];
      const int length = ConfigKeyLength(key);
      const KeySetting& s = d.keys[static_cast<size_t>(k)];
      // Quoted shows control bytes, so the trace stays readable for the binary texts.
      SCOPED_TRACE(std::string(key.name) + " in " + Quoted(text));
      EXPECT_EQ(s.value, LookupConfigKey(cfg, key.name, length));
      // ConfigKeyLine counts from 0 and gives -1 when the key is absent. Adding 1 maps "absent" to
      // the diagnosis's 0 and the rest to line numbers from 1.
      EXPECT_EQ(s.line, ConfigKeyLine(cfg, key.name, length) + 1);
      if (s.line > 0) {
        ConfigFile alone;
        // The reported line alone must give the same value. That shows the value comes from that
        // line and not from a later one.
        alone.lines.push_back(cfg.lines[static_cast<size_t>(s.line - 1)]);
        EXPECT_EQ(LookupConfigKey(alone, key.name, length), s.value);
        // No line before it carries the key: a key line put behind them
        // is the one the lookup reads.
        ConfigFile before;
        before.lines.assign(cfg.lines.begin(), cfg.lines.begin() + (s.line - 1));
        // The earlier lines are kept and a key line with a distinct value is appended. Getting
        // exactly that value back shows the lookup passed over every earlier line.
        before.lines.push_back(std::string(key.name) + " \x7F behind");
        EXPECT_EQ(LookupConfigKey(before, key.name, length), "\x7F behind");
      }
    }
  }
}

// A line that carries the key with an empty value is found as well as one
// with a value; a file without the key gives -1.
TEST(ConfigKeyLine, FindsTheLineTheValueComesFrom) {
  // INTL with one blank behind it has an empty value, yet it is still the matching line (index 1)
  // and hides the bare INTL below it.
  EXPECT_EQ(ConfigKeyLine(ParseConfigText("SYSOP A\r\nINTL \r\nINTL\r\n"), "INTL", 4), 1);
  EXPECT_EQ(ConfigKeyLine(ParseConfigText("SYSOP A\r\nKILLSENT\r\n"), "KILLSENT", 8), 1);
  // "; INTL" is a comment and " INTL" is indented, so neither counts and the result is -1.
  EXPECT_EQ(ConfigKeyLine(ParseConfigText("; INTL\r\n INTL\r\n"), "INTL", 4), -1);
  EXPECT_EQ(ConfigKeyLine(ParseConfigText(""), "SYSOP", 5), -1);
}

// This order is the order of DiagnoseConfig's keys and findings. Exactly three keys are numbers,
// at indexes 2, 4 and 18: ELVISMODE, KILLSENT and INTL.
TEST(ConfigKeys, AreInLookupOrder) {
  std::string names;
  int numbers = 0;
  for (const ConfigKey& key : kConfigKeys) {
    names += std::string(key.name) + " ";
    if (key.number) ++numbers;
  }
  EXPECT_EQ(names,
            "SYSOP MSGBASE ELVISMODE EXPLETIVE KILLSENT NETMAIL ADDRESS FLAVOR OUTBOUND AKA1 AKA2 "
            "AKA3 AKA4 AKA5 AKA6 AKA7 AKA8 AKA9 INTL ROUTE1 ROUTE2 ROUTE3 ROUTE4 ROUTE5 ROUTE6 "
            "ROUTE7 ROUTE8 ROUTE9 PKTPWD1 PKTPWD2 PKTPWD3 PKTPWD4 PKTPWD5 PKTPWD6 PKTPWD7 PKTPWD8 "
            "PKTPWD9 PKTTYPE CHRS TZUTC INBOUND MSGIN BADDIR USERLIST UNKNOWNTO BUSY ");
  EXPECT_EQ(numbers, 3);
  EXPECT_TRUE(kConfigKeys[2].number && kConfigKeys[4].number && kConfigKeys[18].number);
}

// Both argument orders are checked, so the distance must be symmetric. FALVOR to FLAVOR counts a
// swap of neighbours as one edit, and "" to AKA1 is four insertions.
TEST(EditDistance, CountsInsertionsDeletionsReplacementsAndSwaps) {
  struct Case {
    const char* a;
    const char* b;
    int distance;
  };
  const Case cases[] = {
      {"FLAVOR", "FLAVOR", 0},  {"FLAVOUR", "FLAVOR", 1}, {"FLAVR", "FLAVOR", 1},
      {"FLAVOT", "FLAVOR", 1},  {"FALVOR", "FLAVOR", 1},  {"", "AKA1", 4},
      {"ADRESS", "ADDRESS", 1}, {"SYSPO", "SYSOP", 1},    {"KILL", "KILLSENT", 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EditDistance(c.a, c.b), c.distance) << c.a << " / " << c.b;
    EXPECT_EQ(EditDistance(c.b, c.a), c.distance) << c.b << " / " << c.a;
  }
}

// An empty result means no key is close enough. Letter case is folded, as "flavour" shows. A word
// that a key begins with can be matched, as ELVIS gives ELVISMODE.
TEST(NearestKey, SuggestsOnlyAKeyThatIsClose) {
  struct Case {
    const char* word;
    const char* key;
  };
  const Case cases[] = {
      {"flavour", "FLAVOR"},
      {"ADRESS", "ADDRESS"},
      {"KILL_SENT", "KILLSENT"},
      {"AKA", "AKA1"},
      {"AKA0", "AKA1"},
      {"ELVIS", "ELVISMODE"},
      {"OUTBOUNDS", "OUTBOUND"},
      {"INTERNATIONAL", ""},
      {"X", ""},
      {"COLOUR", ""},
      // Two edits from MSGIN: a key that close is named before one the
      // word only begins (ELVIS above).
      {"MSG", "MSGIN"},
      {"MSGBAS", "MSGBASE"},
  };
  for (const Case& c : cases) EXPECT_EQ(NearestKey(c.word), c.key) << c.word;
}

// A tab, the byte 0xEF and a NUL (kept by the explicit length) become \x with two upper-case hex
// digits. Printable text is only wrapped in quotes.
TEST(Quoted, ShowsControlAndHighBytes) {
  EXPECT_EQ(Quoted("Joe"), "\"Joe\"");
  EXPECT_EQ(Quoted(std::string("a\tb\xEF\0", 5)), "\"a\\x09b\\xEF\\x00\"");
}

}  // namespace
}  // namespace pel
