// The sample configuration shipped in docs/ is read by the program's own
// configuration reader exactly as its comments say, and a board run on it
// (only the paths pointed at a test board) behaves as the sample promises.
#include <string>
#include <vector>

#include "board.h"
#include "config/config.h"
#include "config/links.h"
#include "config/settings.h"
#include "text/rules.h"

namespace e2e {
namespace {

const std::string kSamplePath = std::string(kTestSourceDir) + "/../docs/PELIDOR.CFG.sample";

std::vector<std::string> SampleLines() {
  std::string text = ReadFile(kSamplePath);
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line.push_back(c);
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

TEST(SampleConfiguration, EveryKeyReadsAsDocumented) {
  const std::string text = ReadFile(kSamplePath);
  ASSERT_FALSE(text.empty()) << "no sample at " << kSamplePath;
  const pel::ConfigFile file = pel::ParseConfigText(text);

  struct Expected {
    const char* key;
    const char* value;
  };
  const Expected keys[] = {
      {"SYSOP", "John Smith"},
      {"MSGBASE", "/srv/bbs/NETMAILM.DEF"},
      {"ELVISMODE", "0"},
      {"EXPLETIVE", "Rats!"},
      {"KILLSENT", "1"},
      {"NETMAIL", "/var/spool/ftn/netmail"},
      {"ADDRESS", "1:234/567"},
      {"FLAVOR", "OUT"},
      {"OUTBOUND", "/var/spool/ftn/outbound"},
      // AKA1 repeats the main address; the others are only shown in comments.
      {"AKA1", "1:234/567"},
      {"AKA2", ""}, {"AKA3", ""}, {"AKA4", ""}, {"AKA5", ""},
      {"AKA6", ""}, {"AKA7", ""}, {"AKA8", ""}, {"AKA9", ""},
      {"INTL", "1"},
      // The links are opt-in: the sample explains them in comments only.
      {"ROUTE1", ""}, {"ROUTE9", ""}, {"PKTPWD1", ""}, {"PKTPWD9", ""},
      {"PKTTYPE", ""}, {"CHRS", ""}, {"TZUTC", ""},
      // So is the import: a board without it exports as before.
      {"INBOUND", ""}, {"MSGIN", ""}, {"BADDIR", ""}, {"USERLIST", ""}, {"UNKNOWNTO", ""},
  };
  for (const Expected& e : keys) {
    const std::string key = e.key;
    EXPECT_EQ(pel::LookupConfigKey(file, key, static_cast<int>(key.size())), e.value) << key;
  }
  // The number keys as the run takes them.
  auto number = [&](const std::string& key) {
    return pel::NumberValue16(pel::LookupConfigKey(file, key, static_cast<int>(key.size())));
  };
  EXPECT_EQ(number("ELVISMODE"), 0);
  EXPECT_EQ(number("KILLSENT"), 1);
  EXPECT_EQ(number("INTL"), 1);

  // The leaf node's example, once its lines are taken out of their
  // comments, is read without a fault: routes, password and all.
  std::string example;
  for (const std::string& line : SampleLines()) {
    for (const char* key : {";ROUTE1 ", ";PKTPWD1 ", ";PKTTYPE ", ";CHRS ", ";TZUTC "}) {
      if (line.rfind(key, 0) == 0) example += line.substr(1) + "\r\n";
    }
  }
  pel::Settings leaf = pel::ReadSettings(pel::ParseConfigText(example));
  pel::LinkSettings links = pel::ReadLinkSettings(leaf);
  ASSERT_EQ(links.routes.size(), 1u) << example;
  EXPECT_EQ(links.routes[0].patternText, "*");
  EXPECT_EQ(pel::AddressText(links.routes[0].via), "1:234/1");
  EXPECT_EQ(pel::PasswordFor(links, {1, 234, 1, 0}), "UpLink1");
  EXPECT_TRUE(links.typePlus);
  EXPECT_EQ(links.chrs, "CP437 2");
  EXPECT_TRUE(links.tzutc);

  // Every key is named in a comment, also those the sample leaves at their
  // default.
  for (const Expected& e : keys) {
    bool named = false;
    for (const std::string& line : SampleLines()) {
      if (!line.empty() && line[0] == ';' && line.find(e.key) != std::string::npos) named = true;
    }
    EXPECT_TRUE(named) << e.key << " is named in no comment";
  }
}

// Only the three paths are put first (the first line of a key wins), so
// every other value comes from the sample itself: SYSOP's name replaces the
// sender SYSOP, AKA1 sends mail to another zone from the main address,
// INTL 1 puts the INTL line on mail within the zone, FLAVOR OUT writes
// packets.
TEST(SampleConfiguration, BoardRunsOnTheSample) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  std::vector<std::string> config = {
      "MSGBASE MSGS",
      "NETMAIL netmail",
      "OUTBOUND outbound",
  };
  for (const std::string& line : SampleLines()) config.push_back(line);

  MessageFile file;
  Message local;
  local.header.from = "SYSOP";
  local.lines = {"TO: 1:100/1", "Within the zone."};
  Message other;
  other.header.msgNumber = "   2";
  other.lines = {"TO: 2:5020/1", "To another zone."};
  file.messages = {local, other};
  PrepareBoard(board, config, file);
  MakeDir(board.Path("outbound.002"));

  RunResult run = RunPelidor(board);
  ASSERT_TRUE(RanWith(run, 0)) << run.output;

  const std::string log = ReadFile(board.Path("PELIDOR.LOG"));
  EXPECT_NE(log.find(PacketExportLine("John Smith", "1:234/567", "BOB JONES", "1:100/1")),
            std::string::npos)
      << Printable(log);
  EXPECT_NE(log.find(PacketExportLine("John Smith", "1:234/567", "BOB JONES", "2:5020/1")),
            std::string::npos)
      << Printable(log);

  struct Expected {
    std::string dir;
    std::string packet;  // in any letter case, with the sample's flavour
    std::string intl;
  };
  const Expected packets[] = {
      {"outbound", "00640001.out", IntlLine("1:100/1", "1:234/567")},
      {"outbound.002", "139c0001.out", IntlLine("2:5020/1", "1:234/567")},
  };
  for (const Expected& e : packets) {
    std::string found;
    for (const std::string& name : ListDir(board.Path(e.dir))) {
      if (pel::LowerAscii(name) == e.packet) found = name;
    }
    ASSERT_FALSE(found.empty()) << "no " << e.packet << " in " << e.dir;
    Packet packet;
    ASSERT_EQ(ParsePacket(ReadFile(board.Path(e.dir + "/" + found)), &packet), "");
    ASSERT_EQ(packet.messages.size(), 1u);
    EXPECT_EQ(packet.messages[0].from, "John Smith");
    EXPECT_EQ(packet.messages[0].body.rfind(e.intl, 0), 0u) << Printable(packet.messages[0].body);
  }
}

}  // namespace
}  // namespace e2e
