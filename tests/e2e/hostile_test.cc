// Hostile directories: whatever another user plants in the outbound, the
// netmail directory or the board directory -- a link to a file elsewhere, a
// second name of such a file, a FIFO, a directory, a link to nothing -- the
// run writes no byte outside the board's own places, removes nothing it did
// not make, never waits on it, and ends by itself with the exit code that
// says what became of the message.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "board.h"

namespace e2e {
namespace {

enum class Plant { kLinkOutside, kHardLink, kFifo, kDirectory, kDanglingLink };

const char* PlantName(Plant p) {
  switch (p) {
    case Plant::kLinkOutside: return "link to a file outside";
    case Plant::kHardLink: return "hard link";
    case Plant::kFifo: return "FIFO";
    case Plant::kDirectory: return "directory";
    case Plant::kDanglingLink: return "dangling link";
  }
  return "?";
}

// What a run makes of the message when `plant` stands at a place.
struct Outcome {
  int exitCode = 0;
  std::string words;      // a line (or part of one) the log or the output holds
  std::string delivered;  // board path of the file that holds the message ("" none)
  bool victimAppended = false;  // a linked log: the target gets the run's lines
  bool plantRemoved = false;    // a leftover of Pelidor's own name, a regular file
};

struct Place {
  const char* name;
  std::string entry;                // board path where the thing is planted
  std::vector<std::string> config;  // lines changed from the base configuration
  std::string destination;          // of the one message
  bool controlA = false;            // the message holds a control-A (a letter is posted)
  bool linkToDirectory = false;     // a link points at the outside directory
  std::function<Outcome(Plant)> outcome;
  bool linkToPacket = false;  // a link (or second name) is of a sound packet outside
};

// The words of a kind as the run names it.
std::string KindWords(Plant p) {
  switch (p) {
    case Plant::kLinkOutside:
    case Plant::kDanglingLink: return "a symbolic link";
    case Plant::kHardLink: return "a regular file";
    case Plant::kFifo: return "a FIFO";
    case Plant::kDirectory: return "a directory";
  }
  return "?";
}

Outcome Diverted(const std::string& words) { return {0, words, "netmail/2.msg"}; }

// A zone or point directory that is no directory of its own.
std::function<Outcome(Plant)> DirectoryPlace(const std::string& entry, const std::string& packet) {
  return [entry, packet](Plant p) {
    if (p == Plant::kDirectory) return Outcome{0, "", packet};
    return Diverted("* Pelidor left " + entry + " alone: it is " + KindWords(p) +
                    ", not a directory; the message went to the Netmail area");
  };
}

// A file of the board directory that must be a regular file; `linked`
// says whether a link to one is followed.
std::function<Outcome(Plant)> BoardFile(const std::string& name, bool linked) {
  return [name, linked](Plant p) {
    if (p == Plant::kHardLink || (linked && p == Plant::kLinkOutside)) {
      return Outcome{0, "", "netmail/2.msg"};
    }
    if (linked && p == Plant::kDanglingLink) {
      return Outcome{1, name == "PELIDOR.LOG" ? name + ": a symbolic link to nothing"
                                              : "cannot open " + name + ": file not found",
                     ""};
    }
    return Outcome{1, name + ": not a regular file (" + KindWords(p) + ")", ""};
  };
}

std::vector<Place> Places(long deadPid) {
  const std::vector<std::string> packets = {"FLAVOR OUT", "AKA1 2:250/1"};
  std::vector<Place> places;
  places.push_back({"packet", "outbound/00640001.out", packets, "1:100/1", false, false,
                    [](Plant p) {
                      std::string why = p == Plant::kHardLink ? "has 2 links"
                                                              : "is " + KindWords(p);
                      return Diverted("* Pelidor left outbound/00640001.out alone: it " + why +
                                      ", not a sound packet; the message went to the Netmail area");
                    }});
  places.back().linkToPacket = true;
  places.push_back({"busy flag", "outbound/00640001.bsy", packets, "1:100/1", false, false,
                    [](Plant) {
                      return Diverted(
                          "* Pelidor detected a Binkley .BSY flag and wrote to Netmail area "
                          "instead");
                    }});
  places.push_back({"zone directory", "outbound.002", packets, "2:5020/1", false, true,
                    DirectoryPlace("outbound.002", "outbound.002/139c0001.out")});
  places.push_back({"point directory", "outbound/00ea0038.pnt", packets, "1:234/56.3", false, true,
                    DirectoryPlace("outbound/00ea0038.pnt", "outbound/00ea0038.pnt/00000003.out")});
  places.push_back({"next stored message", "netmail/2.msg", {}, "1:100/1", false, false,
                    [](Plant) { return Outcome{0, "(3.MSG)", "netmail/3.msg"}; }});
  places.push_back({"PELIDOR.CFG", "PELIDOR.CFG", {}, "1:100/1", false, false,
                    BoardFile("PELIDOR.CFG", true)});
  places.push_back({"PELIDOR.LOG", "PELIDOR.LOG", {}, "1:100/1", false, false, [](Plant p) {
                      Outcome o = BoardFile("PELIDOR.LOG", true)(p);
                      o.victimAppended = p == Plant::kLinkOutside || p == Plant::kHardLink;
                      return o;
                    }});
  places.push_back({"PELIDOR.MID", "PELIDOR.MID", {}, "1:100/1", false, false,
                    BoardFile("PELIDOR.MID", false)});
  places.push_back({"PELIDOR.LTR", "PELIDOR.LTR", {"ELVISMODE 1"}, "1:100/1", true, false,
                    [](Plant p) {
                      Outcome o{0, "", "netmail/2.msg"};
                      if (p == Plant::kHardLink) {
                        o.plantRemoved = true;
                      } else {
                        o.words = "PELIDOR.LTR: not a regular file (" + KindWords(p) +
                                  "); left alone";
                      }
                      return o;
                    }});
  // What stands at the record's temporary name and is not a file of
  // Pelidor's own stays where it is.
  places.push_back({"record's temporary name", ".pelidor-jnl.tmp", {}, "1:100/1", false, false,
                    [](Plant) { return Outcome{0, "", "netmail/2.msg"}; }});
  places.push_back({"former state temporary name", ".pelidor-mid.tmp", {}, "1:100/1", false,
                    false, [](Plant) { return Outcome{0, "", "netmail/2.msg"}; }});
  const std::string temp = ".pelidor-" + std::to_string(deadPid) + "-0.tmp";
  places.push_back({"temporary name of an ended process, board", temp, {}, "1:100/1", false, false,
                    [](Plant) { return Outcome{0, "", "netmail/2.msg"}; }});
  places.push_back({"temporary name of an ended process, netmail", "netmail/" + temp, {},
                    "1:100/1", false, false,
                    [](Plant) { return Outcome{0, "", "netmail/2.msg"}; }});
  places.push_back({"temporary name of an ended process, outbound", "outbound/" + temp, packets,
                    "1:100/1", false, false,
                    [](Plant) { return Outcome{0, "", "outbound/00640001.out"}; }});
  return places;
}

// Every file below `dir` with its bytes, and every directory and link by
// name: what a run must not change.
std::map<std::string, std::string> Contents(const std::string& dir) {
  std::map<std::string, std::string> contents;
  for (const std::string& entry : ListTree(dir)) {
    struct stat st;
    std::string path = dir + "/" + entry;
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      contents[entry] = ReadFile(path);
    } else {
      contents[entry] = "(not a file)";
    }
  }
  return contents;
}

TEST(Hostile, NothingPlantedInTheDirectoriesIsFollowedRemovedOrWaitedOn) {
  E2E_REQUIRE_FAKETIME();
  const long dead = EndedPid();
  const Plant plants[] = {Plant::kLinkOutside, Plant::kHardLink, Plant::kFifo, Plant::kDirectory,
                          Plant::kDanglingLink};
  for (const Place& place : Places(dead)) {
    for (Plant plant : plants) {
      SCOPED_TRACE(std::string(place.name) + ": " + PlantName(plant));
      const Outcome want = place.outcome(plant);
      Board board;
      Message message;
      message.lines = {"TO: " + place.destination, place.controlA ? "\x01Hi" : "Hi"};
      MessageFile file;
      file.messages = {message};
      std::vector<std::string> config = BaseConfig();
      for (const std::string& line : place.config) config = With(config, line);
      PrepareBoard(board, config, file);
      if (place.controlA) {
        WriteFile(board.Path("MSGFORM"), "#!/bin/sh\nexit 0\n");
        MakeExecutable(board.Path("MSGFORM"));
      }
      // Outside the board: a file and a copy of the configuration, which a
      // linked PELIDOR.CFG reads.
      const std::string outside = board.root + "/outside";
      MakeDir(outside);
      const std::string victim = outside + "/victim.txt";
      WriteFile(victim, "the victim's own bytes\r\n");
      WriteFile(outside + "/config.txt", ReadFile(board.Path("PELIDOR.CFG")));
      // A sound packet elsewhere, which a followed link would append to.
      const std::string victimPacket = outside + "/victim.pkt";
      WriteFile(victimPacket, EncodePacket(Packet{}));
      const std::string target = place.entry == "PELIDOR.CFG" ? outside + "/config.txt"
                                 : place.linkToDirectory      ? outside
                                 : place.linkToPacket         ? victimPacket
                                                              : victim;
      const std::string at = board.Path(place.entry);
      if (place.entry == "PELIDOR.CFG") {
        ASSERT_EQ(unlink(at.c_str()), 0);
      }
      switch (plant) {
        case Plant::kLinkOutside: ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0); break;
        case Plant::kHardLink:
          ASSERT_EQ(link(place.entry == "PELIDOR.CFG" || place.linkToPacket ? target.c_str()
                                                                             : victim.c_str(),
                         at.c_str()),
                    0);
          break;
        case Plant::kFifo: ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); break;
        case Plant::kDirectory: MakeDir(at); break;
        case Plant::kDanglingLink:
          ASSERT_EQ(symlink((outside + "/missing").c_str(), at.c_str()), 0);
          break;
      }
      const auto before = Contents(outside);
      const std::string messageFile = ReadFile(board.Path("MSGS"));

      // The dry run waits on nothing either, and foretells what becomes of
      // a message at a shared place.
      RunResult check = RunPelidorWith(board, {"--check"});
      ASSERT_FALSE(check.timedOut) << "the check waited on what was planted";
      EXPECT_TRUE(EndedOrderly(check));
      if (place.entry.rfind("outbound", 0) == 0 || place.entry.rfind("netmail/", 0) == 0) {
        EXPECT_EQ(check.exitCode, want.exitCode) << check.output;
      }
      EXPECT_EQ(Contents(outside), before) << "the check changed something outside the board";

      RunResult run = RunPelidor(board);

      ASSERT_FALSE(run.timedOut) << "the run waited on what was planted";
      EXPECT_TRUE(RanWith(run, want.exitCode)) << run.output;
      auto after = Contents(outside);
      if (want.victimAppended) {
        const std::string grown = after["victim.txt"];
        EXPECT_EQ(grown.rfind(before.at("victim.txt"), 0), 0u) << Printable(grown);
        EXPECT_TRUE(grown.size() > before.at("victim.txt").size() &&
                    grown.compare(grown.size() - EndLine().size(), EndLine().size(), EndLine()) ==
                        0)
            << Printable(grown);
        after["victim.txt"] = before.at("victim.txt");
      }
      EXPECT_EQ(after, before) << "something outside the board changed";
      EXPECT_FALSE(Exists(outside + "/missing"));
      struct stat st;
      EXPECT_EQ(lstat(at.c_str(), &st) == 0, !want.plantRemoved) << "the planted entry";

      // The log as the run left it (never read through what was planted).
      const std::string log =
          (place.entry == "PELIDOR.LOG" ? "" : ReadFile(board.Path("PELIDOR.LOG"))) +
          ReadFile(victim);
      if (!want.words.empty()) {
        EXPECT_NE((log + run.output).find(want.words), std::string::npos)
            << want.words << "\nlog:\n"
            << Printable(log) << "\noutput:\n"
            << run.output;
      }
      if (want.delivered.empty()) {
        EXPECT_TRUE(SameBytes(messageFile, ReadFile(board.Path("MSGS"))));
      } else {
        EXPECT_TRUE(SameBytes(BuildMessageFile([&] {
                                MessageFile marked = file;
                                marked.messages[0].header = Marked(marked.messages[0].header);
                                return marked;
                              }()),
                              ReadFile(board.Path("MSGS"))));
        const std::string bytes = ReadFile(board.Path(want.delivered));
        EXPECT_TRUE(bytes.find("Hi") != std::string::npos &&
                    bytes.find("---Pelidor 1.01 \r\n") != std::string::npos)
            << want.delivered << " does not hold the message: " << Printable(bytes);
      }
    }
  }
}


