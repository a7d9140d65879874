// The command line: --check, the sysop's dry run, which must change nothing
// anywhere; --help and --version; and the refusal of any other argument.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "board.h"
#include "fido/packet_walk.h"

namespace e2e {
namespace {

// The last line of the check's report when a run would exit 0; several tests use it as the last
// wanted line, so every wanted line before it must come earlier in the output.
const char* const kGoodVerdict = "Verdict: a run would export every message it meets (exit 0)";

// Every entry below the board: its kind, its bytes and its modification
// time. A file written with the same bytes, or a directory in which
// something was created and removed again, shows up as a change.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  // Keyed by the relative names ListTree gives, so a directory (ending in "/") and a file of the
  // same name never share an entry.
  std::map<std::string, std::string> entries;
  for (const std::string& name : ListTree(dir)) {
    std::string full = dir + "/" + name;
    struct stat st;
    // lstat describes a link itself, not what it points to; an entry that disappears between the
    // listing and this call is skipped rather than failing the snapshot.
    if (lstat(full.c_str(), &st) != 0) continue;
    // Seconds and nanoseconds are joined as text only to be compared for equality, e.g. 695424600
    // and 5 give "695424600.5"; any rewrite of a file, even with the same bytes, changes this.
    std::string mtime =
        std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    // Only directories are told apart; every other kind of entry is described as a "file" and its
    // bytes are read.
    std::string kind = S_ISDIR(st.st_mode) ? "dir" : "file";
    // st_mode is written in decimal with its type bits, so a chmod or a change of kind shows up;
    // the bytes go through Printable so a failure message shows control bytes escaped.
    entries[name] = kind + " mode " + std::to_string(st.st_mode) + " mtime " + mtime +
                    (S_ISDIR(st.st_mode) ? "" : " bytes " + Printable(ReadFile(full)));
  }
  // The board directory itself (an entry created and removed in it).
  struct stat st;
  // The board directory's own mtime changes when an entry is created and removed again, which the
  // listing of entries alone would not show.
  if (stat(dir.c_str(), &st) == 0)
    entries["."] =
        "mtime " + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
  return entries;
}

::testing::AssertionResult Unchanged(const std::map<std::string, std::string>& before,
                                     const std::map<std::string, std::string>& after) {
  // Every entry from before must still exist with exactly the same description; the first
  // difference ends the check with both descriptions in the message.
  for (const auto& entry : before) {
    auto it = after.find(entry.first);
    if (it == after.end()) return ::testing::AssertionFailure() << entry.first << " is gone";
    if (it->second != entry.second)
      return ::testing::AssertionFailure() << entry.first << " changed:\n  before: " << entry.second
                                           << "\n  after:  " << it->second;
  }
  // Entries present only afterwards were created by the run under test.
  for (const auto& entry : after) {
    if (before.count(entry.first) == 0)
      return ::testing::AssertionFailure() << entry.first << " was created";
  }
  return ::testing::AssertionSuccess();
}

// A message whose first line is the "TO:" line the program reads as the destination; `number` is
// the header's message-number text, given padded by the callers (e.g. "  11" or "   1"), and the
// other header fields keep their defaults.
Message To(const std::string& destination, const std::string& number) {
  Message m;
  m.header.msgNumber = number;
  m.lines = {"TO: " + destination, "Hello"};
  return m;
}

// A shell script that exits 0 at once, made executable, so that the check finds a MSGFORM in the
// board directory ("./MSGFORM") when letters are on.
void WriteBoardProgram(const Board& board, const std::string& name) {
  WriteFile(board.Path(name), "#!/bin/sh\nexit 0\n");
  MakeExecutable(board.Path(name));
}

// A stored-message board with one already exported message and two unsent ones; the check must
// report them and change nothing.
TEST(Check, StoredMessageBoardIsReportedAndLeftAsItWas) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  MessageFile file;
  Message done;
  // The first message carries the export mark, so the check must not list it (see the "message 1 "
  // test below).
  done.header = Marked(done.header);
  // Each message here takes a header and one text record after record 1, so the three headers sit
  // at records 2, 4 and 6; the report names message 11 at record 4 and message 12 at record 6.
  file.messages = {done, To("1:100/1", "  11"), To("2:5020/1", "  12")};
  // A caller's name reaches the report only as plain text.
  file.messages[2].header.from =
      "ANN\x1B[2J\x9B"
      "1m";
  PrepareBoard(board, With(BaseConfig(), "AKA1 2:250/1"), file);
  // Taken after all setup, so only what the check itself does can differ.
  const auto before = Snapshot(board.dir);

  RunResult run = RunPelidorWith(board, {"--check"});

  EXPECT_TRUE(RanWith(run, 0));
  // The check must leave every entry, mode, mtime and byte as it found them, the board directory's
  // own mtime included.
  EXPECT_TRUE(Unchanged(before, Snapshot(board.dir)));
  // A check writes no log, even though the board has a configuration.
  EXPECT_FALSE(Exists(board.Path("PELIDOR.LOG")));
  EXPECT_EQ(run.errors, "");
  // Wanted lines must appear in this order with any other lines between them; the escape bytes in
  // the caller name must come out as \x text, and the two unsent messages take 2.MSG and 3.MSG in
  // the order they are met.
  EXPECT_TRUE(HasLinesInOrder(
      run.output,
      {"SYSOP: \"Joe Sysop\" (line 2)", "ELVISMODE: 0 (line 4)", "NETMAIL: \"netmail\" (line 7)",
       "AKA1: \"2:250/1\" (line 11)", "AKA2: not set", "INTL: not set (a run takes 0)",
       "ADDRESS: \"1:234/56\" reads as 1:234/56", "AKA1: \"2:250/1\" reads as 2:250/1",
       "FLAVOR \"MSG\": stored messages in NETMAIL",
       "board directory: writable; a run creates PELIDOR.LOG",
       "message 11 (record 4, from JOHN SMITH to BOB JONES): exported, the Netmail area netmail "
       "as 2.MSG",
       "message 12 (record 6, from ANN\\x1B[2J\\x9B1m to BOB JONES): exported, the Netmail area "
       "netmail as 3.MSG",
       "messages: 2 met, 2 exported (0 of them to NETMAIL instead of their packets), 0 refused",
       "a run would log:   From:  John Smith @ 1:234/56 To:  BOB JONES @ 1:100/1 (2.MSG)",
       kGoodVerdict}));
  // No problem of any kind on a sound board.
  EXPECT_EQ(run.output.find("PROBLEM"), std::string::npos) << run.output;
  // The trailing blank keeps this from matching "message 11" and "message 12"; only a line for the
  // marked first message would contain it.
  EXPECT_EQ(run.output.find("message 1 "), std::string::npos) << "an exported message is listed";
}

