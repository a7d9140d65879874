// What a run leaves on disk however it ends, and the guards between runs:
// whole packets and no busy flag after every kind of end, busy flags of
// processes that are gone, the lock on the message file, and MSGID serials
// that never repeat.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "board.h"
#include "commit/journal.h"

namespace e2e {
namespace {

std::string Number(int n) {
  std::string text = std::to_string(n);
  return std::string(4 - text.size(), ' ') + text;
}

// Message n to `destination`; its text "body of message n" tells it apart.
Message To(int n, const std::string& destination, const std::string& extra = "") {
  Message message;
  message.header.msgNumber = Number(n);
  message.lines = {"TO: " + destination, extra + "body of message " + std::to_string(n)};
  return message;
}

// Packets, and an address of zone 2 for messages to that zone.
std::vector<std::string> PacketConfig() {
  return With(With(BaseConfig(), "FLAVOR OUT"), "AKA1 2:250/1");
}

// The message file with the messages of `marked` (0-based) marked.
std::string MarkedOnly(const MessageFile& file, const std::set<size_t>& marked) {
  MessageFile after = file;
  for (size_t i : marked) after.messages[i].header = Marked(after.messages[i].header);
  return BuildMessageFile(after);
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Every busy flag and temporary file below the board.
std::vector<std::string> Leftovers(const Board& board) {
  std::vector<std::string> found;
  for (const std::string& entry : ListTree(board.dir)) {
    if (EndsWith(entry, ".bsy") || EndsWith(entry, ".tmp")) found.push_back(entry);
  }
  return found;
}

// The numbers of the messages a packet holds, read from their texts; a
// packet that does not parse back fails the test.
std::vector<int> MessagesInPacket(const Board& board, const std::string& path) {
  Packet packet;
  const std::string bytes = ReadFile(board.Path(path));
  std::string problem = ParsePacket(bytes, &packet);
  EXPECT_EQ(problem, "") << path << ": " << Printable(bytes);
  std::vector<int> numbers;
  for (const PackedMessage& m : packet.messages) {
    size_t at = m.body.find("body of message ");
    numbers.push_back(at == std::string::npos ? -1 : std::atoi(m.body.c_str() + at + 16));
  }
  return numbers;
}

// Five messages for three nodes, and for one message a letter posted
// through a stand-in MSGFORM while the run is in the middle: each way the
// run can end leaves the packets it wrote whole and no busy flag of its own.
struct EndCase {
  const char* name;
  std::string third;              // destination of message 3
  std::string msgform;            // more of the stand-in MSGFORM
  std::function<void(const Board&)> setup;
  int exitCode;
  std::vector<std::pair<std::string, std::vector<int>>> packets;
  std::set<size_t> marked;
  std::string logLine;            // a line the log must hold
};

TEST(Durability, EveryRunEndLeavesWholePacketsAndNoBusyFlag) {
  E2E_REQUIRE_FAKETIME();
  const std::vector<EndCase> cases = {
      {"normal end", "1:100/2", "", nullptr, 0,
       {{"outbound/00640001.out", {1, 5}},
        {"outbound/00640002.out", {2, 3}},
        {"outbound/00640003.out", {4}}},
       {0, 1, 2, 3, 4},
       "  From:  John Smith @ 1:234/56 To:  BOB JONES @ 1:100/3"},
      // Message 3's zone directory is unusable, so it goes to the netmail
      // directory, which is missing: a failure of the system.
      {"abort end: the netmail directory is missing", "2:5020/1", "",
       [](const Board& board) {
         WriteFile(board.Path("outbound.002"), "not a directory");
         ASSERT_EQ(rmdir(board.Path("netmail").c_str()), 0);
       },
       1,
       {{"outbound/00640001.out", {1}}, {"outbound/00640002.out", {2}}},
       {0, 1},
       std::string(kShortPrefix) + " Rats! Netmail area problem?"},
      {"stopped on request", "1:100/2", "kill -INT $PPID\n", nullptr, 1,
       {{"outbound/00640001.out", {1}}, {"outbound/00640002.out", {2}}},
       {0, 1},
       "* Pelidor was stopped on request; the remaining messages wait for the next run"},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    MessageFile file;
    // Message 2 holds a control-A: its warning letter is posted after
    // message 1 went into its packet and before message 2 is written.
    file.messages = {To(1, "1:100/1"), To(2, "1:100/2", "\x01"), To(3, c.third),
                     To(4, "1:100/3"), To(5, "1:100/1")};
    PrepareBoard(board, With(PacketConfig(), "ELVISMODE 1"), file);
    const std::string during = board.root + "/during";
    WriteFile(board.Path("MSGFORM"), "#!/bin/sh\nls outbound > '" + during + "'\n" + c.msgform);
    MakeExecutable(board.Path("MSGFORM"));
    if (c.setup) c.setup(board);
    RunResult run = RunPelidor(board);

    EXPECT_TRUE(RanWith(run, c.exitCode));
    // The flag of the node the run had written to was there in the middle.
    EXPECT_NE(ReadFile(during).find("00640001.bsy"), std::string::npos) << ReadFile(during);
    EXPECT_EQ(Leftovers(board), std::vector<std::string>{});
    std::vector<std::string> packetsFound;
    for (const std::string& entry : ListTree(board.dir)) {
      if (EndsWith(entry, ".out")) packetsFound.push_back(entry);
    }
    std::vector<std::string> packetsWanted;
    for (const auto& packet : c.packets) packetsWanted.push_back(packet.first);
    EXPECT_EQ(packetsFound, packetsWanted);
    for (const auto& packet : c.packets) {
      EXPECT_EQ(MessagesInPacket(board, packet.first), packet.second) << packet.first;
    }
    EXPECT_TRUE(SameBytes(MarkedOnly(file, c.marked), ReadFile(board.Path("MSGS"))));
    const std::string log = ReadFile(board.Path("PELIDOR.LOG"));
    EXPECT_TRUE(HasLine(log, c.logLine)) << Printable(log);
    EXPECT_TRUE(EndsWith(log, EndLine())) << Printable(log);
  }
}

// A run holds each node it wrote to (flag and open packet) to its end, but
// never more packets open than a quarter of its open-file limit: with a
// limit of 40 it keeps 10 open, and twelve nodes written in turn, twice,
// make it close the least recently used and open them again. Each node
// costs one busy flag for the whole run; every packet comes out whole, in
// message order, and no flag is left.
TEST(Durability, PastTheOpenPacketsLimitTheOldestIsClosedAndItsFlagKept) {
  E2E_REQUIRE_FAKETIME();
  if (std::system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  Board board;
  MessageFile file;
  for (int n = 1; n <= 24; ++n) {
    file.messages.push_back(To(n, "1:100/" + std::to_string(1 + (n - 1) % 12)));
  }
  PrepareBoard(board, With(PacketConfig(), "ELVISMODE 0"), file);
  // A limit this low leaves no room for a second packet beside the files the
  // run keeps for itself: every group is one message, written before the
  // next node is taken.
  const std::string trace = board.root + "/flags";
  RunResult run = RunPelidorUnder(board, {"prlimit", "--nofile=40:40",
                                          "strace", "-f", "-qq", "-e", "trace=linkat", "-o", trace});

  EXPECT_TRUE(RanWith(run, 0));
  EXPECT_EQ(Leftovers(board), std::vector<std::string>{});
  size_t flagsTaken = 0;
  const std::string calls = ReadFile(trace);
  for (size_t at = calls.find(".bsy\""); at != std::string::npos; at = calls.find(".bsy\"", at + 1)) ++flagsTaken;
  EXPECT_EQ(flagsTaken, 12u) << calls;
  for (int node = 1; node <= 12; ++node) {
    char name[32];
    std::snprintf(name, sizeof name, "outbound/0064%04x.out", node);
    EXPECT_EQ(MessagesInPacket(board, name), (std::vector<int>{node, node + 12})) << name;
  }
  EXPECT_TRUE(SameBytes(MarkedOnly(file, [] {
                          std::set<size_t> all;
                          for (size_t i = 0; i < 24; ++i) all.insert(i);
                          return all;
                        }()),
                        ReadFile(board.Path("MSGS"))));
}

// More destinations than the open-file limit lets a run hold packets open
// for: a packet with output not yet written stays open, so a group ends
// before its packets would pass the limit, and the next one goes on. Every
// message goes out once, into its own node's packet, and is marked.
TEST(Durability, MoreNodesThanTheOpenFileLimitAllowsAreWrittenInSeveralGroups) {
  E2E_REQUIRE_FAKETIME();
  constexpr int kNodes = 150;
  Board board;
  MessageFile file;
  for (int n = 1; n <= kNodes; ++n) file.messages.push_back(To(n, "1:100/" + std::to_string(n)));
  PrepareBoard(board, With(PacketConfig(), "ELVISMODE 0"), file);
  RunResult run = RunPelidorUnder(board, {"prlimit", "--nofile=100:100"});

  EXPECT_TRUE(RanWith(run, 0));
  EXPECT_EQ(Leftovers(board), std::vector<std::string>{});
  const std::string log = ReadFile(board.Path("PELIDOR.LOG"));
  EXPECT_EQ(log.find("open files"), std::string::npos) << Printable(log);
  EXPECT_TRUE(EndsWith(log, EndLine())) << Printable(log);
  // Each message's export line once.
  for (int node = 1; node <= kNodes; ++node) {
    const std::string line = PacketExportLine("John Smith", "1:234/56", "BOB JONES", "1:100/" + std::to_string(node));
    size_t times = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++times;
    EXPECT_EQ(times, 1u) << line;
  }
  std::vector<std::string> packetsWanted;
  for (int node = 1; node <= kNodes; ++node) {
    char name[32];
    std::snprintf(name, sizeof name, "outbound/0064%04x.out", node);
    packetsWanted.push_back(name);
    EXPECT_EQ(MessagesInPacket(board, name), std::vector<int>{node}) << name;
  }
  std::vector<std::string> packetsFound;
  for (const std::string& entry : ListTree(board.dir)) {
    if (EndsWith(entry, ".out")) packetsFound.push_back(entry);
  }
  std::sort(packetsFound.begin(), packetsFound.end());
  std::sort(packetsWanted.begin(), packetsWanted.end());
  EXPECT_EQ(packetsFound, packetsWanted);
  std::set<size_t> all;
  for (size_t i = 0; i < kNodes; ++i) all.insert(i);
  EXPECT_TRUE(SameBytes(MarkedOnly(file, all), ReadFile(board.Path("MSGS"))));
}

// A file that has taken a zone directory's name holds up only that zone:
// its message goes to the netmail directory with a line in words naming
// the path, and the mail to other nodes goes on.
TEST(Durability, ZoneDirectoryNameTakenByAFileDivertsThatZoneOnly) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  MessageFile file;
  file.messages = {To(1, "2:5020/1"), To(2, "1:100/1")};
  PrepareBoard(board, PacketConfig(), file);
  WriteFile(board.Path("outbound.002"), "not a directory");
  RunResult run = RunPelidor(board);

  EXPECT_TRUE(RanWith(run, 0));
  EXPECT_TRUE(SameBytes(
      BeginLine() +
          "* Pelidor left outbound.002 alone: it is a regular file, not a directory; the message "
          "went to the Netmail area\r\n" +
          StoredExportLine("John Smith", "2:250/1", "BOB JONES", "2:5020/1", "2.MSG") +
          PacketExportLine("John Smith", "1:234/56", "BOB JONES", "1:100/1") + EndLine(),
      ReadFile(board.Path("PELIDOR.LOG"))));
  EXPECT_EQ(ReadFile(board.Path("outbound.002")), "not a directory");
  EXPECT_EQ(ListDir(board.Path("netmail")), std::vector<std::string>{"2.msg"});
  EXPECT_EQ(ListDir(board.Path("outbound")), std::vector<std::string>{"00640001.out"});
  MessageFile after = file;
  for (Message& m : after.messages) m.header = Marked(m.header);
  EXPECT_TRUE(SameBytes(BuildMessageFile(after), ReadFile(board.Path("MSGS"))));
}

// Only Pelidor's own busy flag of a process that has ended here (or of an
// earlier boot) is removed when the run starts (with a log line), and the
// packet is written. Every other flag is somebody else's, whatever pid it
// names -- a mailer's in another pid namespace or on another host looks
// dead here -- and stays: the message goes to the netmail directory, and a
// foreign flag older than 12 hours is worth a line.
struct FlagCase {
  const char* name;
  std::string destination;
  std::string flag;
  std::string contents;
  bool removed;
  bool old = false;  // changed 13 hours before the run's clock
};

TEST(Durability, OnlyOwnBusyFlagsOfEndedProcessesAreRemoved) {
  E2E_REQUIRE_FAKETIME();
  const std::string dead = std::to_string(EndedPid());
  const std::string own = OwnFlag(0).substr(0, OwnFlag(0).size() - 2);
  const std::vector<FlagCase> cases = {
      {"own, ended process, outbound", "1:100/1", "outbound/00640001.bsy", own + dead + "\n",
       true},
      {"own, ended process, zone directory", "2:5020/1", "outbound.002/139c0001.bsy",
       own + dead + "\n", true},
      {"own, ended process, point directory", "1:234/56.3",
       "outbound/00ea0038.pnt/00000003.bsy", own + dead + "\n", true},
      {"own, earlier boot", "1:100/1", "outbound/00640001.bsy",
       "Pelidor " + HostName() + " an-earlier-boot " + std::to_string(getppid()) + "\n", true},
      {"own, live process", "1:100/1", "outbound/00640001.bsy",
       own + std::to_string(getpid()) + "\n", false},
      {"mailer's pid, no such process here", "1:100/1", "outbound/00640001.bsy", dead + "\n",
       false},
      {"Pelidor's on another host", "1:100/1", "outbound/00640001.bsy",
       "Pelidor another-host " + BootId() + " " + dead + "\n", false},
      {"mailer's, 13 hours old", "1:100/1", "outbound/00640001.bsy", dead + "\n", false, true},
      {"empty, 13 hours old, zone directory", "2:5020/1", "outbound.002/139c0001.bsy", "", false,
       true},
  };
  for (const FlagCase& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    MessageFile file;
    file.messages = {To(1, c.destination)};
    PrepareBoard(board, PacketConfig(), file);
    const std::string dir = c.flag.substr(0, c.flag.rfind('/'));
    MakeDir(board.Path(dir));
    WriteFile(board.Path(c.flag), c.contents);
    if (c.old) {
      // 1992-01-14 21:30:00 UTC, 13 hours before the run's clock.
      struct timeval times[2] = {{695424600, 0}, {695424600, 0}};
      ASSERT_EQ(utimes(board.Path(c.flag).c_str(), times), 0);
    }
    RunResult run = RunPelidor(board);

    EXPECT_TRUE(RanWith(run, 0));
    EXPECT_TRUE(SameBytes(MarkedOnly(file, {0}), ReadFile(board.Path("MSGS"))));
    const std::string log = ReadFile(board.Path("PELIDOR.LOG"));
    const std::string origin = c.destination[0] == '2' ? "2:250/1" : "1:234/56";
    if (!c.removed) {
      EXPECT_EQ(ReadFile(board.Path(c.flag)), c.contents);
      EXPECT_EQ(ListDir(board.Path("netmail")), std::vector<std::string>{"2.msg"});
      std::string oldLine =
          c.old ? "* Pelidor found the busy flag " + c.flag +
                      ", 13 hours old and not its own; left alone (the program that made it may "
                      "have stopped without removing it)\r\n"
                : "";
      EXPECT_TRUE(SameBytes(
          BeginLine() + oldLine +
              "* Pelidor detected a Binkley .BSY flag and wrote to Netmail area instead\r\n" +
              StoredExportLine("John Smith", origin, "BOB JONES", c.destination, "2.MSG") +
              EndLine(),
          log));
    } else {
      EXPECT_FALSE(Exists(board.Path(c.flag)));
      EXPECT_EQ(Leftovers(board), std::vector<std::string>{});
      const std::string packet = c.flag.substr(0, c.flag.size() - 3) + "out";
      EXPECT_EQ(MessagesInPacket(board, packet), std::vector<int>{1});
      EXPECT_TRUE(ListDir(board.Path("netmail")).empty());
      EXPECT_TRUE(SameBytes(BeginLine() + "* Pelidor removed " + c.flag +
                                ", left behind by a process that stopped\r\n" +
                                PacketExportLine("John Smith", origin, "BOB JONES", c.destination) +
                                EndLine(),
                            log));
    }
  }
}

// A run that finds the message file locked by another waits about ten
// seconds for it, then stops without exporting anything.
TEST(Durability, SecondRunWaitsForTheMessageFileLockThenStops) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  MessageFile file;
  file.messages = {To(1, "1:100/1")};
  PrepareBoard(board, BaseConfig(), file);
  int fd = open(board.Path("MSGS").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  const auto start = std::chrono::steady_clock::now();
  // The fixed clock of the runs stands still, the steady one included;
  // the wait is measured on a steady clock that runs.
  RunResult run = RunPelidorUnder(board, {"env", "FAKETIME_DONT_FAKE_MONOTONIC=1"});
  const double waited =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  close(fd);

  EXPECT_TRUE(RanWith(run, 1));
  EXPECT_GE(waited, 9.5);
  EXPECT_LT(waited, 15.0);
  EXPECT_TRUE(SameBytes(BeginLine() + ProblemLines("Rats!", "75", "", "Checkpoint record") +
                            WordsLine("another run of Pelidor holds MSGS") + EndLine(),
                        ReadFile(board.Path("PELIDOR.LOG"))));
  EXPECT_TRUE(SameBytes(BuildMessageFile(file), ReadFile(board.Path("MSGS"))));
  EXPECT_TRUE(ListDir(board.Path("netmail")).empty());
}

// The run under the fault shim, its calls logged to `calls`, killed
// before file change `kill` (none when 0).
RunResult RunUnderShim(Board& board, const std::string& calls, int kill = 0) {
  std::vector<std::string> prefix = {"env", std::string("LD_PRELOAD=") + kFaultShim, "FAULT_ROOT=" + board.dir,
                                     "FAULT_MSGBASE=MSGS", "FAULT_LOG=" + calls};
  if (kill > 0) prefix.push_back("FAULT_KILL=" + std::to_string(kill));
  return RunPelidorUnder(board, prefix);
}

// The file changes (counted as the shim's FAULT_KILL counts them) right
// after each write to the message file in the shim's call log: a kill there
// stops the run just after a mark went to the file.
std::vector<int> ChangesAfterMessageFileWrites(const std::string& calls) {
  std::vector<int> kills;
  int changes = 0;
  size_t at = 0;
  while (at < calls.size()) {
    size_t end = calls.find('\n', at);
    if (end == std::string::npos) end = calls.size();
    std::vector<std::string> fields;
    for (size_t from = at; from <= end;) {
      size_t tab = calls.find('\t', from);
      if (tab == std::string::npos || tab > end) tab = end;
      fields.push_back(calls.substr(from, tab - from));
      from = tab + 1;
    }
    at = end + 1;
    // seq func class n mutating result errno path
    if (fields.size() < 5 || fields[4] != "1") continue;
    ++changes;
    // The message file's marks, and the record's notes (a letter noted as
    // posted among them).
    if ((fields[1] == "write" || fields[1] == "pwrite") && (fields[2] == "base" || fields[2] == "jnl")) {
      kills.push_back(changes + 1);
    }
  }
  // A mark written by the run's last change has no change after it.
  while (!kills.empty() && kills.back() > changes) kills.pop_back();
  return kills;
}

// A message refused for a fault in itself is named in the log and marked:
// its lines are in the log before its mark, so a kill right after any mark
// leaves no refused message marked without its words (one refused before
// any message goes out, one inside a group, whose lines the group holds);
// the run after the kill marks and names them all. With letters on, the
// letter's line is in the log before the record notes the letter posted,
// and so before the mark.
TEST(Durability, AKillAfterAnyMarkLeavesNoRefusedMessageWithoutItsWords) {
  E2E_REQUIRE_FAKETIME();
  if (std::string(kFaultShim).empty()) GTEST_SKIP() << "no fault shim in this build";
  MessageFile file;
  file.messages = {To(1, "1:100/99999"), To(2, "1:100/1"), To(3, "1:100/77777"), To(4, "1:100/2")};
  struct Refused {
    size_t index;
    std::string to;
  };
  const std::vector<Refused> refused = {{0, "99999"}, {2, "77777"}};
  auto words = [&](const Refused& r) {
    return ProblemLines("Rats!", "6", Number(static_cast<int>(r.index) + 1), "Destination to Hex conversion") +
           WordsLine("the TO: line: node " + r.to + " of \"1:100/" + r.to + "\" is above 32767");
  };
  struct Case {
    const char* name;
    std::vector<std::string> config;
  };
  const Case cases[] = {{"stored messages", BaseConfig()},
                        {"packets", PacketConfig()},
                        {"letters", With(BaseConfig(), "ELVISMODE 1")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool letters = std::string(c.name) == "letters";
    // MSGFORM only notes the letter.
    auto prepare = [&](Board& board) {
      PrepareBoard(board, c.config, file);
      if (!letters) return;
      WriteFile(board.Path("MSGFORM"), "#!/bin/sh\necho letter >> '" + board.root + "/letters'\n");
      MakeExecutable(board.Path("MSGFORM"));
    };
    auto letterLine = [&](const std::string& log, const Refused& r) {
      const std::string number = Number(static_cast<int>(r.index) + 1);
      for (const std::string& line : OutputLines(log)) {
        if (line.rfind("* Pelidor barfed all over ", 0) == 0 && line.find(" with message #" + number + " to ") != std::string::npos) {
          return true;
        }
      }
      return false;
    };
    Board probe;
    prepare(probe);
    const std::string calls = probe.root + "/calls.log";
    EXPECT_TRUE(RanWith(RunUnderShim(probe, calls), 2));
    const std::vector<int> kills = ChangesAfterMessageFileWrites(ReadFile(calls));
    // Four marks: none left out of the sweep.
    ASSERT_GE(kills.size(), 2u) << ReadFile(calls);
    for (int k : kills) {
      SCOPED_TRACE("killed at file change " + std::to_string(k));
      Board board;
      prepare(board);
      const std::string killCalls = board.root + "/calls.log";
      RunUnderShim(board, killCalls, k);
      // The shim logs the kill as it sends it.
      ASSERT_NE(ReadFile(killCalls).find("\tKILL\t"), std::string::npos);
      const std::string afterKill = ReadFile(board.Path("PELIDOR.LOG"));
      const std::string marks = ReadFile(board.Path("MSGS"));
      const pel::JournalState record = pel::ParseJournal(ReadFile(board.Path("PELIDOR.JNL")));
      for (const Refused& r : refused) {
        const int at = HeaderRecordOf(file, r.index);
        const bool noted = std::find(record.posted.begin(), record.posted.end(), at) != record.posted.end();
        if (letters && (noted || MarkedAt(marks, at))) {
          EXPECT_TRUE(letterLine(afterKill, r)) << "letter for message " << r.index + 1 << " noted or marked:\n"
                                                << Printable(afterKill);
        }
        if (!MarkedAt(marks, at)) continue;
        EXPECT_NE(afterKill.find(words(r)), std::string::npos) << "message " << r.index + 1 << " marked:\n"
                                                               << Printable(afterKill);
      }
      RunResult again = RunPelidor(board);
      EXPECT_TRUE(EndedOrderly(again)) << again.output;
      EXPECT_TRUE(again.exitCode == 0 || again.exitCode == 2) << again.exitCode;
      EXPECT_EQ(ReadFile(board.Path("MSGS")), AllMarked(file));
      const std::string log = ReadFile(board.Path("PELIDOR.LOG"));
      for (const Refused& r : refused) {
        EXPECT_NE(log.find(words(r)), std::string::npos) << Printable(log);
        if (letters) {
          EXPECT_TRUE(letterLine(log, r)) << Printable(log);
        }
      }
    }
  }
}

// The MSGID serials of every stored message in the netmail directory.
std::vector<std::string> Msgids(const Board& board) {
  std::vector<std::string> serials;
  for (const std::string& name : ListDir(board.Path("netmail"))) {
    StoredMessage stored;
    EXPECT_EQ(DecodeStoredMessage(ReadFile(board.Path("netmail/" + name)), &stored), "") << name;
    const std::string kludge = "\x01MSGID: 1:234/56 ";
    size_t at = stored.body.find(kludge);
    EXPECT_NE(at, std::string::npos) << name;
    if (at == std::string::npos) continue;
    size_t end = stored.body.find('\r', at);
    serials.push_back(stored.body.substr(at + kludge.size(), end - at - kludge.size()));
  }
  return serials;
}

// Two runs in the same second of the clock: the second run's serials never
// repeat one of the first, however far the first got or however it ended.
struct SerialCase {
  const char* name;
  int firstRun;     // messages in the message file for the first run
  int secondRun;    // messages added for the second run
  bool faultAfterTwo;  // the first run aborts at its third message
};

TEST(Durability, RunsInTheSameSecondGiveDisjointSerials) {
  E2E_REQUIRE_FAKETIME();
  const std::vector<SerialCase> cases = {
      {"one message each", 1, 1, false},
      {"the first run uses more than one reserved block", 130, 3, false},
      {"the first run reserves a second block, twice as large", 300, 3, false},
      {"the first run aborts after two messages", 3, 1, true},
  };
  for (const SerialCase& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    MessageFile file;
    for (int n = 1; n <= c.firstRun; ++n) {
      // With the fault, message 2's warning letter, posted once message 2
      // is marked, takes the netmail directory away before message 3 is
      // written.
      file.messages.push_back(To(n, "1:100/1", c.faultAfterTwo && n == 2 ? "\x01" : ""));
    }
    PrepareBoard(board, With(BaseConfig(), "ELVISMODE 1"), file);
    const std::string away = board.root + "/netmail.away";
    WriteFile(board.Path("MSGFORM"), "#!/bin/sh\nmv netmail '" + away + "'\n");
    MakeExecutable(board.Path("MSGFORM"));
    RunResult first = RunPelidor(board);
    EXPECT_TRUE(RanWith(first, c.faultAfterTwo ? 1 : 0));
    const size_t exportedFirst = c.faultAfterTwo ? 2 : static_cast<size_t>(c.firstRun);
    if (c.faultAfterTwo) {
      ASSERT_EQ(rename(away.c_str(), board.Path("netmail").c_str()), 0);
      ASSERT_EQ(unlink(board.Path("MSGFORM").c_str()), 0);
    }
    EXPECT_EQ(Msgids(board).size(), exportedFirst);

    file = MessageFile{};
    const std::string bytes = ReadFile(board.Path("MSGS"));
    std::string more;
    for (int n = c.firstRun + 1; n <= c.firstRun + c.secondRun; ++n) {
      Message message = To(n, "1:100/1");
      more += EncodeHeader(message.header, BlockCount(message)) + TextRecords(message.lines);
    }
    // The board appends the new messages and moves the end record on.
    std::string grown = bytes + more;
    const std::string end = std::to_string(grown.size() / 128 + 1);
    grown.replace(81, 7, Fixed(end, 7));
    WriteFile(board.Path("MSGS"), grown);
    RunResult second = RunPelidor(board);
    EXPECT_TRUE(RanWith(second, 0));

    const std::vector<std::string> serials = Msgids(board);
    EXPECT_EQ(serials.size(), static_cast<size_t>(c.firstRun + c.secondRun));
    const std::set<std::string> distinct(serials.begin(), serials.end());
    EXPECT_EQ(distinct.size(), serials.size());
  }
}

// PELIDOR.MID as the run finds it: a damaged file is logged and the serial
// starts from the clock; a sound one ahead of the clock goes on from its
// value, one behind it gives way to the clock. Either way the file then
// holds the end of the block the run reserved.
struct MidCase {
  const char* name;
  std::string contents;
  bool damaged;
  uint32_t firstSerial;
};

TEST(Durability, DamagedSerialFileStartsFromTheClock) {
  E2E_REQUIRE_FAKETIME();
  const uint32_t clock = 0x29740D28u;  // the fixed clock's serial
  const std::vector<MidCase> cases = {
      {"letters", "abc\r\n", true, clock},
      {"empty", "", true, clock},
      {"more than 32 bits", "4294967296\r\n", true, clock},
      {"a sign", "-5\r\n", true, clock},
      {"a second line", "700000000\r\n700000000\r\n", true, clock},
      {"binary", std::string("\0\xFF\x01", 3), true, clock},
      {"an unknown version", "PELIDOR.MID 3\r\n" + std::to_string(clock + 1000) + "\r\n", true, clock},
      {"ahead of the clock, this version", "PELIDOR.MID 2\r\n" + std::to_string(clock + 1000) + "\r\n", false,
       clock + 1000},
      {"ahead of the clock", std::to_string(clock + 1000) + "\r\n", false, clock + 1000},
      {"ahead of the clock, LF only", std::to_string(clock + 6) + "\n", false, clock + 6},
      {"behind the clock", std::to_string(clock - 1000) + "\r\n", false, clock},
  };
  for (const MidCase& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    MessageFile file;
    file.messages = {To(1, "1:100/1")};
    PrepareBoard(board, BaseConfig(), file);
    WriteFile(board.Path("PELIDOR.MID"), c.contents);
    RunResult run = RunPelidor(board);

    EXPECT_TRUE(RanWith(run, 0));
    char hex[16];
    std::snprintf(hex, sizeof hex, "%X", c.firstSerial);
    const std::vector<std::string> serials = Msgids(board);
    EXPECT_EQ(serials, std::vector<std::string>{hex});
    EXPECT_TRUE(SameBytes(
        BeginLine() +
            (c.damaged ? "* Pelidor found PELIDOR.MID damaged; the MSGID serial starts from the "
                         "clock\r\n"
                       : "") +
            StoredExportLine("John Smith", "1:234/56", "BOB JONES", "1:100/1", "2.MSG") +
            EndLine(),
        ReadFile(board.Path("PELIDOR.LOG"))));
    EXPECT_EQ(ReadFile(board.Path("PELIDOR.MID")), "PELIDOR.MID 2\r\n" + std::to_string(c.firstSerial + 512u) + "\r\n");
    EXPECT_FALSE(Exists(board.Path(".pelidor-mid.tmp")));
  }
}

}  // namespace
}  // namespace e2e
