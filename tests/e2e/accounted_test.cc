// Every message accounted for: what --check foretells for each message is
// what the run then does with it, on boards with one fault each; and the
// cases where a message once waited forever, blocked every other
// destination, jammed numbering or went without a trace.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "board.h"

namespace e2e {
namespace {

// Runs Pelidor end to end on scratch boards and checks that what its --check mode foretells for
// each message is what a real run then does. The main test builds a list of Faulty cases, each
// holding a config, a setup that shapes the board and the message file, one exit code expected of
// both check and run, and words the report must contain. For each case it writes MSGS, hands the
// tree to uid 65534 if asked, makes any earlier runs, then runs --check and finally the real run.
// Helpers pull the forecast log lines and the per-message verdicts out of the check's output,
// reduce the run's log to the same form, and test each verdict against the marks left in MSGS and
// the files that hold the message's body. The remaining tests cover a message file filled to its
// last record, FLAVOR values, stored-message numbering and the failure letter file.
constexpr uid_t kNobody = 65534;
// Command prefix that runs the program as uid and gid 65534 with no supplementary groups.
// Permission checks then apply to the run, and a root-owned entry refuses its writes.
const std::vector<std::string> kAsNobody = {"setpriv", "--reuid=65534", "--regid=65534",
                                            "--clear-groups"};

// Every file below `dir` whose bytes hold `text`.
std::vector<std::string> FilesHolding(const Board& board, const std::string& text) {
  // Paths are relative to board.dir as ListTree gives them, so callers compare them directly with
  // names such as "netmail/2.msg".
  std::vector<std::string> found;
  for (const std::string& entry : ListTree(board.dir)) {
    // Entries ending in '/' are skipped and not read. MSGS and the log are left out, so only
    // copies that a run wrote elsewhere count.
    if (entry.back() == '/' || entry == "MSGS" || entry == "PELIDOR.LOG") continue;
    if (ReadFile(board.Path(entry)).find(text) != std::string::npos) found.push_back(entry);
  }
  return found;
}

// The log lines a run added, without the begin and end lines and without
// the date and time of the lines that carry them.
std::vector<std::string> LoggedLines(const std::string& log) {
  std::vector<std::string> lines;
  for (std::string line : OutputLines(log)) {
    // The begin and end lines are not part of the check's forecast, so they are dropped before the
    // comparison.
    if (line.find("Pelidor (1.01) Begin") != std::string::npos ||
        line.find("Pelidor (1.01) End") != std::string::npos) {
      continue;
    }
    // A line with "PELI " at column 20 is taken to carry a 20-character stamp. Everything up to
    // the first non-blank after column 25 is cut. For example, 20 stamp characters followed by
    // "PELI   message 1 ..." become "message 1 ...". A line with only blanks after the tag becomes
    // an empty string and is still kept.
    if (line.size() > 25 && line.compare(20, 5, "PELI ") == 0) {
      size_t start = line.find_first_not_of(' ', 25);
      line = start == std::string::npos ? std::string() : line.substr(start);
    }
    lines.push_back(line);
  }
  return lines;
}

// The check's own forecast of the log, in the same form.
std::vector<std::string> ForetoldLines(const std::string& check) {
  std::vector<std::string> lines;
  const std::string mark = "a run would log: ";
  for (const std::string& line : OutputLines(check)) {
    // The marker may sit anywhere on the line, and whatever comes before it is ignored. Lines are
    // kept in output order, so the comparison with the log checks their order as well.
    size_t at = line.find(mark);
    if (at == std::string::npos) continue;
    std::string rest = line.substr(at + mark.size());
    lines.push_back(rest);
  }
  return lines;
}

// One message's verdict parsed from a check line: the message number as printed, its header
// record, and the words after the colon.
struct Verdict {
  std::string number;
  int record = 0;
  std::string text;
};

std::vector<Verdict> Verdicts(const std::string& check) {
  // The "from" part is matched greedily up to " to ", and the "to" part runs up to the closing
  // parenthesis. The verdict text is everything to the end of the line.
  static const std::regex line(R"(message (\S+) \(record ([0-9]+), from .* to [^)]*\): (.*)$)");
  std::vector<Verdict> verdicts;
  for (const std::string& l : OutputLines(check)) {
    // Forecast lines are skipped so that a log line quoting a message is not counted as a second
    // verdict.
    if (l.find("a run would log") != std::string::npos) continue;
    std::smatch m;
    if (std::regex_search(l, m, line)) verdicts.push_back({m[1], std::stoi(m[2]), m[3]});
  }
  return verdicts;
}

// One board with one fault. The words are matched as plain substrings with find, not as patterns.
// Entries in rootsOwn use the names ListTree gives, with a trailing '/' for directories.
struct Faulty {
  const char* name;
  std::vector<std::string> config;
  std::function<void(Board&, MessageFile&)> setup;  // may change the message file too
  int exitCode;
  std::vector<std::string> words;  // patterns the check's report must hold
  std::vector<std::string> earlierClocks = {};  // runs made before the check, at these clocks
  bool asNobody = false;
  std::vector<std::string> rootsOwn = {};  // entries that stay root's when run as nobody
};

// Checks one message's verdict against what the run left: its mark and
// where its body went.
void ExpectVerdictHeld(const Board& board, const Verdict& v, const std::string& after) {
  SCOPED_TRACE("message " + v.number + ": " + v.text);
  const std::string body = "body of message " + v.number;
  // Searches every file the run could have written for this message's body, to see where the body
  // went.
  const std::vector<std::string> holding = FilesHolding(board, body);
  static const std::regex netmail(R"(the Netmail area \S+ as ([0-9]+)\.MSG)");
  static const std::regex packet(R"((a new packet|appended to packet) (\S+))");
  std::smatch m;
  // rfind with position 0 is a prefix test. The verdict's opening words choose which outcome is
  // checked.
  if (v.text.rfind("exported", 0) == 0) {
    EXPECT_TRUE(MarkedAt(after, v.record));
    // ASSERT_EQ returns from this function only, so holding[0] below is never read when the body
    // was found in no file or in several.
    ASSERT_EQ(holding.size(), 1u) << "the body is in " << holding.size() << " files";
    // The stored-message number is taken from the verdict. For example, "... the Netmail area
    // netmail as 2.MSG" expects exactly "netmail/2.msg".
    if (std::regex_search(v.text, m, netmail)) {
      EXPECT_EQ(holding[0], "netmail/" + std::string(m[1]) + ".msg");
    } else if (std::regex_search(v.text, m, packet)) {
      std::string path = m[2];
      for (char& c : path) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::string found = holding[0];
      for (char& c : found) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      EXPECT_EQ(found, path);
    } else {
      ADD_FAILURE() << "no place named";
    }
  } else if (v.text.rfind("refused", 0) == 0 || v.text.rfind("a letter of Pelidor", 0) == 0) {
    EXPECT_TRUE(MarkedAt(after, v.record));
    EXPECT_TRUE(holding.empty());
  } else if (v.text.rfind("left for a later run", 0) == 0 ||
             v.text.rfind("left unmarked for PELIDOR.CFG", 0) == 0 ||
             v.text.rfind("the run stops here", 0) == 0) {
    EXPECT_FALSE(MarkedAt(after, v.record));
    EXPECT_TRUE(holding.empty());
  } else {
    // A verdict whose opening words match none of the known kinds fails the test, so new wording
    // cannot pass unchecked.
    ADD_FAILURE() << "a verdict of no known kind";
  }
}

TEST(Accounted, TheCheckForetellsWhatTheRunDoesWithEveryMessage) {
  E2E_REQUIRE_FAKETIME();
  const std::vector<std::string> stored = BaseConfig();
  // The same board config, but with packets of flavour OUT in place of stored messages.
  const std::vector<std::string> packets = With(BaseConfig(), "FLAVOR OUT");
  // Returns a setup that appends messages numbered from 1, one for each first line given, in that
  // order.
  auto messages = [](std::vector<std::string> firstLines) {
    return [firstLines](Board&, MessageFile& file) {
      for (size_t i = 0; i < firstLines.size(); ++i) {
        file.messages.push_back(Numbered(static_cast<int>(i) + 1, firstLines[i]));
      }
    };
  };
  // Two messages with an end record set to 20. The loop below zeroes the second message's text
  // record for the cases whose names start with "text of zero bytes".
  auto zeroText = [](Board&, MessageFile& file) {
    file.messages = {Numbered(1, "TO: 1:100/1"), Numbered(2, "TO: 1:100/2")};
    file.endRecord = 20;
  };
  std::vector<Faulty> cases = {
      {"bad TO: line", stored, messages({"TO: 100/200", "TO: 1:100/1"}), 2,
       {"refused and marked, never tried again: the TO: line \"100/200\" has no zone"}},
      {"address overflow", stored, messages({"TO: 1:99999/1", "TO: 1:100/1"}), 2,
       {"the TO: line: net 99999 of \"1:99999/1\" is above 32767"}},
      {"AKA missing", stored, messages({"TO: 2:5020/1", "TO: 1:100/1"}), 3,
       {"left unmarked for PELIDOR.CFG to be fixed (exit 3), no letter: the TO: line "
        "\"2:5020/1\" goes to another zone, and AKA1 \"\" is not set; set AKA1"}},
      {"FLAVOR unset", Without(stored, "FLAVOR"), messages({"TO: 1:100/1"}), 1,
       {"a run stops before it exports anything (exit 1): FLAVOR is not set in PELIDOR.CFG"}},
      {"damaged packet", packets,
       [&](Board& board, MessageFile& file) {
         // Each packet case first adds two plain messages and then puts its fault at the name of
         // the first new packet.
         messages({"TO: 1:100/1", "TO: 1:100/2"})(board, file);
         // 70 bytes of 'x' sit at that name. The check must warn and report the name as left
         // alone, and the run still exits 0.
         WriteFile(board.Path("outbound/00640001.out"), std::string(70, 'x'));
       },
       0, {"WARNING  message 1", "left outbound/00640001.out alone: not a sound packet"}},
      {"directory at a packet's name", packets,
       [&](Board& board, MessageFile& file) {
         messages({"TO: 1:100/1", "TO: 1:100/2"})(board, file);
         MakeDir(board.Path("outbound/00640001.out"));
       },
       0, {"left outbound/00640001.out alone: it is a directory, not a sound packet"}},
      {"dangling link at a packet's name", packets,
       [&](Board& board, MessageFile& file) {
         messages({"TO: 1:100/1", "TO: 1:100/2"})(board, file);
         // ASSERT_EQ inside the lambda returns from the setup only, so a failed symlink still lets
         // the case go on.
         ASSERT_EQ(symlink("nowhere", board.Path("outbound/00640001.out").c_str()), 0);
       },
       0, {"left outbound/00640001.out alone: it is a symbolic link, not a sound packet"}},
      {"zone directory name taken by a file", With(packets, "AKA1 2:250/1"),
       [&](Board& board, MessageFile& file) {
         messages({"TO: 2:5020/1", "TO: 1:100/2"})(board, file);
         // A regular file takes the name of zone 2's outbound directory, which message 1 needs
         // because AKA1 is set in zone 2.
         WriteFile(board.Path("outbound.002"), "x");
       },
       0, {"left outbound.002 alone: it is a regular file, not a directory"}},
      {"jammed numbering", stored,
       [&](Board& board, MessageFile& file) {
         messages({"TO: 1:100/1", "TO: 1:100/2"})(board, file);
         // netmail/2.msg is taken and 99999 lies past 32767, so the case expects the two new
         // messages as 3.MSG and 4.MSG, with the wrap-around note.
         for (const char* name : {"32767.msg", "99999.msg", "1e9.msg", "2.msg"}) {
           WriteFile(board.Path(std::string("netmail/") + name), "present");
         }
       },
       0, {"as 3.MSG", "as 4.MSG",
           "found stored message number 99999 in netmail; new stored messages take the lowest "
           "free numbers from 2"}},
      {"text of zero bytes, fresh", stored, zeroText, 0,
       {"left for a later run, which ends here: its first text record holds only zero bytes"}},
      {"text of zero bytes, aged", stored, zeroText, 2,
       {"refused and marked, never tried again: message 2 (record 4, from JOHN SMITH to BOB "
        "JONES) has looked unfinished for 10 minutes"},
       {"1992-01-15 10:20:00"}},
      {"own letters", stored,
       [&](Board& board, MessageFile& file) {
         messages({"A letter of Pelidor's own", "TO: 1:100/1"})(board, file);
         // The first message's sender is changed to PELIDOR, which makes it a letter of the
         // program's own that is marked but never exported.
         file.messages[0].header.from = "PELIDOR";
       },
       0, {"a letter of Pelidor's own; marked, not exported"}},
      {"unwritable zone parent", With(With(packets, "OUTBOUND mail/out"), "AKA1 2:250/1"),
       [&](Board& board, MessageFile& file) {
         messages({"TO: 2:5020/1", "TO: 1:100/2"})(board, file);
         // "mail/" is listed in rootsOwn and stays root's, so the run as nobody cannot create
         // mail/out.002 beside mail/out.
         MakeDir(board.Path("mail"));
         MakeDir(board.Path("mail/out"));
       },
       0, {"could not use the outbound directory of destination 2:5020/1: cannot create the "
           "directory mail/out.002: permission denied"},
       {}, true, {"mail/"}},
  };
  // A zone or point directory that is there but takes no new file of the
  // run's user: only its destination's message goes to the netmail
  // directory, with or without a packet waiting in it; the other one goes
  // out in its packet.
  for (const bool waiting : {false, true}) {
    // Each waiting value adds one zone case and one point case. Only the message for the
    // destination whose directory refuses new files falls back to the netmail area.
    cases.push_back(
        {waiting ? "unwritable zone directory, a packet waiting in it" : "unwritable zone directory",
         With(packets, "AKA1 2:250/1"),
         [waiting](Board& board, MessageFile& file) {
           // outbound.002 is created by root and kept root's through rootsOwn. The run as nobody
           // cannot place its busy flag there, so message 1 becomes 2.MSG while message 2 goes
           // into a new packet.
           file.messages = {Numbered(1, "TO: 2:5020/1"), Numbered(2, "TO: 1:100/2")};
           MakeDir(board.Path("outbound.002"));
           if (waiting) WriteFile(board.Path("outbound.002/139c0001.out"), ExistingPacket());
         },
         0,
         {"could not take the busy flag of destination 2:5020/1: cannot create a file in "
          "outbound.002: permission denied",
          "message 1 (record 2, from JOHN SMITH to BOB JONES): exported to the Netmail area netmail as "
          "2.MSG instead of its packet",
          "message 2 (record 4, from JOHN SMITH to BOB JONES): exported, a new packet outbound/00640002.out"},
         {}, true, {"outbound.002/"}});
    cases.push_back(
        {waiting ? "unwritable point directory, a packet waiting in it" : "unwritable point directory",
         packets,
         [waiting](Board& board, MessageFile& file) {
           file.messages = {Numbered(1, "TO: 1:234/56.3"), Numbered(2, "TO: 1:100/2")};
           // The point directory under outbound stays root's in the same way, through its entry in
           // rootsOwn.
           MakeDir(board.Path("outbound/00ea0038.pnt"));
           if (waiting) WriteFile(board.Path("outbound/00ea0038.pnt/00000003.out"), ExistingPacket());
         },
         0,
         {"could not take the busy flag of destination 1:234/56.3: cannot create a file in "
          "outbound/00ea0038.pnt: permission denied",
          "message 1 (record 2, from JOHN SMITH to BOB JONES): exported to the Netmail area netmail as "
          "2.MSG instead of its packet",
          "message 2 (record 4, from JOHN SMITH to BOB JONES): exported, a new packet outbound/00640002.out"},
         {}, true, {"outbound/00ea0038.pnt/"}});
  }
  for (const Faulty& c : cases) {
    SCOPED_TRACE(c.name);
    // Changing ownership to another uid and switching users both need root, so these cases are
    // skipped otherwise.
    if (c.asNobody && geteuid() != 0) continue;  // needs root to run as another user
    Board board;
    MessageFile file;
    PrepareBoard(board, c.config, file);
    c.setup(board, file);
    std::string bytes = BuildMessageFile(file);
    // The zero-bytes cases are recognised by the prefix of their name.
    if (std::string(c.name).rfind("text of zero bytes", 0) == 0) {
      // The second message's text record: bytes 0, as a board that has not
      // finished writing leaves it.
      size_t secondText = static_cast<size_t>(HeaderRecordOf(file, 1)) * 128;
      bytes.replace(secondText, 128, std::string(128, '\0'));
    }
    WriteFile(board.Path("MSGS"), bytes);
    if (c.asNobody) {
      // Nobody must be able to traverse the board root to reach board.dir.
      ASSERT_EQ(chmod(board.root.c_str(), 0755), 0);
      for (const std::string& entry : ListTree(board.dir)) {
        // Every entry except those named in rootsOwn goes to nobody. lchown changes a symbolic
        // link itself and not the file it names.
        if (std::find(c.rootsOwn.begin(), c.rootsOwn.end(), entry) != c.rootsOwn.end()) continue;
        ASSERT_EQ(lchown(board.Path(entry).c_str(), kNobody, kNobody), 0) << entry;
      }
      // board.dir itself is not among the entries ListTree returns, so it is handed over
      // separately.
      ASSERT_EQ(lchown(board.dir.c_str(), kNobody, kNobody), 0);
    }
    // Each earlier run uses its own clock, and the clock is then put back so that check and run
    // both see kFakeTime. The aged zero-bytes case relies on this: its message has been seen
    // before and counts as unfinished for 10 minutes.
    for (const std::string& clock : c.earlierClocks) {
      board.clock = clock;
      RunPelidor(board);
      board.clock = kFakeTime;
    }
    const std::string logBefore = ReadFile(board.Path("PELIDOR.LOG"));
    const std::string before = ReadFile(board.Path("MSGS"));

    RunResult check = c.asNobody ? RunPelidorWithUnder(board, {"--check"}, kAsNobody)
                                 : RunPelidorWith(board, {"--check"});
    EXPECT_TRUE(RanWith(check, c.exitCode)) << check.output;
    // --check must leave the message file byte for byte as it was.
    EXPECT_EQ(ReadFile(board.Path("MSGS")), before) << "the check changed the message file";
    for (const std::string& words : c.words) {
      EXPECT_NE(check.output.find(words), std::string::npos) << words << "\n" << check.output;
    }

    RunResult run = c.asNobody ? RunPelidorUnder(board, kAsNobody) : RunPelidor(board);
    EXPECT_TRUE(RanWith(run, c.exitCode));
    const std::string after = ReadFile(board.Path("MSGS"));
    const std::string log = ReadFile(board.Path("PELIDOR.LOG")).substr(logBefore.size());
    // The forecast must match the run's log line for line, in the same order.
    EXPECT_EQ(ForetoldLines(check.output), LoggedLines(log)) << check.output << "\n" << log;
    const std::vector<Verdict> verdicts = Verdicts(check.output);
    // Exit 1 stops the run before any message, so only then may the check name no message.
    if (c.exitCode != 1) {
      EXPECT_FALSE(verdicts.empty()) << check.output;
    }
    for (const Verdict& v : verdicts) ExpectVerdictHeld(board, v, after);
  }
}

// A message file filled to its last record: the checkpoint's end record is
// 32768, and the message that ends at record 32767 goes out.
TEST(Accounted, AMessageFileFilledToItsLastRecordExports) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  MessageFile one;
  one.messages = {Numbered(7, "TO: 1:100/1")};
  const std::string built = BuildMessageFile(one);
  // The message's header at record 32766, its text at 32767.
  std::string bytes = CheckpointRecord(32766, 32768, " 1") + std::string(32764 * 128, ' ') +
                      built.substr(128, 2 * 128);
  ASSERT_EQ(bytes.size(), 32767u * 128);
  PrepareBoard(board, BaseConfig(), MessageFile{});
  WriteFile(board.Path("MSGS"), bytes);