// Packets: a busy flag the mailer holds, one left by a process that has
// ended, a packet to append to, a broken packet a run leaves alone, and
// zone and point directories a run would create. The check creates,
// removes and takes none of them.
TEST(Check, PacketBoardForetellsDirectoriesFlagsAndPackets) {
  // Six unsent messages, each ending in a different way: busy flag, zone directory, point
  // directory, an existing packet twice, and a broken packet.
  E2E_REQUIRE_FAKETIME();
  Board board;
  MessageFile file;
  // The headers land at records 2, 4, 6, 8, 10 and 12; the expected paths show net and node in
  // hex, e.g. 1:100/2 gives 00640002 (100 = 0x64) and 2:5020/1 gives outbound.002/139c0001 (5020 =
  // 0x139c).
  file.messages = {To("1:100/1", "   1"), To("2:5020/1", "   2"), To("1:234/56.3", "   3"),
                   To("1:100/2", "   4"), To("1:100/2", "   5"), To("1:100/3", "   6")};
  // FLAVOR OUT makes the board write packets; ELVISMODE 1 turns letters on, so the check must also
  // find MSGFORM.
  std::vector<std::string> config =
      With(With(With(BaseConfig(), "FLAVOR OUT"), "AKA1 2:250/1"), "ELVISMODE 1");
  PrepareBoard(board, config, file);
  // An empty flag names no owner, so the check treats it as the mailer's and, for 1:100/1,
  // foretells the message going to the netmail directory.
  WriteFile(board.Path("outbound/00640001.bsy"), "");
  // 1992-01-14 21:30:00 UTC, 13 hours before the run's clock.
  struct timeval oldTimes[2] = {{695424600, 0}, {695424600, 0}};
  // The "13 hours old" line depends on this time, so the test stops if it cannot be set.
  ASSERT_EQ(utimes(board.Path("outbound/00640001.bsy").c_str(), oldTimes), 0);
  // A pid that no longer runs, so OwnFlag writes a flag of Pelidor's own left by a process that
  // stopped; the check must foretell its removal and not remove it.
  const pid_t ended = EndedPid();
  WriteFile(board.Path("outbound/00640002.bsy"), OwnFlag(ended));
  // One packed message is enough to make a packet that the run appends to; the upper-case .OUT
  // name must still be found and named as written.
  Packet existing;
  existing.messages.push_back(PackedMessage{});
  existing.messages[0].dateTime = DateTimeField("01-02-92", "03:04:05");
  const std::string packetBytes = EncodePacket(existing);
  WriteFile(board.Path("outbound/00640002.OUT"), packetBytes);
  // A packet cut short inside its last packed message.
  const std::string brokenBytes = packetBytes.substr(0, packetBytes.size() - 5);
  // The reason comes from the tests' packet walker, and the expected line quotes it with the cut
  // packet's length as the byte offset; the assertion makes sure the walker really rejects the cut
  // packet.
  const std::string brokenReason = pel::WalkPacket(brokenBytes).reason;
  ASSERT_FALSE(brokenReason.empty());
  WriteFile(board.Path("outbound/00640003.out"), brokenBytes);
  // With letters on, a MSGFORM in the board directory keeps the check from reporting it missing.
  WriteBoardProgram(board, "MSGFORM");
  // Taken after the busy flags, packets and MSGFORM exist, so none of them may be created,
  // removed, taken or touched by the check.
  const auto before = Snapshot(board.dir);

  RunResult run = RunPelidorWith(board, {"--check"});

  EXPECT_TRUE(RanWith(run, 0));
  EXPECT_TRUE(Unchanged(before, Snapshot(board.dir)));
  EXPECT_FALSE(Exists(board.Path("PELIDOR.LOG")));
  // Message lines come first, then the count, then the warnings about flags, then the log lines a
  // run would write, and the verdict last.
  EXPECT_TRUE(HasLinesInOrder(
      run.output,
      {"FLAVOR \"OUT\": packets named *.out in OUTBOUND",
       "MSGFORM: ./MSGFORM; letters are posted through it",
       "WARNING  message 1 (record 2, from JOHN SMITH to BOB JONES): exported to the Netmail area "
       "netmail as 2.MSG instead of its packet: the mailer holds the busy flag of destination "
       "1:100/1",
       "message 2 (record 4, from JOHN SMITH to BOB JONES): exported, a new packet "
       "outbound.002/139c0001.out",
       "message 3 (record 6, from JOHN SMITH to BOB JONES): exported, a new packet "
       "outbound/00ea0038.pnt/00000003.out",
       "message 4 (record 8, from JOHN SMITH to BOB JONES): exported, appended to packet "
       "outbound/00640002.OUT",
       "message 5 (record 10, from JOHN SMITH to BOB JONES): exported, appended to packet "
       "outbound/00640002.OUT",
       "WARNING  message 6 (record 12, from JOHN SMITH to BOB JONES): exported to the Netmail "
       "area netmail as 3.MSG instead of its packet: left outbound/00640003.out alone: not a "
       "sound packet at byte " + std::to_string(brokenBytes.size()) + " (" + brokenReason + ")",
       "messages: 6 met, 6 exported (2 of them to NETMAIL instead of their packets), 0 refused",
       "WARNING  a run would remove outbound/00640002.bsy, left behind by a process that stopped",
       "WARNING  a run would find the busy flag outbound/00640001.bsy, 13 hours old and not its "
       "own; it would leave it alone (the program that made it may have stopped without removing "
       "it)",
       "a run would log: * Pelidor removed outbound/00640002.bsy, left behind by a process that "
       "stopped",
       "a run would log: * Pelidor detected a Binkley .BSY flag and wrote to Netmail area instead",
       kGoodVerdict}));
}

// One row of the broken-board table: a configuration, a change made to the prepared board, the
// line that names the fault, and the exit code both the check and the run must give.
struct BrokenCase {
  const char* name;
  std::vector<std::string> config;
  std::function<void(Board&)> setup;  // after the board is prepared
  std::string line;                   // the line that says what is wrong, with its mark
  int exitCode;                       // what the check foretells, and the run then returns
  std::string path = "";              // PATH for the runs; "" keeps it
};