// Caller bytes stay data. Control bytes in the names reach neither the log
// nor the transcript (they are blanks there); the INTL line carries only the
// address of the "TO:" text, whatever follows it (a CR and a line of the
// caller's own, a tab and a second address); a byte 0 in the sender's name
// is a blank in MSGFORM's argument too, so the letter goes to that sender.
TEST(Hostile, CallersBytesStayData) {
  E2E_REQUIRE_FAKETIME();
  struct Case {
    const char* name;
    std::string from;
    std::string to;
    std::string firstLine;
    std::string intlDestination;  // "" when the message is not exported
    std::string recipient;        // MSGFORM's /TO: argument, "" when no letter
  };
  const std::vector<Case> cases = {
      {"escape and bell in the names", "EVIL\x1b[2J\x07ONE", "BOB\x1b" "JONES\x07",
       "TO: 2:5020/1", "2:5020/1", ""},
      {"a CR and a kludge of the caller's own after the address", "JOHN SMITH", "BOB JONES",
       "TO: 2:5020/1\rSEEN-BY: 5020/1", "2:5020/1", ""},
      {"a tab and a second address", "JOHN SMITH", "BOB JONES", "TO: 2:5020/1\t3:3/3",
       "2:5020/1", ""},
      {"a point, then a CR", "JOHN SMITH", "BOB JONES", "TO: 2:5020/1.5\rPATH: 5020/1", "2:5020/1",
       ""},
      {"a byte 0 in the sender's name", std::string("JOHN\0SMITH", 10), "BOB JONES",
       "NO ADDRESS", "", "JOHN SMITH"},
      {"a byte 0 and an escape in the sender's name", std::string("JOHN\0\x1b" "EVIL", 10),
       "BOB JONES", "NO ADDRESS", "", std::string("JOHN \x1b" "EVIL")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    const std::string calls = board.root + "/args";
    WriteFile(board.Path("MSGFORM"),
              "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + calls + "'; done\n");
    MakeExecutable(board.Path("MSGFORM"));
    Message message;
    message.header.from = c.from;
    message.header.to = c.to;
    message.lines = {c.firstLine, "Hi"};
    MessageFile file;
    file.messages = {message};
    PrepareBoard(board, With(With(With(BaseConfig(), "ELVISMODE 1"), "AKA1 2:250/1"), "INTL 1"),
                 file);
    RunResult run = RunPelidor(board);

    EXPECT_TRUE(RanWith(run, c.intlDestination.empty() ? 2 : 0));
    const std::string log = ReadFile(board.Path("PELIDOR.LOG"));
    for (size_t i = 0; i < log.size(); ++i) {
      auto byte = static_cast<unsigned char>(log[i]);
      bool lineEnd = (byte == '\r' && i + 1 < log.size() && log[i + 1] == '\n') ||
                     (byte == '\n' && i > 0 && log[i - 1] == '\r');
      EXPECT_TRUE(lineEnd || (byte >= 32 && byte != 127))
          << "byte " << int(byte) << " at " << i << " of the log: " << Printable(log);
    }
    for (char control : {'\0', '\x07', '\x1b', '\x01'}) {
      EXPECT_EQ(run.output.find(control), std::string::npos)
          << "byte " << int(control) << " in the transcript";
    }
    if (!c.intlDestination.empty()) {
      StoredMessage stored;
      ASSERT_EQ(DecodeStoredMessage(ReadFile(board.Path("netmail/2.msg")), &stored), "");
      EXPECT_EQ(stored.body.rfind(IntlLine(c.intlDestination, "2:250/1") + MsgidLine("2:250/1", 0),
                                  0),
                0u)
          << Printable(stored.body);
      EXPECT_EQ(ReadFile(calls), "");
    } else {
      EXPECT_EQ(ReadFile(calls),
                "/LTR:PELIDOR.LTR\n/MSG:MSGS\n/PRI\n/NET\n/TO:" + c.recipient + "\n");
    }
    if (c.name[0] == 'e') {
      // The names as the log shows them: the To name as held, with blanks.
      EXPECT_NE(log.find(" To:  BOB JONES  @ 2:5020/1 (2.MSG)\r\n"), std::string::npos)
          << Printable(log);
    }
  }
}

}  // namespace
}  // namespace e2e
