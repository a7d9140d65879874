#include "config/config.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "text/rules.h"

namespace pel {
namespace {

// Shows the bytes of a text with control bytes spelled out, so a failing
// case says which configuration it was.
std::string Shown(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 32 || c > 126) {
      char buf[8];
      snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out.size() > 200 ? out.substr(0, 200) + "..." : out;
}

std::string Lookup(const std::string& contents, const std::string& key) {
  return LookupConfigKey(ParseConfigText(contents), key, static_cast<int>(key.size()));
}

struct LookupCase {
  std::string contents;
  std::string key;
  std::string value;
};

// One table for the line rules: separator, case, comments, short lines,
// trailing blanks, the lone key, prefix matching and first match.
TEST(LookupConfigKey, LineRules) {
  const LookupCase cases[] = {
      // The separator is any one character; blanks after it stay.
      {"SYSOP John Smith\r\n", "SYSOP", "John Smith"},
      {"sysop John Smith\r\n", "SYSOP", "John Smith"},
      {"SySoP jOHN\r\n", "SYSOP", "jOHN"},
      {"SYSOP  John Smith\r\n", "SYSOP", " John Smith"},
      {"SYSOP=John\r\n", "SYSOP", "John"},
      {"SYSOP\tJohn\r\n", "SYSOP", "John"},
      {"SYSOPJohn\r\n", "SYSOP", "ohn"},
      // Trailing blanks of a value go, with or without a comment.
      {"SYSOP John   \r\n", "SYSOP", "John"},
      {"NETMAIL C:\\MAIL\\NET ; the netmail area\r\n", "NETMAIL", "C:\\MAIL\\NET"},
      {"SYSOP John;Smith\r\n", "SYSOP", "John"},
      {"EXPLETIVE \r\n", "EXPLETIVE", ""},
      // A key alone gives "1"; with one blank behind it, nothing.
      {"KILLSENT\r\n", "KILLSENT", "1"},
      {"killsent\r\n", "KILLSENT", "1"},
      {"KILLSENT 0\r\n", "KILLSENT", "0"},
      {"INTL\r\n", "INTL", "1"},
      {"INTL \r\n", "INTL", ""},
      {"INTL ; always\r\n", "INTL", "1"},
      {"INTL  ;\r\n", "INTL", "1"},
      {"SYSOP ;nobody\r\n", "SYSOP", "1"},
      // Comment lines and short lines are passed over.
      {";SYSOP John\r\nSYSOP Bob\r\n", "SYSOP", "Bob"},
      {"; SYSOP John\r\n", "SYSOP", ""},
      {";\r\nSYSOP Bob\r\n", "SYSOP", "Bob"},
      {"\r\nSY\r\nSYSOP Bob\r\n", "SYSOP", "Bob"},
      // A key indented by a blank never matches.
      {" SYSOP John\r\n", "SYSOP", ""},
      {" SYSOP John\r\nSYSOP Bob\r\n", "SYSOP", "Bob"},
      // The first matching line wins.
      {"ADDRESS 1:234/56\r\nADDRESS 2:5020/1\r\n", "ADDRESS", "1:234/56"},
      {"SYSOP\r\nSYSOP Bob\r\n", "SYSOP", "1"},
      // Prefix comparison: the character after the key is the separator.
      {"AKA10 5:5/5\r\n", "AKA1", " 5:5/5"},
      {"AKA10 5:5/5\r\nAKA1 2:250/1\r\n", "AKA1", " 5:5/5"},
      {"NETMAILDIR C:\\X\r\n", "NETMAIL", "IR C:\\X"},
      {"AKA 1:1/1\r\n", "AKA1", ""},
      // Values keep their letter case.
      {"FLAVOR msg\r\n", "FLAVOR", "msg"},
      // No such key.
      {"SYSOP John\r\n", "MSGBASE", ""},
  };
  for (const LookupCase& c : cases) {
    EXPECT_EQ(Lookup(c.contents, c.key), c.value) << "key " << c.key << " in \"" << Shown(c.contents) << "\"";
  }
}

// Line ends: CR LF, a lone LF and a lone CR all end a line, and
// a byte 26 ends the file.
TEST(LookupConfigKey, LineEndsAndEndOfTextMark) {
  const LookupCase cases[] = {
      {"SYSOP A\nMSGBASE B\n", "MSGBASE", "B"},
      {"SYSOP A\nMSGBASE B\n", "SYSOP", "A"},
      {"SYSOP A\rMSGBASE B\r", "MSGBASE", "B"},
      {"SYSOP A\rMSGBASE B\r", "SYSOP", "A"},
      {"SYSOP A\r\nFLAVOR OUT\nMSGBASE B\rADDRESS 1:2/3", "FLAVOR", "OUT"},
      {"SYSOP A\r\nFLAVOR OUT\nMSGBASE B\rADDRESS 1:2/3", "MSGBASE", "B"},
      // The last line needs no line end.
      {"SYSOP A\r\nFLAVOR OUT\nMSGBASE B\rADDRESS 1:2/3", "ADDRESS", "1:2/3"},
      {"INTL", "INTL", "1"},
      // A lone CR between a key and the next line: the key stands alone.
      {"KILLSENT\rSYSOP A\r\n", "KILLSENT", "1"},
      // Byte 26 ends the file, also in the middle of a line.
      {"SYSOP A\r\n\x1A" "MSGBASE B\r\n", "MSGBASE", ""},
      {"SYSOP A\r\n\x1A" "MSGBASE B\r\n", "SYSOP", "A"},
      {"SYSOP Ann\x1A" "e\r\n", "SYSOP", "Ann"},
      {"SYSOP A\r\n\x1A", "SYSOP", "A"},
  };
  for (const LookupCase& c : cases) {
    EXPECT_EQ(Lookup(c.contents, c.key), c.value) << "key " << c.key << " in \"" << Shown(c.contents) << "\"";
  }
}

TEST(ParseConfigText, SplitsAtEveryKindOfLineEnd) {
  ConfigFile f = ParseConfigText("A1\r\nB2\nC3\rD4\r\n\r\nE5");
  EXPECT_EQ(f.lines, (std::vector<std::string>{"A1", "B2", "C3", "D4", "", "E5"}));
  EXPECT_TRUE(ParseConfigText("").lines.empty());
  EXPECT_EQ(ParseConfigText("X\x1AY\r\nZ\r\n").lines, (std::vector<std::string>{"X"}));
}

// Odd files: very long lines and binary bytes give values, never a crash;
// bytes above 127 and byte 0 stay as they are; only ASCII letters fold.
TEST(LookupConfigKey, LongLinesAndBinaryBytes) {
  const std::string longValue(100000, 'a');
  EXPECT_EQ(Lookup("SYSOP " + longValue + "\r\n", "SYSOP"), longValue);
  EXPECT_EQ(Lookup(std::string(70000, 'x') + "\r\nSYSOP Bob\r\n", "SYSOP"), "Bob");
  EXPECT_EQ(Lookup(std::string(70000, ';') + "\r\nSYSOP Bob\r\n", "SYSOP"), "Bob");

  const std::string binary("\xFF\x00\x01\xE3z", 5);
  EXPECT_EQ(Lookup("SYSOP " + binary + "\r\n", "SYSOP"), binary);
  EXPECT_EQ(Lookup(std::string("\x00\x00\x00\x00\r\nSYSOP Bob\r\n", 17), "SYSOP"), "Bob");
  // 0xF3 is "s" with the top bit set; it is no letter and does not fold.
  EXPECT_EQ(Lookup("\xF3YSOP John\r\n", "SYSOP"), "");
  EXPECT_EQ(Lookup("SYSOP J\xF6rg\r\n", "SYSOP"), "J\xF6rg");
}

// The nineteen keys of an empty file, and of a file holding other keys only,
// all read as empty.
TEST(LookupConfigKey, EmptyFileGivesEmptyValues) {
  const char* const keys[] = {"SYSOP", "MSGBASE", "ELVISMODE", "EXPLETIVE", "KILLSENT",
                              "NETMAIL", "ADDRESS", "FLAVOR", "OUTBOUND", "AKA1",
                              "AKA2", "AKA3", "AKA4", "AKA5", "AKA6",
                              "AKA7", "AKA8", "AKA9", "INTL"};
  for (const char* key : keys) {
    EXPECT_EQ(Lookup("", key), "") << key;
    EXPECT_EQ(Lookup("; nothing here\r\n\r\nXY\r\n", key), "") << key;
  }
}

// Number keys: the users compare the number with 1, so these spellings
// mean 1 and the words mean 0.
TEST(LookupConfigKey, NumberKeysReadWithTheNumberRule) {
  struct NumberCase {
    const char* contents;
    int value;
  };
  const NumberCase cases[] = {
      {"KILLSENT\r\n", 1},         {"KILLSENT 1\r\n", 1},      {"KILLSENT 01\r\n", 1},
      {"KILLSENT 1.0\r\n", 1},     {"KILLSENT 1 yes\r\n", 1},  {"KILLSENT Y\r\n", 0},
      {"KILLSENT YES\r\n", 0},     {"KILLSENT ON\r\n", 0},     {"KILLSENT 0\r\n", 0},
      {"SYSOP Bob\r\n", 0},        {"KILLSENT 1 ; on\r\n", 1}, {"KILLSENT 2\r\n", 2},
  };
  for (const NumberCase& c : cases) {
    EXPECT_EQ(NumberValue16(Lookup(c.contents, "KILLSENT")), c.value) << Shown(c.contents);
  }
}

}  // namespace
}  // namespace pel

namespace pel {
namespace {

// The lookup takes a key from any line that begins with its name, so a key
// whose name began another's would read that key's lines as its own (a
// key "IN" would take INBOUND's value). No name may begin another, and a
// line written for one key is read by that key only.
TEST(ConfigKeys, NoNameBeginsAnother) {
  EXPECT_EQ(Lookup("INBOUNDS x\r\n", "INBOUND"), " x") << "the lookup matches a prefix";
  for (const ConfigKey& line : kConfigKeys) {
    const ConfigFile file = ParseConfigText(std::string(line.name) + " value\r\n");
    for (const ConfigKey& key : kConfigKeys) {
      if (&key == &line) continue;
      const std::string a = key.name;
      EXPECT_NE(std::string(line.name).rfind(a, 0), 0u) << a << " begins " << line.name;
      EXPECT_EQ(LookupConfigKey(file, key.name, ConfigKeyLength(key)), "")
          << key.name << " reads the line written for " << line.name;
    }
  }
}

}  // namespace
}  // namespace pel