// Each fault is told in words on its own line; the check creates and
// changes nothing, and its exit code is the one the run then returns.
TEST(Check, BrokenBoardsGiveTheirFaultInWordsAndTheRunsExitCode) {
  // Each row builds a fresh board, so a change one row makes never reaches the next.
  E2E_REQUIRE_FAKETIME();
  const std::vector<std::string> base = BaseConfig();
  std::vector<std::string> marked(base.begin() + 1, base.end());
  // EF BB BF is the UTF-8 byte-order mark; the row expects exit 0, so losing the first line and
  // the hidden SYSOP key must not stop a run.
  marked[0] = "\xEF\xBB\xBF" + marked[0];
  // Removes a directory with rmdir (which needs it empty, as PrepareBoard leaves netmail and
  // outbound) or a file with unlink; the results are not checked, and the expected line shows
  // whether the removal happened.
  auto remove = [](const std::string& relative) {
    return [relative](Board& b) {
      std::string path = b.Path(relative);
      if (IsDirectory(path)) {
        rmdir(path.c_str());
      } else {
        unlink(path.c_str());
      }
    };
  };
  auto nothing = [](Board&) {};
  // Overwrites MSGS with one message of the given lines, header flag byte and block count,
  // replacing the file PrepareBoard wrote; '\xE1' is the unsent-header flag 225, and a count of "
  // 0" breaks the header chain.
  auto firstMessage = [](const std::vector<std::string>& lines, const std::string& flag,
                         const std::string& blocks) {
    return [=](Board& b) {
      MessageFile file;
      Message m;
      m.lines = lines;
      m.header.flag = flag;
      m.header.blockCount = blocks;
      file.messages.push_back(m);
      WriteFile(b.Path("MSGS"), BuildMessageFile(file));
    };
  };
  // The shared tail of every FLAVOR fault line, listing the values a run accepts.
  const std::string flavorWords =
      "set MSG for stored messages, or OUT, CUT, HUT, DUT or IUT (normal, crash, hold, direct, "
      "immediate) for packets";
  const std::vector<BrokenCase> cases = {
      {"unknown key", With(Without(base, "FLAVOR"), "FLAVOUR MSG"), nothing,
       "PROBLEM  a run stops before it exports anything (exit 1): FLAVOR is not set in "
       "PELIDOR.CFG: " + flavorWords,
       1},
      {"FLAVOR crash", With(base, "FLAVOR crash"), nothing,
       "PROBLEM  FLAVOR \"crash\" is not a flavour a mailer sends: " + flavorWords, 1},
      {"FLAVOR .OUT", With(base, "FLAVOR .OUT"), nothing,
       "PROBLEM  FLAVOR \".OUT\" is not a flavour a mailer sends: " + flavorWords, 1},
      {"key matched as the start of a longer word",
       With(Without(base, "NETMAIL"), "NETMAILDIR netmail"), nothing,
       "note     line 10: NETMAIL matched only as the start of a longer word; a run reads "
       "NETMAIL as \"IR netmail\"",
       1},
      {"value beginning with a blank", With(base, "SYSOP  Joe Sysop"), nothing,
       "note     line 2: the value of SYSOP begins with a blank, which a run keeps: \" Joe Sysop\"",
       0},
      {"byte-order mark", marked, nothing,
       "note     line 1: the file begins with a UTF-8 byte-order mark, which hides the key SYSOP "
       "on this line; a run does not see it",
       0},
      {"message file missing", base, remove("MSGS"),
       "PROBLEM  a run stops before it exports anything (exit 1): cannot open MSGS: file not "
       "found",
       1},
      {"netmail directory missing", base, remove("netmail"),
       "PROBLEM  message 1 (record 2, from JOHN SMITH to BOB JONES): the run stops here (exit 1) "
       "and this and what follows wait: netmail: directory not found",
       1},
      {"outbound directory missing", With(base, "FLAVOR OUT"), remove("outbound"),
       "PROBLEM  message 1 (record 2, from JOHN SMITH to BOB JONES): the run stops here (exit 1) "
       "and this and what follows wait: outbound: directory not found",
       1},
      {"address without a colon", With(base, "ADDRESS 1/234"), nothing,
       "PROBLEM  a run stops before it exports anything (exit 1): ADDRESS \"1/234\" has no zone",
       1},
      {"MSGFORM missing with letters on", With(base, "ELVISMODE 1"),
       firstMessage({"Hello there", "x"}, std::string(1, '\xE1'), ""),
       "a run would log: * Pelidor could not post the letter to JOHN SMITH: MSGFORM was not "
       "found in the board directory or on PATH",
       2, "/nonexistent-pelidor-path"},
      {"message without a destination line", base,
       firstMessage({"Hello there", "x"}, std::string(1, '\xE1'), ""),
       "PROBLEM  message 1 (record 2, from JOHN SMITH to BOB JONES): refused and marked, never "
       "tried again: its first line \"Hello there\" does not begin with TO:",
       2},
      {"broken header chain", base, firstMessage({"TO: 1:1/1"}, "\xE2", "   0"),
       "PROBLEM  record 2: the run stops here (exit 1) and this and what follows wait: the "
       "header at record 2 (message 1) counts \"0\" records; the chain of headers is broken there",
       1},
  };
  // Rows run in turn, each checked by the check alone and then by a real run.
  for (const BrokenCase& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    MessageFile file;
    // Every row starts with one unsent message, so rows about missing directories have mail
    // waiting; firstMessage rows replace this file.
    file.messages.push_back(Message{});
    PrepareBoard(board, c.config, file);
    // The row's change comes before the snapshot, so it is part of the state the check must leave
    // alone.
    c.setup(board);
    const auto before = Snapshot(board.dir);

    // An empty c.path keeps the inherited PATH; the MSGFORM row replaces it.
    RunResult check = RunPelidorWith(board, {"--check"}, c.path);

    EXPECT_TRUE(RanWith(check, c.exitCode));
    EXPECT_TRUE(HasLine(check.output, c.line)) << check.output;
    EXPECT_TRUE(Unchanged(before, Snapshot(board.dir)));
    EXPECT_FALSE(Exists(board.Path("PELIDOR.LOG")));

    // The real run, with the same PATH, must end with the code the check foretold; what it changes
    // is not checked here.
    RunResult run = RunPelidor(board, c.path);
    EXPECT_TRUE(RanWith(run, c.exitCode));
  }
}

