// What only a Windows machine gives, run with the Windows program under
// wine: drive-letter and UNC paths in PELIDOR.CFG, names Windows cannot use
// as they are written (a trailing dot or blank, a device name), a read-only
// file, a file another program holds open without sharing it, and a batch
// file as MSGFORM.
//
// A failure of the system stops the run (exit 1) with words naming the file
// and the reason, and leaves the message unmarked; a name Windows would
// change or take for a device is refused in words, never opened as another
// file.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "../board.h"

namespace e2e {
namespace {

// Wine shows the Unix root as drive Z:.
std::string DrivePath(const std::string& unixPath) {
  std::string path = "Z:" + unixPath;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

std::vector<std::string> Packets() { return With(BaseConfig(), "FLAVOR OUT"); }

MessageFile OneWaiting() {
  Message message;
  message.lines = {"TO: 1:100/1", "Hi"};
  MessageFile file;
  file.messages = {message};
  return file;
}

// The run stopped as on a failure of the system: exit 1, the report in the
// log with a third line of words that names `name` and says why (matched by
// `reason`, a regular expression), the same words on the screen, the message
// file as it was, nothing written out.
void ExpectSystemFailure(const Board& board, const RunResult& run, const std::string& msgsBefore,
                         const std::string& name, const std::string& reason) {
  EXPECT_TRUE(RanWith(run, 1));
  EXPECT_TRUE(SameBytes(msgsBefore, ReadFile(board.Path("MSGS"))));
  EXPECT_TRUE(ListDir(board.Path("netmail")).empty());
  const std::string log = ReadFile(board.Path("PELIDOR.LOG"));
  EXPECT_EQ(log.rfind(BeginLine(), 0), 0u) << Printable(log);
  EXPECT_TRUE(log.size() >= EndLine().size() &&
              log.compare(log.size() - EndLine().size(), EndLine().size(), EndLine()) == 0)
      << Printable(log);
  const std::regex words(std::string(kShortPrefix) + " [^\r\n]*" + name + "[^\r\n]*: " + reason +
                         "[^\r\n]*\r\n");
  std::smatch found;
  ASSERT_TRUE(std::regex_search(log, found, words))
      << "no line naming " << name << " and saying why (" << reason << ") in the log:\n"
      << Printable(log);
  const std::string line = found.str().substr(std::string(kShortPrefix).size() + 1);
  EXPECT_NE(run.output.find(line.substr(0, line.size() - 2)), std::string::npos)
      << "the screen does not show \"" << Printable(line) << "\":\n" << run.output;
  EXPECT_FALSE(HasLine(run.output, "No New Mail to Export."));
}

// ---------------------------------------------------------------------------
// Paths taken as they are

// A UNC share \\pelidor-e2e\<share> for a directory: wine serves UNC names
// from links under dosdevices/unc/<server>/<share> of its prefix, which is
// how a share of this machine's own disk is had without a file server.
struct UncShare {
  std::string link;
  std::string name;  // \\pelidor-e2e\<share>
  UncShare(const std::string& target, const std::string& share) {
    const char* prefix = std::getenv("WINEPREFIX");
    const char* home = std::getenv("HOME");
    std::string dir = prefix != nullptr ? prefix : std::string(home != nullptr ? home : "") + "/.wine";
    dir += "/dosdevices/unc";
    MakeDir(dir);
    dir += "/pelidor-e2e";
    MakeDir(dir);
    link = dir + "/" + share;
    unlink(link.c_str());
    if (symlink(target.c_str(), link.c_str()) != 0) ADD_FAILURE() << "cannot link " << link;
    name = "\\\\pelidor-e2e\\" + share;
  }
  ~UncShare() { unlink(link.c_str()); }
  UncShare(const UncShare&) = delete;
  UncShare& operator=(const UncShare&) = delete;
};

struct PathCase {
  const char* name;
  // The lines naming the board's places, given the board directory as a
  // drive path and as a UNC name.
  std::vector<std::string> (*places)(const std::string& drive, const std::string& unc);
  bool packets;
};

// The same export through drive-letter and UNC paths as through the
// relative names: the same log, the same stored message or packet, the
// message marked.
TEST(WindowsRows, DriveLetterAndUncPathsAreTakenAsTheyAre) {
  E2E_REQUIRE_FAKETIME();
  const std::vector<PathCase> cases = {
      {"drive letter",
       [](const std::string& d, const std::string&) {
         return std::vector<std::string>{"MSGBASE " + d + "\\MSGS", "NETMAIL " + d + "\\netmail"};
       },
       false},
      {"drive letter in lower case, forward slashes",
       [](const std::string& d, const std::string&) {
         std::string slashes = "z" + d.substr(1);
         for (char& c : slashes)
           if (c == '\\') c = '/';
         return std::vector<std::string>{"MSGBASE " + slashes + "/MSGS",
                                         "NETMAIL " + slashes + "/netmail"};
       },
       false},
      {"drive letter, packets",
       [](const std::string& d, const std::string&) {
         return std::vector<std::string>{"MSGBASE " + d + "\\MSGS", "OUTBOUND " + d + "\\outbound"};
       },
       true},
      {"UNC path",
       [](const std::string&, const std::string& u) {
         return std::vector<std::string>{"MSGBASE " + u + "\\MSGS", "NETMAIL " + u + "\\netmail"};
       },
       false},
      {"UNC path, packets",
       [](const std::string&, const std::string& u) {
         return std::vector<std::string>{"MSGBASE " + u + "\\MSGS", "OUTBOUND " + u + "\\outbound"};
       },
       true},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    const MessageFile file = OneWaiting();
    const std::vector<std::string> config = c.packets ? Packets() : BaseConfig();
    const std::string output = c.packets ? "outbound/00640001.out" : "netmail/2.msg";

    Board reference;
    PrepareBoard(reference, config, file);
    ASSERT_TRUE(RanWith(RunPelidor(reference), 0));
    ASSERT_TRUE(Exists(reference.Path(output)));

    Board board;
    std::string share = board.root.substr(board.root.rfind('/') + 1);
    UncShare unc(board.dir, share);
    std::vector<std::string> lines = config;
    for (const std::string& line : c.places(DrivePath(board.dir), unc.name)) lines = With(lines, line);
    PrepareBoard(board, lines, file);
    RunResult run = RunPelidor(board);

    EXPECT_TRUE(RanWith(run, 0));
    EXPECT_TRUE(SameBytes(AllMarked(file), ReadFile(board.Path("MSGS"))));
    EXPECT_TRUE(SameBytes(ReadFile(reference.Path(output)), ReadFile(board.Path(output))));
    EXPECT_TRUE(SameBytes(ReadFile(reference.Path("PELIDOR.LOG")), ReadFile(board.Path("PELIDOR.LOG"))));
    EXPECT_EQ(ListTree(board.dir), ListTree(reference.dir));
  }
}

// ---------------------------------------------------------------------------
// Names Windows cannot use as written

struct NameCase {
  const char* name;
  // Over BaseConfig(); "{board}" is the board directory as a drive path.
  // The last line's key is the one --check finds at fault.
  std::vector<std::string> config;
  std::vector<std::string> dirs;    // made in the board beside netmail and outbound
  std::string named;                // what the words name
  std::string reason;               // why, in the words the message file gets
};

const char kDot[] = "ends in a dot, which Windows would drop from the name";
const char kBlank[] = "ends in a blank, which Windows would drop from the name";
const char kDevice[] = "is a device name on Windows, not a file";

// Windows drops a trailing dot or blank from every part of a path, so that
// "MSGS." opens MSGS; a device name (NUL, CON, also with an extension) is the
// device wherever it stands. Each is refused in words: the run stops before
// a message is read, writes nothing and leaves the message file alone.
TEST(WindowsRows, NamesWindowsCannotUseAreRefusedInWords) {
  E2E_REQUIRE_FAKETIME();
  const std::vector<NameCase> cases = {
      {"message file with a trailing dot", {"MSGBASE MSGS."}, {}, "MSGS\\.", kDot},
      {"netmail directory with a trailing dot", {"NETMAIL netmail."}, {}, "netmail\\.", kDot},
      {"outbound with a trailing dot", {"FLAVOR OUT", "OUTBOUND outbound."}, {}, "outbound\\.",
       kDot},
      {"a directory part with a trailing blank",
       {"NETMAIL box \\netmail"}, {"box", "box/netmail"}, "box ", kBlank},
      {"a directory part with a trailing dot", {"NETMAIL box.\\netmail"}, {"box", "box/netmail"},
       "box\\.", kDot},
      {"message file NUL", {"MSGBASE NUL"}, {}, "NUL", kDevice},
      {"message file CON", {"MSGBASE CON"}, {}, "CON", kDevice},
      {"message file nul.def", {"MSGBASE nul.def"}, {}, "nul\\.def", kDevice},
      {"netmail directory CON", {"NETMAIL CON"}, {}, "CON", kDevice},
      {"netmail directory com1.msg", {"NETMAIL com1.msg"}, {}, "com1", kDevice},
      {"outbound NUL", {"FLAVOR OUT", "OUTBOUND NUL"}, {}, "NUL", kDevice},
      {"outbound under a device", {"FLAVOR OUT", "OUTBOUND aux\\outbound"}, {}, "aux", kDevice},
      {"netmail directory NUL", {"NETMAIL NUL"}, {}, "NUL", kDevice},
      {"netmail directory COM1", {"NETMAIL COM1"}, {}, "COM1", kDevice},
      {"netmail directory on a drive with a trailing dot", {"NETMAIL {board}\\netmail."}, {},
       "netmail\\.", kDot},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    std::vector<std::string> config = BaseConfig();
    for (std::string line : c.config) {
      const size_t at = line.find("{board}");
      if (at != std::string::npos) line.replace(at, 7, DrivePath(board.dir));
      config = With(config, line);
    }
    PrepareBoard(board, config, OneWaiting());
    for (const std::string& dir : c.dirs) MakeDir(board.Path(dir));
    const std::string before = ReadFile(board.Path("MSGS"));
    const std::vector<std::string> treeBefore = ListTree(board.dir);
    RunResult run = RunPelidor(board);

    EXPECT_TRUE(RanWith(run, 1));
    EXPECT_TRUE(SameBytes(before, ReadFile(board.Path("MSGS"))));
    std::vector<std::string> treeAfter = ListTree(board.dir);
    for (const char* own : {"PELIDOR.LOG", "PELIDOR.MID"})
      treeAfter.erase(std::remove(treeAfter.begin(), treeAfter.end(), own), treeAfter.end());
    EXPECT_EQ(treeAfter, treeBefore);
    const std::string log = ReadFile(board.Path("PELIDOR.LOG"));
    EXPECT_TRUE(std::regex_search(log, std::regex(c.named)))
        << "the log does not name " << c.named << ":\n" << Printable(log);
    EXPECT_TRUE(std::regex_search(run.output, std::regex(c.named)))
        << "the screen does not name " << c.named << ":\n" << run.output;
    // The same words for a directory as for the message file: never taken
    // for a directory that is merely missing.
    EXPECT_NE(log.find(c.reason), std::string::npos) << Printable(log);
    EXPECT_EQ(log.find("directory not found"), std::string::npos) << Printable(log);
    // --check names the same fault as the run and predicts its stop.
    RunResult check = RunPelidorWith(board, {"--check"});
    EXPECT_TRUE(RanWith(check, 1)) << check.output;
    EXPECT_NE(check.output.find(c.reason), std::string::npos) << check.output;
    // The line of the key at fault says so in the same words, not that the
    // file or directory is missing.
    const std::string key = c.config.back().substr(0, c.config.back().find(' '));
    const std::regex keyLine("(^|\n)(PROBLEM|WARNING) +" + key + " \"[^\r\n]*");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(check.output, found, keyLine))
        << "no warning on " << key << ":\n" << check.output;
    EXPECT_NE(found.str().find(c.reason), std::string::npos) << found.str();
    EXPECT_EQ(found.str().find(" not found"), std::string::npos) << found.str();
  }
}

// ---------------------------------------------------------------------------
// Words and text as Windows shows them

// Every line of `text` ends with CR LF (and `text` ends with a line end).
bool AllCrLf(const std::string& text) {
  if (text.empty() || text.back() != '\n') return false;
  for (size_t i = text.find('\n'); i != std::string::npos; i = text.find('\n', i + 1)) {
    if (i == 0 || text[i - 1] != '\r') return false;
  }
  return true;
}

// Paths in words use "\" however PELIDOR.CFG writes them; the transcript,
// --check and --help end their lines with CR LF, as the log does.
TEST(WindowsRows, PathsInWordsUseBackslashesAndTextLinesEndWithCrLf) {
  E2E_REQUIRE_FAKETIME();
  struct Case {
    const char* name;
    std::string (*netmail)(const Board&);  // as written in PELIDOR.CFG
  };
  const std::vector<Case> cases = {
      {"written with /", [](const Board& b) { return b.Shown() + "/no/such/netmail"; }},
      {"written with \\", [](const Board& b) { return DrivePath(b.dir) + "\\no\\such\\netmail"; }},
      {"written with both", [](const Board& b) { return b.Shown() + "/no\\such/netmail"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    PrepareBoard(board, With(BaseConfig(), "NETMAIL " + c.netmail(board)), OneWaiting());
    const std::string where = DrivePath(board.dir) + "\\no\\such\\netmail: directory not found";
    RunResult run = RunPelidorWith(board, {});
    RunResult check = RunPelidorWith(board, {"--check"});
    const std::string log = ReadFile(board.Path("PELIDOR.LOG"));

    EXPECT_TRUE(RanWith(run, 1)) << run.output;
    EXPECT_NE(log.find(where), std::string::npos) << Printable(log);
    EXPECT_NE(run.output.find(where), std::string::npos) << run.output;
    EXPECT_NE(check.output.find(where), std::string::npos) << check.output;
    EXPECT_NE(check.output.find("board in " + DrivePath(board.dir) + "; nothing is changed\r\n"),
              std::string::npos)
        << check.output;
    EXPECT_TRUE(AllCrLf(run.output)) << Printable(run.output);
    EXPECT_TRUE(AllCrLf(check.output)) << Printable(check.output);
  }
  Board board;
  RunResult help = RunPelidorWith(board, {"--help"});
  EXPECT_TRUE(RanWith(help, 0));
  EXPECT_TRUE(AllCrLf(help.output)) << Printable(help.output);
}

// A path PELIDOR.CFG writes in the board's code page (437: "ma\xA4ana" is
// "ma<n with tilde>ana") is shown in that code page wherever words name it,
// as the sysop wrote it: every line of --check the same way (--check shows
// bytes from 128 up as \xNN), the log with the same bytes, the screen with
// the glyphs of those bytes. On disk the directory's name is in the
// system's characters (UTF-8 under wine).
TEST(WindowsRows, PathInTheBoardsCodePageIsShownOneWay) {
  E2E_REQUIRE_FAKETIME();
  const std::string name = "ma\xA4" "ana";
  const std::string onDisk = "ma\xC3\xB1" "ana";
  const std::string checkShows = "ma\\xA4ana";
  struct Case {
    const char* name;
    std::string (*netmail)(const Board&, const std::string& name);  // as written in PELIDOR.CFG
    bool made;     // the directory is there
    int exitCode;  // of the check and the run
  };
  const std::vector<Case> cases = {
      {"missing, written with \\",
       [](const Board& b, const std::string& n) { return DrivePath(b.dir) + "\\" + n; }, false, 1},
      {"missing, written with /",
       [](const Board& b, const std::string& n) { return "Z:" + b.dir + "/" + n; }, false, 1},
      {"there", [](const Board& b, const std::string& n) { return DrivePath(b.dir) + "\\" + n; },
       true, 0},
      {"with a trailing dot",
       [](const Board& b, const std::string& n) { return DrivePath(b.dir) + "\\" + n + "."; }, true,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    PrepareBoard(board, With(BaseConfig(), "NETMAIL " + c.netmail(board, name)), OneWaiting());
    if (c.made) MakeDir(board.Path(onDisk));
    RunResult check = RunPelidorWith(board, {"--check"});
    EXPECT_TRUE(RanWith(check, c.exitCode)) << check.output;
    // Every line naming the directory names it the one way, but the line
    // that repeats PELIDOR.CFG's value, which keeps it as written there.
    int naming = 0;
    for (size_t start = 0; start < check.output.size();) {
      size_t end = check.output.find('\n', start);
      if (end == std::string::npos) end = check.output.size();
      const std::string line = check.output.substr(start, end - start);
      start = end + 1;
      if (line.find("ma\\x") == std::string::npos || line.find("NETMAIL: ") != std::string::npos) {
        continue;
      }
      ++naming;
      EXPECT_NE(line.find(DrivePath(board.dir) + "\\" + checkShows), std::string::npos) << line;
      EXPECT_EQ(line.find("\\xC3"), std::string::npos) << line;
    }
    EXPECT_GE(naming, 2) << check.output;

    RunResult run = RunPelidorWith(board, {});
    EXPECT_TRUE(RanWith(run, c.exitCode)) << run.output;
    if (c.exitCode == 0) continue;
    const std::string log = ReadFile(board.Path("PELIDOR.LOG"));
    EXPECT_NE(log.find(DrivePath(board.dir) + "\\" + name), std::string::npos) << Printable(log);
    EXPECT_EQ(log.find("\xC3"), std::string::npos) << Printable(log);
    // The transcript gives each byte its code page 437 glyph: the n with a
    // tilde, not the two glyphs of its UTF-8 bytes (the first a box corner).
    EXPECT_NE(run.output.find(DrivePath(board.dir) + "\\" + onDisk), std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("\xE2\x94\x9C"), std::string::npos) << run.output;
  }
}

// cmd leaves "*" and "?" to the program: pelidor-dump matches them itself
// and names each file as given, one "\" between its parts.
TEST(WindowsRows, DumpMatchesWildcardsItselfAndNamesFilesAsGiven) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  PrepareBoard(board, Packets(), OneWaiting());
  WriteFile(board.Path("outbound/00640002.OUT"), ExistingPacket());
  WriteFile(board.Path("outbound/00640002.bsy"), "");
  WriteFile(board.Path("outbound/notes.txt"), "not a packet");
  RunResult dump = RunProgram(board, DUMP_BINARY, {"outbound\\*.out", "outbound\\0064000?.OUT"}, true);
  EXPECT_TRUE(RanWith(dump, 0)) << dump.output;
  const std::string shown = "== outbound\\00640002.OUT: ";
  size_t first = dump.output.find(shown);
  ASSERT_NE(first, std::string::npos) << dump.output;
  // Both arguments name the one packet.
  EXPECT_NE(dump.output.find(shown, first + 1), std::string::npos) << dump.output;
  EXPECT_EQ(dump.output.find("\\\\"), std::string::npos) << dump.output;
  EXPECT_EQ(dump.output.find("bsy"), std::string::npos) << dump.output;
  EXPECT_EQ(dump.output.find("notes"), std::string::npos) << dump.output;
  // A pattern that matches nothing is named as written, and said to be so.
  RunResult none = RunProgram(board, DUMP_BINARY, {"outbound\\*.cut"}, true);
  EXPECT_TRUE(RanWith(none, 1));
  EXPECT_EQ(none.output, "");
  EXPECT_EQ(none.errors, "pelidor-dump: outbound\\*.cut: no file matches\r\n");
}

// ---------------------------------------------------------------------------
// Read-only files

// Marks a file read-only as Windows does (wine keeps the attribute as the
// file's write bits) and, since the tests run as root, for whom wine opens
// it for writing all the same, makes it immutable, so that the program is
// refused access as Windows refuses it. Undone at the end.
struct ReadOnlyFile {
  std::string path;
  bool made = false;
  explicit ReadOnlyFile(const std::string& p) : path(p) {
    if (chmod(path.c_str(), 0444) != 0) return;
    made = std::system(("chattr +i '" + path + "' 2>/dev/null").c_str()) == 0;
  }
  ~ReadOnlyFile() {
    if (made) std::system(("chattr -i '" + path + "'").c_str());
    chmod(path.c_str(), 0644);
  }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
};

TEST(WindowsRows, ReadOnlyMessageFileStopsTheRun) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  PrepareBoard(board, BaseConfig(), OneWaiting());
  const std::string before = ReadFile(board.Path("MSGS"));
  RunResult run;
  {
    ReadOnlyFile readOnly(board.Path("MSGS"));
    if (!readOnly.made) GTEST_SKIP() << "chattr +i is refused here";
    run = RunPelidor(board);
  }
  ExpectSystemFailure(board, run, before, "MSGS", "(access|permission) denied");
}

// A packet for the destination that is read-only: as with any packet
// Pelidor may not write, it is left alone with its bytes, the message goes
// to the netmail directory instead, and the log says why in words.
TEST(WindowsRows, ReadOnlyPacketIsLeftAloneAndTheMessageDiverted) {
  E2E_REQUIRE_FAKETIME();
  Board board;
  const MessageFile file = OneWaiting();
  PrepareBoard(board, Packets(), file);
  const std::string packet = ExistingPacket();
  WriteFile(board.Path("outbound/00640001.out"), packet);
  RunResult run;
  {
    ReadOnlyFile readOnly(board.Path("outbound/00640001.out"));
    if (!readOnly.made) GTEST_SKIP() << "chattr +i is refused here";
    run = RunPelidor(board);
  }
  EXPECT_TRUE(RanWith(run, 0));
  EXPECT_TRUE(SameBytes(AllMarked(file), ReadFile(board.Path("MSGS"))));
  EXPECT_TRUE(SameBytes(packet, ReadFile(board.Path("outbound/00640001.out"))));
  EXPECT_EQ(ListDir(board.Path("netmail")), std::vector<std::string>{"2.msg"});
  EXPECT_TRUE(SameBytes(
      BeginLine() +
          "* Pelidor left outbound\\00640001.out alone: cannot open outbound\\00640001.out: "
          "permission denied; the message went to the Netmail area\r\n" +
          StoredExportLine("John Smith", "1:234/56", "BOB JONES", "1:100/1", "2.MSG") +
          EndLine(),
      ReadFile(board.Path("PELIDOR.LOG"))));
}

// ---------------------------------------------------------------------------
// A file held open by another program without sharing

// Starts the Windows helper that opens `path` with share mode 0, and waits
// until it holds the file; Release() lets it go and waits for it to end.
struct HeldFile {
  pid_t pid = -1;
  std::string ready;
  HeldFile(const Board& board, const std::string& path) : ready(board.root + "/held.ready") {
    pid = fork();
    if (pid == 0) {
      const std::string file = DrivePath(path), flag = DrivePath(ready);
      execlp("wine", "wine", HOLDER_BINARY, file.c_str(), flag.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Exists(ready) && std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  bool Holding() const { return pid > 0 && Exists(ready); }
  void Release() {
    if (pid <= 0) return;
    unlink(ready.c_str());
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (waitpid(pid, &status, WNOHANG) != pid) {
      if (std::chrono::steady_clock::now() >= deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid = -1;
  }
  ~HeldFile() { Release(); }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
};

struct HeldCase {
  const char* name;
  std::vector<std::string> config;
  std::string held;     // in the board
  std::string named;    // as the words name it (a regular expression)
};

// A sharing violation is a failure of the system: the run stops with words
// naming the file, exit 1, nothing marked, and the held file is unchanged.
TEST(WindowsRows, FileHeldWithoutSharingStopsTheRun) {
  E2E_REQUIRE_FAKETIME();
  const std::vector<HeldCase> cases = {
      {"message file", BaseConfig(), "MSGS", "MSGS"},
      {"packet to append to", Packets(), "outbound/00640001.out", "00640001\\.out"},
  };
  for (const HeldCase& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    PrepareBoard(board, c.config, OneWaiting());
    if (c.held != "MSGS") WriteFile(board.Path(c.held), ExistingPacket());
    const std::string before = ReadFile(board.Path("MSGS"));
    const std::string heldBefore = ReadFile(board.Path(c.held));
    RunResult run;
    {
      HeldFile held(board, board.Path(c.held));
      ASSERT_TRUE(held.Holding()) << "the helper does not hold " << c.held;
      run = RunPelidor(board);
      held.Release();
    }
    ExpectSystemFailure(board, run, before, c.named, "in use by another program");
    EXPECT_TRUE(SameBytes(heldBefore, ReadFile(board.Path(c.held))));
  }
}

// ---------------------------------------------------------------------------
// A batch file as MSGFORM

// A batch file runs only through cmd.exe, which reads its own syntax in the
// arguments (a caller's name with "&" would run commands): it is refused in
// words and never run. The message is handled as without a letter poster.
TEST(WindowsRows, BatchFileAsMsgformIsRefusedAndNeverRun) {
  E2E_REQUIRE_FAKETIME();
  for (const char* name : {"MSGFORM.BAT", "msgform.cmd"}) {
    SCOPED_TRACE(name);
    Board board;
    MakeDir(board.root + "/calls");
    WriteFile(board.Path(name), "@echo off\r\necho ran> ..\\calls\\ran\r\n");
    Message message;
    message.lines = {"NO ADDRESS", "Hi"};
    MessageFile file;
    file.messages = {message};
    PrepareBoard(board, With(BaseConfig(), "ELVISMODE 1"), file);
    RunResult run = RunPelidor(board);

    EXPECT_TRUE(RanWith(run, 2));
    EXPECT_FALSE(Exists(board.root + "/calls/ran")) << "the batch file ran";
    EXPECT_TRUE(SameBytes(AllMarked(file), ReadFile(board.Path("MSGS"))));
    EXPECT_FALSE(Exists(board.Path("PELIDOR.LTR")));
    const std::string log = ReadFile(board.Path("PELIDOR.LOG"));
    const std::regex refused(
        "\\* Pelidor could not post the letter to JOHN SMITH: MSGFORM [^\r\n]*\\.(BAT|bat|CMD|cmd)"
        "[^\r\n]*\r\n");
    EXPECT_TRUE(std::regex_search(log, refused)) << Printable(log);
    EXPECT_NE(run.output.find("MSGFORM"), std::string::npos) << run.output;
  }
}

// The demo board on Windows gets a copy of the letter poster, not a link:
// MSGFORM.EXE holds the poster's bytes, and make-demo-board's words say it
// was copied.
TEST(WindowsRows, DemoBoardCopiesThePosterAndSaysSo) {
  Board board;
  const std::string poster = DrivePath(kMsgformBinary);
  RunResult made = RunProgram(board, kDemoBinary, {"demo", poster}, kUnderWine);

  ASSERT_TRUE(RanWith(made, 0)) << made.output;
  EXPECT_TRUE(SameBytes(ReadFile(kMsgformBinary), ReadFile(board.Path("demo/MSGFORM.EXE"))));
  EXPECT_NE(made.output.find("MSGFORM.EXE copied from " + poster), std::string::npos) << made.output;
  EXPECT_EQ(made.output.find("->"), std::string::npos) << made.output;
}

}  // namespace
}  // namespace e2e