  RunResult check = RunPelidorWith(board, {"--check"});
  EXPECT_TRUE(RanWith(check, 0));
  EXPECT_TRUE(HasLine(check.output,
                      "message 7 (record 32766, from JOHN SMITH to BOB JONES): exported, the "
                      "Netmail area netmail as 2.MSG"))
      << check.output;
  RunResult run = RunPelidor(board);
  EXPECT_TRUE(RanWith(run, 0));
  EXPECT_EQ(ListDir(board.Path("netmail")), std::vector<std::string>{"2.msg"});
  const std::string after = ReadFile(board.Path("MSGS"));
  EXPECT_TRUE(MarkedAt(after, 32766));
  // The file size stays the same: marking the message rewrites it in place and appends nothing.
  EXPECT_EQ(after.size(), bytes.size());

  // One past a full file is no message file a board writes.
  WriteFile(board.Path("MSGS"), CheckpointRecord(32766, 32769, " 1") + bytes.substr(128));
  run = RunPelidor(board);
  EXPECT_TRUE(RanWith(run, 1));
  EXPECT_NE(ReadFile(board.Path("PELIDOR.LOG"))
                .find("MSGS is not an RBBS-PC message file: its checkpoint record says first "
                      "header record \"32766\" and end record \"32769\""),
            std::string::npos);
}

// FLAVOR must name what a mailer sends: anything else stops the run before
// the message file is touched, with words that list the values that work.
TEST(Accounted, FlavorOtherThanAMailersStopsTheRunBeforeTheMessageFile) {
  E2E_REQUIRE_FAKETIME();
  struct Case {
    const char* name;
    std::vector<std::string> config;
    std::string shown;  // the value as the words quote it; "" for not set
  };
  const std::vector<std::string> base = BaseConfig();
  // Each case is a FLAVOR that is missing, misspelt, empty or not a mailer's. A doubled blank
  // keeps the second blank in the value, so " OUT" is quoted with it.
  const std::vector<Case> cases = {
      {"misspelt key", With(Without(base, "FLAVOR"), "FLAVOUR OUT"), ""},
      {"empty", With(base, "FLAVOR "), ""},
      {"crash", With(base, "FLAVOR crash"), "crash"},
      {"a dot before it", With(base, "FLAVOR .OUT"), ".OUT"},
      {"a leading blank", With(base, "FLAVOR  OUT"), " OUT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    MessageFile file;
    file.messages = {Numbered(1, "TO: 1:100/1")};
    PrepareBoard(board, c.config, file);
    const std::string before = ReadFile(board.Path("MSGS"));
    RunResult run = RunPelidor(board);

    EXPECT_TRUE(RanWith(run, 1));
    EXPECT_EQ(ReadFile(board.Path("MSGS")), before);
    EXPECT_TRUE(ListDir(board.Path("netmail")).empty());
    EXPECT_TRUE(ListDir(board.Path("outbound")).empty());
    const std::string log = ReadFile(board.Path("PELIDOR.LOG"));
    // Missing and empty values share the "not set" wording. The others quote the value as read,
    // and both wordings end with the same list of values that work.
    const std::string head =
        c.shown.empty() ? "FLAVOR is not set in PELIDOR.CFG"
                        : "FLAVOR \"" + c.shown + "\" is not a flavour a mailer sends";
    EXPECT_NE(log.find(head + ": set MSG for stored messages, or OUT, CUT, HUT, DUT or IUT"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Drats!  Pelidor.Cfg problem?"), std::string::npos) << log;
  }
}

// "msg" in any letter case writes stored messages.
TEST(Accounted, FlavorMsgInAnyCaseWritesStoredMessages) {
  E2E_REQUIRE_FAKETIME();
  // Lower case and mixed case both pick stored messages: one 2.msg in netmail and nothing in
  // outbound.
  for (const char* flavor : {"msg", "Msg"}) {
    SCOPED_TRACE(flavor);
    Board board;
    MessageFile file;
    file.messages = {Numbered(1, "TO: 1:100/1")};
    PrepareBoard(board, With(BaseConfig(), std::string("FLAVOR ") + flavor), file);
    RunResult run = RunPelidor(board);
    EXPECT_TRUE(RanWith(run, 0));
    EXPECT_EQ(ListDir(board.Path("netmail")), std::vector<std::string>{"2.msg"});
    EXPECT_TRUE(ListDir(board.Path("outbound")).empty());
  }
}

// Numbering counts only names of plain digits, and past 32767 takes the
// lowest free number from 2, saying so once per run.
TEST(Accounted, NumberingCannotBeJammed) {
  E2E_REQUIRE_FAKETIME();
  struct Case {
    const char* name;
    std::vector<std::string> present;
    std::vector<std::string> made;  // in the order of the messages
    bool wrapped;
  };
  // With 1e9.msg and README.MSG ignored, 5 is the highest and the new messages take 6 and 7. A
  // present 32767 wraps the numbering to 2 and 3. With 2 and 4 taken beside 99999, the gaps give 3
  // and 5. 32766 leaves room for 32767 alone, and the next message wraps to 2.
  const std::vector<Case> cases = {
      {"a name of other characters is no number", {"1e9.msg", "README.MSG", "5.msg"},
       {"6.msg", "7.msg"}, false},
      {"an empty 32767.msg", {"32767.msg"}, {"2.msg", "3.msg"}, true},
      {"99999.msg and a gap", {"99999.msg", "2.msg", "4.msg"}, {"3.msg", "5.msg"}, true},
      {"32766.msg leaves room for one", {"32766.msg"}, {"32767.msg", "2.msg"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    MessageFile file;
    file.messages = {Numbered(1, "TO: 1:100/1"), Numbered(2, "TO: 1:100/1")};
    PrepareBoard(board, BaseConfig(), file);
    for (const std::string& name : c.present) WriteFile(board.Path("netmail/" + name), "present");
    RunResult run = RunPelidor(board);

    EXPECT_TRUE(RanWith(run, 0));
    // made[i] must hold the body of message i+1, so this checks both the numbers and their order.
    for (size_t i = 0; i < c.made.size(); ++i) {
      EXPECT_NE(ReadFile(board.Path("netmail/" + c.made[i])).find("body of message " +
                                                                  std::to_string(i + 1)),
                std::string::npos)
          << c.made[i];
    }
    // Files already present keep their contents: none is overwritten.
    for (const std::string& name : c.present) {
      EXPECT_EQ(ReadFile(board.Path("netmail/" + name)), "present") << name;
    }
    const std::string log = ReadFile(board.Path("PELIDOR.LOG"));
    size_t note = log.find("new stored messages take the lowest free numbers from 2");
    EXPECT_EQ(note != std::string::npos, c.wrapped) << log;
    // A second search starting after the first note must find nothing, so the note appears once
    // per run.
    if (note != std::string::npos) {
      EXPECT_EQ(log.find("new stored messages take the lowest", note + 1), std::string::npos)
          << "said more than once";
    }
  }
}

// The failure letter is a refused message's only output: a disk that fails
// while its file is written leaves the message unmarked and stops the run;
// the next run sends the letter and marks the message.
TEST(Accounted, FailureLetterThatCannotBeWrittenLeavesTheMessageForTheNextRun) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  const std::string calls = board.root + "/calls";
  // The MSGFORM script appends one "x" line to calls each time it runs, so the file counts how
  // often it was called.
  WriteFile(board.Path("MSGFORM"), "#!/bin/sh\necho x >> '" + calls + "'\n");
  MakeExecutable(board.Path("MSGFORM"));
  MessageFile file;
  // Message 1 has no address and is to be refused, which needs a failure letter. Message 2 is
  // deliverable.
  file.messages = {Numbered(1, "NO ADDRESS"), Numbered(2, "TO: 1:100/1")};
  PrepareBoard(board, With(BaseConfig(), "ELVISMODE 1"), file);
  const std::string before = ReadFile(board.Path("MSGS"));
  // A letter file that cannot be created in its place.
  MakeDir(board.Path("PELIDOR.LTR"));
  RunResult run = RunPelidor(board);

  // The run stops with exit 1 before marking anything. MSGS is unchanged, MSGFORM never ran, and
  // message 2 was not exported either.
  EXPECT_TRUE(RanWith(run, 1));
  EXPECT_EQ(ReadFile(board.Path("MSGS")), before);
  EXPECT_FALSE(Exists(calls));
  EXPECT_TRUE(ListDir(board.Path("netmail")).empty());
  EXPECT_NE(ReadFile(board.Path("PELIDOR.LOG"))
                .find("PELIDOR.LTR: not a regular file (a directory); left alone"),
            std::string::npos);

  // With the directory gone, the next run writes the letter and exits 2. MSGFORM runs once, both
  // messages are marked, and message 2 becomes 2.msg.
  ASSERT_EQ(rmdir(board.Path("PELIDOR.LTR").c_str()), 0);
  run = RunPelidor(board);
  EXPECT_TRUE(RanWith(run, 2));
  EXPECT_EQ(ReadFile(calls), "x\n");
  const std::string after = ReadFile(board.Path("MSGS"));
  EXPECT_TRUE(MarkedAt(after, HeaderRecordOf(file, 0)));
  EXPECT_TRUE(MarkedAt(after, HeaderRecordOf(file, 1)));
  EXPECT_EQ(ListDir(board.Path("netmail")), std::vector<std::string>{"2.msg"});
}

// A letter file left behind by a run that stopped is removed at start-up,
// with a line in the log.
TEST(Accounted, LeftoverLetterFileIsRemovedAtStartUp) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  PrepareBoard(board, BaseConfig(), MessageFile{});
  // A regular file at the letter's name, with no messages to export, must be removed and logged
  // while the run still exits 0.
  WriteFile(board.Path("PELIDOR.LTR"), "half a letter");
  RunResult run = RunPelidor(board);
  EXPECT_TRUE(RanWith(run, 0));
  EXPECT_FALSE(Exists(board.Path("PELIDOR.LTR")));
  EXPECT_NE(ReadFile(board.Path("PELIDOR.LOG"))
                .find("* Pelidor removed PELIDOR.LTR, left behind by a run that stopped"),
            std::string::npos);
}

}  // namespace
}  // namespace e2e