// Without PELIDOR.CFG nothing else is set up; the message names the directory as the program shows
// it (Z: and backslashes under wine).
TEST(Check, MissingConfigurationStopsTheCheckWithExitOne) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  RunResult run = RunPelidorWith(board, {"--check"});
  EXPECT_TRUE(RanWith(run, 1));
  EXPECT_TRUE(HasLine(run.output, "PROBLEM  a run stops before it exports anything (exit 1): "
                                  "cannot open PELIDOR.CFG in " +
                                      board.Shown() +
                                      ": file not found; run pelidor in the board directory"))
      << run.output;
  // Neither a log nor any other file may appear in the empty directory.
  EXPECT_TRUE(ListDir(board.dir).empty());
}

// Removes only blanks, not tabs, from both ends; e.g. "  a b  " gives "a b", and a line of blanks
// only gives "".
std::string TrimmedOf(const std::string& text) {
  size_t begin = text.find_first_not_of(' ');
  if (begin == std::string::npos) return std::string();
  return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

// The lines the check says a run would log, in order.
std::vector<std::string> ForetoldLogLines(const std::string& output) {
  // The text after this phrase, wherever it stands in a line, is what the check says a run would
  // write to the log.
  static const std::string kWould = "a run would log: ";
  std::vector<std::string> lines;
  for (const std::string& line : OutputLines(output)) {
    size_t at = line.find(kWould);
    // The line's mark column and any text before the phrase are dropped, so only the foretold log
    // text is compared.
    if (at != std::string::npos) lines.push_back(TrimmedOf(line.substr(at + kWould.size())));
  }
  return lines;
}

// The lines a run added to the log, without their date and time, and
// without the begin and end lines the check leaves out.
std::vector<std::string> AddedLogLines(const std::string& before, const std::string& after) {
  std::vector<std::string> lines;
  // If the earlier bytes changed, the log was rewritten rather than appended to; the failure is
  // recorded and no lines are returned.
  if (after.compare(0, before.size(), before) != 0) {
    ADD_FAILURE() << "the log was not appended to:\n" << Printable(after);
    return lines;
  }
  // The begin and end lines are left out because the check never foretells them.
  for (std::string line : OutputLines(after.substr(before.size()))) {
    if (line.find("Pelidor (1.01) Begin") != std::string::npos ||
        line.find("Pelidor (1.01) End") != std::string::npos) {
      continue;
    }
    // The short prefix "01-15-1992 10:30:00 PELI " is 25 characters, with "PELI " at positions 20
    // to 24; lines without it are kept whole.
    if (line.size() > 25 && line.compare(20, 5, "PELI ") == 0) line = line.substr(25);
    lines.push_back(TrimmedOf(line));
  }
  return lines;
}

// Hands the board to the unprivileged user (the test directory above it
// becomes passable), so that the modes a row sets are not overridden.
void GiveBoardToNobody(const Board& board) {
  // The same user and group id the setpriv prefix switches to; the two must agree.
  const uid_t nobody = 65534;
  // The test's root directory becomes passable by others so that the unprivileged user can reach
  // the board inside it.
  ASSERT_EQ(chmod(board.root.c_str(), 0755), 0);
  // lchown changes the owner of a link itself, never of its target; the board directory and every
  // entry below it are handed over.
  ASSERT_EQ(lchown(board.dir.c_str(), nobody, nobody), 0);
  for (const std::string& entry : ListTree(board.dir)) {
    ASSERT_EQ(lchown(board.Path(entry).c_str(), nobody, nobody), 0) << entry;
  }
}

// One row of the places table; the same exit code must come from the check and from the following
// run.
struct PlaceCase {
  const char* name;
  std::vector<std::string> config;
  // An empty list gives one already marked message instead, so the message file is never empty.
  std::vector<std::string> unsent;        // destinations of unsent messages; none: one sent message
  std::function<void(Board&)> setup;      // after the board is prepared
  std::vector<std::string> lines;         // what the check says, with the marks, in order
  int exitCode;                           // what the check foretells and the run returns
  // Optional; an empty std::function is skipped after the run.
  std::function<void(Board&)> after;      // what the run then left; may be empty
  bool asNobody = false;                  // check and run as an unprivileged user
  bool lockHeld = false;                  // the test holds the message file's lock meanwhile
};

// The check looks at the message file and both directories whether or not
// mail waits, names whose busy flags it meets, waits for the message file
// as a run would, and says only what a run would do. A run on the same
// board then returns the exit code the check foretold and logs exactly the
// lines the check said it would.
TEST(Check, ForetellsWhatARunDoesWithTheBoardsPlaces) {
  // Each row checks the check's words, that it changes nothing, and that the run then matches its
  // exit code, its log lines and the message file.
  E2E_REQUIRE_FAKETIME();
  const std::vector<std::string> stored = BaseConfig();
  const std::vector<std::string> packets = With(BaseConfig(), "FLAVOR OUT");
  auto remove = [](const std::string& relative) {
    return [relative](Board& b) {
      const std::string path = b.Path(relative);
      if (IsDirectory(path)) {
        rmdir(path.c_str());
      } else {
        unlink(path.c_str());
      }
    };
  };
  // An ASSERT inside the lambda returns from the lambda only; the failure is still recorded for
  // the test.
  auto mode = [](const std::string& relative, mode_t m) {
    return [relative, m](Board& b) { ASSERT_EQ(chmod(b.Path(relative).c_str(), m), 0); };
  };
  // The text is made when the row's setup runs, so a row like the killed-run one gets a freshly
  // ended pid on its own board.
  auto flag = [](const std::string& relative, std::function<std::string()> text) {
    return [relative, text](Board& b) { WriteFile(b.Path(relative), text()); };
  };
  // Runs the two setups in order; the netmail row relies on removing the directory before writing
  // a file of the same name.
  auto both = [](std::function<void(Board&)> a, std::function<void(Board&)> b) {
    return [a, b](Board& board) {
      a(board);
      b(board);
    };
  };
  auto nothing = [](Board&) {};
  // A flag naming this test process, which stays alive through both runs, so the program meets a
  // flag held by a live Pelidor process.
  const std::string ownLive = OwnFlag(getpid());
  // The tails of the directory warnings differ by what the directory is used for: every message
  // with stored messages, a busy node's mail with packets, every packet for OUTBOUND.
  const std::string netmailStops =
      "; every message goes there, so a run would stop (exit 1) at the first unsent message, and "
      "it and every message after it would wait";
  const std::string busyStops =
      "; the mail of a busy node goes there, so a run would stop (exit 1) at the first message "
      "for a busy node, and it and every message after it would wait";
  const std::string outboundStops =
      "; every packet is made there, so a run would stop (exit 1) at the first unsent message, "
      "and it and every message after it would wait";
  // Message 1's header is at record 2 in every row with mail waiting.
  const std::string first = "message 1 (record 2, from JOHN SMITH to BOB JONES): ";
  const std::string firstStops = "PROBLEM  " + first + "the run stops here (exit 1) and this and what follows wait: ";
  const std::string noMail = "unsent messages: none; a run shows \"No New Mail to Export.\"";
  const char* const stopVerdict = "Verdict: a run would stop (exit 1)";

  const std::vector<PlaceCase> cases = {
      {"netmail directory missing, nothing waiting", stored, {}, remove("netmail"),
       {"WARNING  NETMAIL \"netmail\": directory not found" + netmailStops, noMail, kGoodVerdict},
       0, {}},
      {"netmail directory missing, mail waiting", stored, {"1:100/1"}, remove("netmail"),
       {"WARNING  NETMAIL \"netmail\": directory not found" + netmailStops,
        firstStops + "netmail: directory not found", stopVerdict},
       1, {}},
      {"netmail directory not writable, nothing waiting", stored, {}, mode("netmail", 0555),
       {"WARNING  NETMAIL \"netmail\": not writable" + netmailStops, noMail, kGoodVerdict}, 0,
       {}, true},
      {"netmail directory not writable, mail waiting", stored, {"1:100/1"}, mode("netmail", 0555),
       {"WARNING  NETMAIL \"netmail\": not writable" + netmailStops,
        firstStops + "cannot create a file in netmail: permission denied", stopVerdict},
       1, {}, true},
      {"netmail is a file, packets, no node busy", packets, {"1:100/1"},
       both(remove("netmail"), flag("netmail", [] { return std::string("x"); })),
       {"WARNING  NETMAIL \"netmail\": not a directory" + busyStops,
        first + "exported, a new packet outbound/00640001.out", kGoodVerdict},
       0, [](Board& b) { EXPECT_TRUE(Exists(b.Path("outbound/00640001.out"))); }},
      {"netmail directory missing, packets, a node busy", packets, {"1:100/1"},
       both(remove("netmail"), flag("outbound/00640001.bsy", [] { return std::string(); })),
       {"WARNING  NETMAIL \"netmail\": directory not found" + busyStops,
        firstStops + "netmail: directory not found", stopVerdict},
       1, {}},
      {"outbound directory missing, nothing waiting", packets, {}, remove("outbound"),
       {"WARNING  OUTBOUND \"outbound\": directory not found" + outboundStops, noMail, kGoodVerdict},
       0, {}},
      {"outbound directory not writable, mail waiting", packets, {"1:100/1"},
       mode("outbound", 0555),
       {"WARNING  OUTBOUND \"outbound\": not writable" + outboundStops,
        firstStops + "cannot create a file in outbound: permission denied",
        stopVerdict},
       1, {}, true},
      {"message file not writable", stored, {"1:100/1"}, mode("MSGS", 0444),
       {"WARNING  MSGBASE \"MSGS\": not writable, and a run marks the messages it sends there; a "
        "run would stop before it looks at any message (exit 1)",
        "PROBLEM  a run stops before it exports anything (exit 1): cannot open MSGS: permission "
        "denied",
        stopVerdict},
       1, {}, true},
      {"a busy flag of another live Pelidor run", packets, {"1:100/1"},
       flag("outbound/00640001.bsy", [ownLive] { return ownLive; }),
       {"WARNING  " + first + "exported to the Netmail area netmail as 2.MSG instead of its "
        "packet: another Pelidor run holds the busy flag of destination 1:100/1",
        kGoodVerdict},
       0,
       [ownLive](Board& b) {
         // A flag held by a live run is left byte for byte as it was.
         EXPECT_EQ(ReadFile(b.Path("outbound/00640001.bsy")), ownLive);
         // The diverted message is stored as 2.msg in the netmail directory, though the check
         // names it 2.MSG.
         EXPECT_EQ(ListDir(b.Path("netmail")), std::vector<std::string>{"2.msg"});
         // No packet was made for the busy destination.
         EXPECT_FALSE(Exists(b.Path("outbound/00640001.out")));
       }},
      {"a busy flag left by a killed run", packets, {"1:100/1"},
       flag("outbound/00640001.bsy", [] { return OwnFlag(EndedPid()); }),
       {first + "exported, a new packet outbound/00640001.out",
        "WARNING  a run would remove outbound/00640001.bsy, left behind by a process that stopped",
        kGoodVerdict},
       0,
       [](Board& b) {
         // The stale flag is gone and only the new packet remains in outbound.
         EXPECT_EQ(ListDir(b.Path("outbound")), std::vector<std::string>{"00640001.out"});
       }},
      // Told in the run's own words: the check met what opening the
      // packet to append meets.
      {"a packet a run may not write to", packets, {"1:100/1"},
       both(flag("outbound/00640001.out", [] { return ExistingPacket(); }),
            mode("outbound/00640001.out", 0444)),
       {"WARNING  " + first + "exported to the Netmail area netmail as 2.MSG instead of its "
        "packet: left outbound/00640001.out alone: cannot open outbound/00640001.out: permission denied",
        kGoodVerdict},
       0,
       [](Board& b) {
         // A read-only packet is left as it was, and its message goes to the netmail directory
         // instead.
         EXPECT_TRUE(SameBytes(ExistingPacket(), ReadFile(b.Path("outbound/00640001.out"))));
         // The packet's message arrives as the only file in the netmail directory.
         EXPECT_EQ(ListDir(b.Path("netmail")), std::vector<std::string>{"2.msg"});
       },
       true},
      {"no PELIDOR.CFG", stored, {"1:100/1"}, remove("PELIDOR.CFG"),
       {"PELIDOR.LOG: a run writes none here; without PELIDOR.CFG this is no board directory",
        "PROBLEM  a run stops before it exports anything (exit 1): cannot open PELIDOR.CFG in "
        "<board>: file not found; run pelidor in the board directory",
        stopVerdict},
       1, [](Board& b) { EXPECT_FALSE(Exists(b.Path("PELIDOR.LOG"))); }},
      {"no PELIDOR.CFG, but a PELIDOR.LOG", stored, {"1:100/1"},
       both(remove("PELIDOR.CFG"), flag("PELIDOR.LOG", [] { return std::string("earlier\r\n"); })),
       {"PROBLEM  a run stops before it exports anything (exit 1): cannot open PELIDOR.CFG in "
        "<board>: file not found; run pelidor in the board directory",
        "a run would log: cannot open PELIDOR.CFG in <board>: file not found; run pelidor in the "
        "board directory",
        stopVerdict},
       1, {}},
      {"another run holds the message file", stored, {"1:100/1"}, nothing,
       {"PROBLEM  another run of Pelidor holds MSGS (the check waited 10 s for it); a run started "
        "now would wait 10 s and stop (exit 1)",
        stopVerdict},
       1, {}, false, true},
  };
  // Each row gets a fresh board, lock and snapshot.
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Without root these rows are skipped, and they count as passed.
    if (c.asNobody && geteuid() != 0) continue;  // needs root to run as another user
    Board board;
    MessageFile file;
    // With no unsent destinations, one marked message keeps the file from being empty, so the
    // check reports "none".
    if (c.unsent.empty()) {
      Message sent = To("1:100/1", "   1");
      sent.header = Marked(sent.header);
      file.messages.push_back(sent);
    }
    // Numbers are padded with three blanks, e.g. "   1", matching the header field width the other
    // tests use.
    for (size_t i = 0; i < c.unsent.size(); ++i) {
      file.messages.push_back(To(c.unsent[i], std::string(3, ' ') + std::to_string(i + 1)));
    }
    PrepareBoard(board, c.config, file);
    // Setup runs before the change of owner, so files the setup creates also belong to the
    // unprivileged user.
    c.setup(board);
    if (c.asNobody) GiveBoardToNobody(board);
    std::vector<std::string> prefix;
    // setpriv drops both ids and all supplementary groups, so modes like 0555 and 0444 are not
    // overridden by root.
    if (c.asNobody) prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    // The waits are measured on a steady clock that runs.
    if (c.lockHeld) prefix = {"env", "FAKETIME_DONT_FAKE_MONOTONIC=1"};
    // -1 means no lock is held; otherwise the descriptor stays open until the run has been
    // started.
    int held = -1;
    if (c.lockHeld) {
      // O_CLOEXEC keeps this descriptor out of the programs the test starts, so the lock belongs
      // only to the test process and the check and run must wait for it as for another run.
      held = open(board.Path("MSGS").c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(held, 0);
      // LOCK_NB makes the test fail at once rather than hang if the lock cannot be taken.
      ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    }
    // Taken after the lock is held; taking a flock changes no mtime or bytes.
    const auto snapshot = Snapshot(board.dir);
    const std::string messagesBefore = ReadFile(board.Path("MSGS"));
    const std::string logBefore = ReadFile(board.Path("PELIDOR.LOG"));

    // The test process itself is not under faketime, so this clock measures the real wait of the
    // check.
    const auto start = std::chrono::steady_clock::now();
    RunResult check = prefix.empty() ? RunPelidorWith(board, {"--check"})
                                     : RunPelidorWithUnder(board, {"--check"}, prefix);
    const double waited =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // The check must predict the exit code the run gives below.
    EXPECT_TRUE(RanWith(check, c.exitCode));
    std::vector<std::string> lines;
    // Only the first "<board>" in a line is replaced, with the board as the program names it; 7 is
    // the length of "<board>".
    for (std::string line : c.lines) {
      size_t at = line.find("<board>");
      if (at != std::string::npos) line.replace(at, 7, board.Shown());
      lines.push_back(line);
    }
    EXPECT_TRUE(HasLinesInOrder(check.output, lines)) << check.output;
    // The check must never say it removed something, even when it foretells a removal.
    EXPECT_EQ(check.output.find("WARNING  removed"), std::string::npos) << check.output;
    EXPECT_TRUE(Unchanged(snapshot, Snapshot(board.dir)));
    // The check waits 10 s for the lock, so the measured time must be about that: at least 9.5 s
    // and under 15 s.
    if (c.lockHeld) {
      EXPECT_GE(waited, 9.5);
      EXPECT_LT(waited, 15.0);
    }

    // The run uses the same prefix as the check; with the lock still held it too must wait and
    // stop with exit 1.
    RunResult run = prefix.empty() ? RunPelidor(board) : RunPelidorUnder(board, prefix);
    if (held >= 0) close(held);
    EXPECT_TRUE(RanWith(run, c.exitCode));
    // The foretold log lines must equal the lines the run added, in the same order; both are empty
    // when neither writes any.
    EXPECT_EQ(ForetoldLogLines(check.output),
              AddedLogLines(logBefore, ReadFile(board.Path("PELIDOR.LOG"))))
        << check.output;
    // What waits stays unmarked when the run stops; otherwise all of it
    // went out.
    EXPECT_TRUE(SameBytes(c.exitCode == 1 || c.unsent.empty() ? messagesBefore : AllMarked(file),
                          ReadFile(board.Path("MSGS"))));
    // Row-specific checks on what the run left, run after the common ones.
    if (c.after) c.after(board);
  }
}

// What the check foretells is what a run then does: the packets it names
// are the ones the run writes (letter case aside), and a run exports every
// message the check counts.
TEST(Check, ForetellsThePacketsARunWrites) {
  // Four messages to three destinations: the two to 1:100/1 share one packet.
  E2E_REQUIRE_FAKETIME();
  Board board;
  MessageFile file;
  // The point of the board's own node, 1:234/56.3, gets a packet below a .pnt directory named
  // after the node.
  file.messages = {To("1:100/1", "   1"), To("2:5020/1", "   2"), To("1:100/1", "   3"),
                   To("1:234/56.3", "   4")};
  PrepareBoard(board, With(With(BaseConfig(), "FLAVOR OUT"), "AKA1 2:250/1"), file);

  RunResult check = RunPelidorWith(board, {"--check"});
  ASSERT_TRUE(RanWith(check, 0));
  std::set<std::string> foretold;
  // Both the new-packet and the append forms end in the path, which must be the last word of the
  // line.
  static const std::regex packet("exported, (a new packet|appended to packet) (\\S+)$");
  for (const std::string& line : OutputLines(check.output)) {
    std::smatch m;
    if (std::regex_search(line, m, packet)) {
      std::string path = m[2];
      // Lower-cased because only the names matter here, letter case aside.
      for (char& c : path) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      foretold.insert(path);
    }
  }
  // ShownPath turns "/" into "\" under wine, as the program writes paths there; the set has three
  // entries because 1:100/1 appears twice.
  EXPECT_EQ(foretold, (std::set<std::string>{ShownPath("outbound/00640001.out"),
                                             ShownPath("outbound.002/139c0001.out"),
                                             ShownPath("outbound/00ea0038.pnt/00000003.out")}))
      << check.output;

  RunResult run = RunPelidor(board);
  ASSERT_TRUE(RanWith(run, 0));
  std::set<std::string> written;
  // Zone 2 mail goes to outbound.002 beside outbound, so both trees are walked.
  for (const std::string& top : {std::string("outbound"), std::string("outbound.002")}) {
    for (const std::string& name : ListTree(board.Path(top))) {
      std::string path = top + "/" + name;
      for (char& c : path) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // Only .out files count; the .pnt directory entries end in "/" and are left out; the same
      // ShownPath form as the foretold set allows a direct comparison.
      if (path.size() > 4 && path.substr(path.size() - 4) == ".out") written.insert(ShownPath(path));
    }
  }
  EXPECT_EQ(written, foretold);
}

// Plain --check counts the packets waiting in INBOUND for pelidor --import
// (any letter case of ".pkt", never a directory or another file) and names
// the bundles a tosser has to unpack; with INBOUND not set it says nothing
// of it. It reads the directory and changes nothing in it.
TEST(Check, CountsThePacketsWaitingInInbound) {
  // BADDIR is set alongside INBOUND and its directory made in each row, so only INBOUND changes
  // between rows.
  E2E_REQUIRE_FAKETIME();
  const std::vector<std::string> importing = With(With(BaseConfig(), "INBOUND inbound"), "BADDIR bad");
  struct Case {
    const char* name;
    std::vector<std::string> config;
    std::vector<std::string> files;  // made in inbound/ (a trailing "/": a directory)
    bool inboundMade;
    const char* line;                // the check's line on INBOUND; "" for none
  };
  const std::vector<Case> cases = {
      {"INBOUND not set", BaseConfig(), {"0000000A.PKT"}, true, ""},
      {"nothing waits", importing, {"0000000A.TXT", "README"}, true,
       "         INBOUND \"inbound\": no packet waits for pelidor --import"},
      {"one packet", importing, {"0000000A.PKT"}, true,
       "note     INBOUND \"inbound\": 1 packet waits for pelidor --import"},
      {"packets in any letter case, a directory and other files not counted", importing,
       {"0000000A.PKT", "0000000b.pkt", "0000000C.Pkt", "DIR.PKT/", "0000000D.PK_", ".PKT"}, true,
       "note     INBOUND \"inbound\": 3 packets wait for pelidor --import"},
      {"a packet and a bundle", importing, {"0000000A.PKT", "0000ABCD.MO0"}, true,
       "note     INBOUND \"inbound\": 1 packet waits for pelidor --import; 1 bundle of compressed "
       "mail (0000ABCD.MO0) waits for a tosser; pelidor --import never reads it"},
      {"bundles only", importing, {"0000ABCD.TU1", "0000ABCD.su9", "0000ABCD.MO0"}, true,
       "note     INBOUND \"inbound\": no packet waits for pelidor --import; 3 bundles of compressed "
       "mail (0000ABCD.MO0, 0000ABCD.TU1, 0000ABCD.su9) wait for a tosser; pelidor --import never "
       "reads them"},
      {"INBOUND missing", importing, {}, false,
       "WARNING  pelidor --import would stop (exit 1): INBOUND inbound: directory not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    MessageFile file;
    Message done;
    done.header = Marked(done.header);
    file.messages = {done};
    PrepareBoard(board, c.config, file);
    MakeDir(board.Path("bad"));
    // The last row leaves INBOUND missing so the check warns that an import would stop.
    if (c.inboundMade) MakeDir(board.Path("inbound"));
    // A name ending in "/" is made as a directory, which must never be counted as a packet.
    for (const std::string& name : c.files) {
      if (name.back() == '/') {
        MakeDir(board.Path("inbound/" + name.substr(0, name.size() - 1)));
      } else {
        // The contents do not matter: the check counts names and never reads these files.
        WriteFile(board.Path("inbound/" + name), "packet bytes");
      }
    }
    const auto before = Snapshot(board.dir);

    RunResult run = RunPelidorWith(board, {"--check"});

    // An import problem is only a warning here; a plain run still exits 0.
    EXPECT_TRUE(RanWith(run, 0));
    EXPECT_TRUE(Unchanged(before, Snapshot(board.dir)));
    std::vector<std::string> said;
    // Leading blanks are kept by OutputLines, so the nine-character mark column ("note" and five
    // blanks, or nine blanks for none) is compared too.
    for (const std::string& line : OutputLines(run.output)) {
      if (line.find("INBOUND \"") != std::string::npos || line.find("pelidor --import") != std::string::npos) {
        said.push_back(line);
      }
    }
    // An empty wanted line means the check says nothing of INBOUND at all.
    EXPECT_EQ(said, std::string(c.line).empty() ? std::vector<std::string>{}
                                                : std::vector<std::string>{c.line})
        << run.output;
  }
}

// UNKNOWNTO's default is the name SYSOP as written, not the SYSOP key's
// name: the check and --help say so in words; a name set without USERLIST
// still takes mail to ALL.
TEST(Check, UnknownToSaysWhoGetsSuchMail) {
  // The UNKNOWNTO line numbers follow from the ten-line BaseConfig: 11 when appended alone, 12
  // after USERLIST.
  E2E_REQUIRE_FAKETIME();
  struct Case {
    const char* name;
    std::vector<std::string> config;
    const char* line;  // the check's line on UNKNOWNTO
  };
  const std::vector<Case> cases = {
      {"not set", BaseConfig(),
       "         UNKNOWNTO: not set: an import posts mail to ALL, and mail for a name not on "
       "USERLIST, to the name SYSOP"},
      {"set, no USERLIST", With(BaseConfig(), "UNKNOWNTO Sue Caller"),
       "note     UNKNOWNTO: \"Sue Caller\" (line 11): takes only mail to ALL without USERLIST, "
       "which lists the board's users"},
      {"set, with USERLIST", With(With(BaseConfig(), "USERLIST users.txt"), "UNKNOWNTO Sue Caller"),
       "         UNKNOWNTO: \"Sue Caller\" (line 12)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    MessageFile file;
    PrepareBoard(board, c.config, file);
    // Only the UNKNOWNTO line is compared; the run's exit code is not checked here.
    RunResult run = RunPelidorWith(board, {"--check"});
    std::vector<std::string> said;
    for (const std::string& line : OutputLines(run.output)) {
      if (line.find("UNKNOWNTO:") != std::string::npos) said.push_back(line);
    }
    EXPECT_EQ(said, std::vector<std::string>{c.line}) << run.output;
  }

  // A fresh empty board: --help needs no configuration.
  Board board;
  RunResult help = RunPelidorWith(board, {"--help"});
  EXPECT_TRUE(RanWith(help, 0));
  EXPECT_TRUE(HasLinesInOrder(help.output,
                              {"             mail to ALL, and for a name not on USERLIST, goes to the",
                               "             name UNKNOWNTO gives; UNKNOWNTO not set: an import posts",
                               "             such mail to the name SYSOP (as written, not the name",
                               "             the SYSOP key gives)"}))
      << help.output;
}

// Help and version must work on an empty directory and create nothing.
TEST(CommandLine, HelpAndVersionPrintAndTouchNothing) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  RunResult help = RunPelidorWith(board, {"--help"});
  EXPECT_TRUE(RanWith(help, 0));
  EXPECT_EQ(help.errors, "");
  EXPECT_TRUE(HasLinesInOrder(
      help.output,
      {"Usage: pelidor [--check | --import [--check] | --requeue N [N...] | --help | --version]", "PELIDOR.CFG   configuration (read)",
       "PELIDOR.LOG   run log (appended to, created when missing)",
       "Exit codes:", "0   every message found went out, or there was nothing to do",
       "2   the run ended normally, but at least one message was reported and",
       "3   mail was left for the board's configuration; everything else went",
       "64  unknown command-line argument"}));
  // The gate and the manual as the sysop finds them on this system: a shell
  // line and man on Linux, batch-file lines and the ZIP's text on Windows.
  const std::vector<std::string> windows = {
      "  pelidor --check >NUL", "  if %errorlevel% neq 1 pelidor",
      "--help (or /?) and --version exit 0.",
      "The manual: pelidor.txt in the folder of pelidor.exe, beside README.txt"};
  const std::vector<std::string> posix = {
      "  pelidor --check >/dev/null; [ $? -ne 1 ] && pelidor", "--help and --version exit 0.",
      "The manual: man pelidor (in the source tree: man -l docs/man/pelidor.1).",
      "A commented sample configuration, PELIDOR.CFG.sample, is installed in"};
  // Only the lines of the system under test are checked; the other system's lines are not looked
  // for.
  const std::vector<std::string>& system = kUnderWine ? windows : posix;
  EXPECT_TRUE(HasLinesInOrder(help.output, system));
  RunResult shortHelp = RunPelidorWith(board, {"-h"});
  EXPECT_TRUE(RanWith(shortHelp, 0));
  // -h gives exactly the same text as --help.
  EXPECT_EQ(shortHelp.output, help.output);
  // "/?" is help where Windows programs take it so, and a path elsewhere.
  RunResult slashQuery = RunPelidorWith(board, {"/?"});
  if (kUnderWine) {
    EXPECT_TRUE(RanWith(slashQuery, 0));
    EXPECT_EQ(slashQuery.output, help.output);
  } else {
    // On Linux "/?" is an unknown argument: exit 64 and nothing on stdout.
    EXPECT_TRUE(RanWith(slashQuery, 64));
    EXPECT_EQ(slashQuery.output, "");
  }

  RunResult version = RunPelidorWith(board, {"--version"});
  EXPECT_TRUE(RanWith(version, 0));
  EXPECT_EQ(version.errors, "");
  std::vector<std::string> lines = OutputLines(version.output);
  ASSERT_EQ(lines.size(), 2u) << version.output;
  // PELIDOR_VERSION is a macro from the build, joined to the literal at compile time.
  EXPECT_EQ(lines[0], "Pelidor " PELIDOR_VERSION);
  // rfind with position 0 checks that the line starts with "Built with ".
  EXPECT_EQ(lines[1].rfind("Built with ", 0), 0u) << lines[1];

  // The board stays empty after every run above.
  EXPECT_TRUE(ListDir(board.dir).empty());
}

// Any other command line is refused before anything is opened: what was
// wrong, the usage line, the option it most likely meant and where to look
// go to stderr, nothing to stdout, and a full board stays as it was.
TEST(CommandLine, OtherArgumentsAreRefusedWithExitCode64) {
  // Each case runs on the same full board and must leave it as the snapshot before the first case.
  E2E_REQUIRE_FAKETIME();
  Board board;
  MessageFile file;
  // One unsent message makes the board one a run would export from, had the arguments been
  // accepted.
  file.messages.push_back(Message{});
  PrepareBoard(board, BaseConfig(), file);
  const auto before = Snapshot(board.dir);
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> lines;  // without the usage and "Try" lines
  };
  const Case cases[] = {
      {{"--frobnicate"}, {"pelidor: unknown argument \"--frobnicate\""}},
      {{"--chek"}, {"pelidor: unknown argument \"--chek\"", "Did you mean --check?"}},
      {{"-help"}, {"pelidor: unknown argument \"-help\"", "Did you mean --help?"}},
      {{"--check", "--help"},
       {"pelidor: takes at most one option, not \"--check\" \"--help\""}},
      {{"--requeue"}, {"pelidor: --requeue takes one or more message numbers (1 to 9999)"}},
      {{"--requeue", "12", "--check"},
       {"pelidor: --requeue takes one or more message numbers (1 to 9999), not \"--check\""}},
      {{"--check", "--requeue", "12"},
       {"pelidor: takes at most one option, not \"--check\" \"--requeue\" \"12\""}},
      {{"--import", "--help"},
       {"pelidor: takes at most one option, not \"--import\" \"--help\""}},
      {{"--imprt"}, {"pelidor: unknown argument \"--imprt\"", "Did you mean --import?"}},
  };
  for (const Case& c : cases) {
    // The first expected line names the case in a failure.
    SCOPED_TRACE(c.lines[0]);
    RunResult run = RunPelidorWith(board, c.args);
    EXPECT_TRUE(RanWith(run, 64));
    EXPECT_EQ(run.output, "");
    std::vector<std::string> expected = c.lines;
    // stderr is exactly: what was wrong, the usage line, any "Did you mean" line, then the line
    // saying where to look.
    expected.insert(expected.begin() + 1, "Usage: pelidor [--check | --import [--check] | --requeue N [N...] | --help | --version]");
    expected.push_back(kUnderWine ? "Try 'pelidor --help' for more, or pelidor.txt."
                                  : "Try 'pelidor --help' for more, or man pelidor.");
    // OutputLines drops CR and trailing blanks before comparing.
    EXPECT_EQ(OutputLines(run.errors), expected);
    // Compared to the snapshot from before the loop, so any change left by an earlier case also
    // fails later cases.
    EXPECT_TRUE(Unchanged(before, Snapshot(board.dir)));
  }
}

}  // namespace
}  // namespace e2e
