/*
 * Test support for end-to-end runs of the program. A Board makes a fresh temporary tree whose
 * "board" subdirectory is the program's working directory, and removes the tree when it goes out
 * of scope unless the test failed meanwhile. Helpers fill that directory with a CRLF config and
 * message, packet and import files built by the format encoders. Launch then runs the program
 * under faketime at the Board's clock, optionally through wine, with a 20 s limit, capturing
 * output into run-N files under the root. Assertion helpers check how the run ended and compare
 * its output line by line or byte by byte.
 */
#include "board.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

// The process environment, copied by Launch into each run's environment after dropping clock,
// zone, preload and optionally PATH entries.
extern char** environ;

namespace e2e {

namespace {

// Walks PATH split on ':' and returns the first executable name found, or "" when none is; an
// empty entry means the current directory, so PATH "a::b" tries a/name, ./name, then b/name. An
// unset PATH falls back to "/usr/bin:/bin".
std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  // The <= bound also visits the empty entry after a trailing ':', so "a:" tries a/name and then
  // ./name.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// lstat keeps symlinks from being followed, so a link to a directory is unlinked rather than
// emptied; errors are ignored throughout.
void RemoveTree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    // Restoring owner access first lets a directory a test made unreadable or unwritable still be
    // listed and emptied.
    chmod(path.c_str(), 0700);
    for (const std::string& name : ListDir(path)) RemoveTree(path + "/" + name);
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

// Strips only spaces, not tabs or CR; an all-space or empty text gives "".
std::string Trim(const std::string& text) {
  size_t begin = text.find_first_not_of(' ');
  if (begin == std::string::npos) return "";
  size_t end = text.find_last_not_of(' ');
  return text.substr(begin, end - begin + 1);
}

// The key is everything before the first space, e.g. "SYSOP Joe Sysop" gives "SYSOP"; a line with
// no space is its own key.
std::string ConfigKey(const std::string& line) {
  size_t blank = line.find(' ');
  return line.substr(0, blank);
}

// Failed checks of the running test so far.
int FailureCount() {
  // Outside a running test there is no test info, so 0 is returned.
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  if (info == nullptr) return 0;
  const ::testing::TestResult* result = info->result();
  int failed = 0;
  for (int i = 0; i < result->total_part_count(); ++i)
    if (result->GetTestPartResult(i).failed()) ++failed;
  return failed;
}

}  // namespace

// ---------------------------------------------------------------------------

Board::Board() {
  // Taken at construction so the destructor can tell whether checks failed during this Board's
  // lifetime only.
  failuresBefore = FailureCount();
  // mkdtemp rewrites the Xs in place, so the template must be a writable array, not a literal.
  char pattern[] = "/tmp/pelidor-e2e-XXXXXX";
  char* made = mkdtemp(pattern);
  if (made == nullptr) {
    ADD_FAILURE() << "mkdtemp failed: " << std::strerror(errno);
    // root stays empty, which makes the destructor do nothing.
    return;
  }
  root = made;
  // The program only sees this subdirectory; run-N.out/.err files go into root beside it, so they
  // never appear in the board's own listings.
  dir = root + "/board";
  MakeDir(dir);
}

Board::~Board() {
  if (root.empty()) return;
  // A failure added since construction keeps the whole tree and prints its path.
  if (FailureCount() > failuresBefore) {
    std::fprintf(stderr, "[  board   ] kept for inspection: %s\n", root.c_str());
    return;
  }
  RemoveTree(root);
}

std::string Board::Path(const std::string& relative) const {
  return dir + "/" + relative;
}

bool FaketimeAvailable() { return !FindOnPath("faketime").empty(); }

namespace {

// The faketime wrapper keeps a semaphore and a shared-memory file named by
// its process id in /dev/shm and removes them when it ends; one that was
// killed (a run that timed out) leaves them, and a later wrapper given the
// same id then refuses to start. Those of ended processes are removed.
void RemoveStaleFaketimeFiles() {
  // Group 2 captures the process id; regex_match needs the whole name to fit, so other files are
  // left alone.
  static const std::regex own("(sem\\.faketime_sem_|faketime_shm_)([0-9]+)");
  for (const std::string& name : ListDir("/dev/shm")) {
    std::smatch m;
    if (!std::regex_match(name, m, own)) continue;
    const long pid = std::atol(m[2].str().c_str());
    // Only ESRCH (no such process) counts as ended; a process that exists but cannot be signalled
    // keeps its files.
    if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
      unlink(("/dev/shm/" + name).c_str());
  }
}

// `wineserver -p`: a persistent wineserver for WINEPREFIX, started outside
// faketime; it ends at once when one runs already.
bool EnsureWineserver() {
  // False when wineserver is not on PATH, fork fails, exec fails (127) or it ends by a signal; any
  // other exit code, including the one for a server already running, counts as success.
  std::string server = FindOnPath("wineserver");
  if (server.empty()) return false;
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    execl(server.c_str(), server.c_str(), "-p", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) != 127;
}

// Runs the program with `extraArgs`, behind the command `prefix` when one
// is given; stderr goes into its own file when `splitErrors` is set, else
// with stdout into one.
RunResult Launch(Board& board, const std::string& path,
                 const std::vector<std::string>& extraArgs, bool splitErrors,
                 const std::vector<std::string>& prefix = {},
                 const std::string& program = kPelidorBinary, bool underWine = kUnderWine) {
  RunResult result;
  // Each run of one Board gets its own number, so the second run writes run-2.out and run-2.err.
  board.runs += 1;
  result.outputPath = board.root + "/run-" + std::to_string(board.runs) + ".out";
  const std::string errorPath = board.root + "/run-" + std::to_string(board.runs) + ".err";

  // Checked before forking so a missing build is reported plainly rather than as exit 127.
  if (access(program.c_str(), X_OK) != 0) {
    ADD_FAILURE() << "the program is not built: " << program;
    return result;
  }
  std::string faketime = FindOnPath("faketime");
  RemoveStaleFaketimeFiles();
  std::vector<std::string> env;
  // The inherited zone, faketime and preload settings, and PATH when an override is given, are
  // dropped so only the values added below reach the run.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string item = *entry;
    if (item.rfind("TZ=", 0) == 0 || item.rfind("FAKETIME", 0) == 0 ||
        item.rfind("LD_PRELOAD=", 0) == 0 ||
        (!path.empty() && item.rfind("PATH=", 0) == 0))
      continue;
    env.push_back(item);
  }
  // A fixed zone keeps dates derived from the fixed clock the same on every host.
  env.push_back("TZ=UTC");
  // File times as on disk: a test that dates a file (a busy flag "13 hours
  // old") sets its time against the fixed clock.
  // (Under wine also the prefix's own files: with their times faked, wine
  // takes its prefix for an old one and sets it up again.)
  env.push_back("NO_FAKE_STAT=1");
  // Leaves the monotonic clock unfaked for runs under wine.
  if (underWine) env.push_back("FAKETIME_DONT_FAKE_MONOTONIC=1");
  if (!path.empty()) env.push_back("PATH=" + path);

  // The command becomes prefix..., faketime, -f, clock, [wine], program, extraArgs; e.g. with no
  // prefix and no wine: faketime -f <clock> <program> <args>.
  std::vector<std::string> args = prefix;
  for (const std::string& arg : {faketime, std::string("-f"), board.clock}) args.push_back(arg);
  if (underWine) {
    std::string wine = FindOnPath("wine");
    if (wine.empty()) {
      ADD_FAILURE() << "wine is not on PATH";
      return result;
    }
    args.push_back(wine);
    // The wineserver runs outside faketime: one that a run under faketime
    // started would keep the fixed clock for its own timers. Started here
    // (it stays) unless one runs already.
    if (!EnsureWineserver()) {
      ADD_FAILURE() << "cannot start wineserver -p";
      return result;
    }
  }
  args.push_back(program);
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  // execve does not search PATH, so a bare first word is resolved here against this process's
  // PATH, not the override given to the run.
  if (args[0].find('/') == std::string::npos) args[0] = FindOnPath(args[0]);
  if (args[0].empty()) {
    ADD_FAILURE() << "not found on PATH: " << prefix[0];
    return result;
  }
  // argv and envp point into the args and env strings, which stay alive until the fork and exec
  // below.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& item : env) envp.push_back(item.data());
  envp.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork failed: " << std::strerror(errno);
    return result;
  }
  if (pid == 0) {
    // Both child and parent set the group so it exists whichever runs first; kill(-pid) then
    // reaches every process the run started.
    setpgid(0, 0);
    // stdin from /dev/null, so a prompt for input sees end of file instead of waiting.
    int in = open("/dev/null", O_RDONLY);
    int out = open(result.outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // When not split, err is the same descriptor as out, giving stderr and stdout in one file.
    int err = splitErrors ? open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644) : out;
    // 126 marks setup failure and 127 a failed exec; EndedOrderly reports both as "could not be
    // started".
    if (in < 0 || out < 0 || err < 0 || chdir(board.dir.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    close(in);
    close(out);
    // Only a separate stderr descriptor is closed; otherwise it was out, already closed.
    if (splitErrors) close(err);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  setpgid(pid, pid);

  // Polls every 2 ms; past the 20 s deadline the whole process group is killed and the child
  // reaped, so no zombie remains.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int status = 0;
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      result.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Anything the run left in its process group (a stray MSGFORM) ends here.
  // Not under wine: the services wine starts on demand (winedevice,
  // explorer) stay in the group of the run that started them and are
  // wine's own, shared by every later run; killed, they take the
  // wineserver's connections with them.
  if (!underWine || result.timedOut) kill(-pid, SIGKILL);

  // On a timeout, exitCode and signal are left as RunResult holds them by default.
  if (!result.timedOut) {
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  }
  // Output is read even for failed or timed-out runs so assertions can show it.
  result.output = ReadFile(result.outputPath);
  if (splitErrors) result.errors = ReadFile(errorPath);
  if (result.timedOut) ADD_FAILURE() << "the run did not end within 20 s";
  return result;
}

}  // namespace

// No arguments; stderr shares the output file with stdout.
RunResult RunPelidor(Board& board, const std::string& path) {
  return Launch(board, path, {}, false);
}

// Passes arguments and keeps stderr in its own file, read into errors.
RunResult RunPelidorWith(Board& board, const std::vector<std::string>& args,
                         const std::string& path) {
  return Launch(board, path, args, true);
}

::testing::AssertionResult EndedOrderly(const RunResult& run) {
  // Checked in this order, so a timeout or a signal is reported before any exit-code meaning.
  if (run.timedOut) return ::testing::AssertionFailure() << "timed out after 20 s";
  if (run.signal != 0)
    return ::testing::AssertionFailure()
           << "ended by signal " << run.signal << "; output:\n" << run.output;
  if (run.exitCode == 126 || run.exitCode == 127)
    return ::testing::AssertionFailure()
           << "could not be started (exit " << run.exitCode << ")";
  // Output redirected to a file must hold no ESC byte, i.e. no terminal control sequences.
  if (run.output.find('\x1B') != std::string::npos)
    return ::testing::AssertionFailure()
           << "redirected output holds an escape byte: " << Printable(run.output);
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult RanWith(const RunResult& run, int exitCode) {
  ::testing::AssertionResult orderly = EndedOrderly(run);
  // A disorderly end is returned as is, so a timeout is not misreported as a wrong exit code.
  if (!orderly) return orderly;
  if (run.exitCode != exitCode)
    return ::testing::AssertionFailure()
           << "exit code " << run.exitCode << ", expected " << exitCode
           << "; output:\n" << run.output;
  return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------

void WriteFile(const std::string& path, const std::string& bytes) {
  // Truncates any existing file; binary mode writes CR LF and NUL bytes unchanged.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing or unreadable file reads as "", the same as an empty one.
  if (!in) return "";
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool Exists(const std::string& path) {
  struct stat st;
  // lstat, so a dangling symlink still exists; IsDirectory below uses stat and follows links.
  return lstat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void MakeDir(const std::string& path) {
  // An existing entry of any kind at path is accepted silently.
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
    ADD_FAILURE() << "mkdir " << path << ": " << std::strerror(errno);
}

void MakeExecutable(const std::string& path) {
  if (chmod(path.c_str(), 0755) != 0)
    ADD_FAILURE() << "chmod " << path << ": " << std::strerror(errno);
}

// Sorted names without "." and ".."; an unopenable directory gives an empty list.
std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// Returns paths relative to path, directories with a trailing '/' followed by their contents, e.g.
// {"a/", "a/b", "c"}; lstat means links to directories are listed as plain entries, not entered.
std::vector<std::string> ListTree(const std::string& path) {
  std::vector<std::string> files;
  for (const std::string& name : ListDir(path)) {
    std::string full = path + "/" + name;
    struct stat st;
    if (lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      files.push_back(name + "/");
      for (const std::string& inner : ListTree(full)) files.push_back(name + "/" + inner);
    } else {
      files.push_back(name);
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// ---------------------------------------------------------------------------

std::vector<std::string> BaseConfig() {
  // The names MSGS, netmail and outbound here are the ones PrepareBoard creates, so a config that
  // renames them needs its own files.
  return {
      "; end-to-end test board",
      "SYSOP Joe Sysop",
      "MSGBASE MSGS",
      "ELVISMODE 0",
      "EXPLETIVE Rats!",
      "KILLSENT 0",
      "NETMAIL netmail",
      "ADDRESS 1:234/56",
      "FLAVOR MSG",
      "OUTBOUND outbound",
  };
}

// Replaces the first line whose key matches, e.g. With(BaseConfig(), "KILLSENT 1") turns "KILLSENT
// 0" into "KILLSENT 1"; with no match the line is appended.
std::vector<std::string> With(std::vector<std::string> lines, const std::string& line) {
  for (std::string& existing : lines) {
    if (ConfigKey(existing) == ConfigKey(line)) {
      existing = line;
      return lines;
    }
  }
  lines.push_back(line);
  return lines;
}

// Removes every line with the key, not just the first.
std::vector<std::string> Without(std::vector<std::string> lines, const std::string& key) {
  lines.erase(std::remove_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return ConfigKey(line) == key; }),
              lines.end());
  return lines;
}

void WriteConfig(const Board& board, const std::vector<std::string>& lines) {
  std::string text;
  // Each line, the last included, ends in CR LF.
  for (const std::string& line : lines) text += line + "\r\n";
  WriteFile(board.Path("PELIDOR.CFG"), text);
}

// ---------------------------------------------------------------------------

std::string CheckpointRecord(int firstHeader, int endRecord, const std::string& nodeCount) {
  return testfmt::CheckpointRecord(std::to_string(firstHeader), std::to_string(endRecord),
                                   nodeCount);
}

::testing::AssertionResult OnlyHeadersMarked(const std::string& before,
                                             const std::string& after) {
  // An empty fault text from MarkingFault means only headers changed as marking allows.
  std::string fault = testfmt::MarkingFault(before, after);
  if (!fault.empty()) return ::testing::AssertionFailure() << fault;
  return ::testing::AssertionSuccess();
}

void PrepareBoard(const Board& board, const std::vector<std::string>& config,
                  const MessageFile& file) {
  // Writes the config and the message base under fixed names regardless of what the config lines
  // say.
  WriteConfig(board, config);
  WriteFile(board.Path("MSGS"), BuildMessageFile(file));
  MakeDir(board.Path("netmail"));
  MakeDir(board.Path("outbound"));
}

// ---------------------------------------------------------------------------

std::string BeginLine() { return std::string(kShortPrefix) + "Pelidor (1.01) Begin\r\n"; }

// The space before CR LF is part of the expected bytes; it matters for SameBytes, while HasLine
// trims it.
std::string EndLine() { return std::string(kShortPrefix) + "Pelidor (1.01) End \r\n"; }

std::string ProblemLines(const std::string& word, const std::string& code,
                         const std::string& msgNumber, const std::string& label) {
  // Both lines carry the short prefix plus one space; the code is set between two spaces on each
  // side.
  std::string longPrefix = std::string(kShortPrefix) + " ";
  return longPrefix + word + " Error was  " + code + "  on message " + msgNumber + "\r\n" +
         longPrefix + word + " " + label + " problem?\r\n";
}

std::string MaskCodes(const std::string& log) {
  // Replaces any numeric code with ##, e.g. " Error was  5  on message " becomes " Error was  ##
  // on message ", so expected logs do not depend on the code value.
  static const std::regex code(" Error was  [0-9]+  on message ");
  return std::regex_replace(log, code, " Error was  ##  on message ");
}

std::string StoredExportLine(const std::string& from, const std::string& origin,
                             const std::string& to, const std::string& destination,
                             const std::string& fileName) {
  // Differs from PacketExportLine only by the file name in parentheses.
  return "  From:  " + from + " @ " + origin + " To:  " + to + " @ " + destination + " (" +
         fileName + ")\r\n";
}

std::string PacketExportLine(const std::string& from, const std::string& origin,
                             const std::string& to, const std::string& destination) {
  return "  From:  " + from + " @ " + origin + " To:  " + to + " @ " + destination + "\r\n";
}

// Splits on '\n' and strips trailing CR and spaces; a final line without a newline is kept, and a
// trailing newline adds no empty line.
std::vector<std::string> OutputLines(const std::string& output) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(output);
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

::testing::AssertionResult HasLinesInOrder(const std::string& output,
                                           const std::vector<std::string>& wanted) {
  std::vector<std::string> lines = OutputLines(output);
  // at only moves forward and a matched line is consumed, so wanted {A, B} fails against output B
  // then A, and two equal wanted lines need two output lines.
  size_t at = 0;
  for (const std::string& want : wanted) {
    bool found = false;
    while (at < lines.size()) {
      if (Trim(lines[at++]) == Trim(want)) {
        found = true;
        break;
      }
    }
    if (!found)
      return ::testing::AssertionFailure()
             << "missing (in this order) the line \"" << Printable(want)
             << "\" in the output:\n" << Printable(output);
  }
  return ::testing::AssertionSuccess();
}

bool HasLine(const std::string& output, const std::string& wanted) {
  for (const std::string& line : OutputLines(output))
    if (Trim(line) == Trim(wanted)) return true;
  return false;
}

::testing::AssertionResult SameBytes(const std::string& expected, const std::string& actual) {
  // at ends at the first differing offset, or at the shorter length when one is a prefix of the
  // other.
  if (expected == actual) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  // A window starts 48 bytes before the difference and shows 96 bytes; a difference at 100 shows
  // offsets 52 to 147, one at 30 starts at 0.
  size_t from = at < 48 ? 0 : at - 48;
  auto around = [&](const std::string& bytes) {
    // "<end>" marks a side that ends before the window starts.
    return from >= bytes.size() ? std::string("<end>") : Printable(bytes.substr(from, 96));
  };
  return ::testing::AssertionFailure()
         << "first difference at offset " << at << " (expected " << expected.size()
         << " bytes, got " << actual.size() << ")\n  expected from offset " << from << ": "
         << around(expected) << "\n  actual   from offset " << from << ": " << around(actual)
         << "\n  whole expected:\n" << Printable(expected.substr(0, 4096))
         << "\n  whole actual:\n" << Printable(actual.substr(0, 4096));
}

std::string WordsLine(const std::string& words) {
  return std::string(kShortPrefix) + " " + words + "\r\n";
}

RunResult RunProgram(Board& board, const std::string& program,
                     const std::vector<std::string>& args, bool underWine) {
  // Runs any program under faketime, optionally through wine, with stderr split and the inherited
  // PATH.
  return Launch(board, "", args, true, {}, program, underWine);
}

RunResult RunPelidorUnder(Board& board, const std::vector<std::string>& prefix) {
  // The prefix command runs first and is given faketime and the program as its arguments.
  return Launch(board, "", {}, false, prefix);
}

RunResult RunPelidorWithUnder(Board& board, const std::vector<std::string>& args,
                              const std::vector<std::string>& prefix) {
  return Launch(board, "", args, true, prefix);
}

std::string HostName() {
  char name[256] = {};
  // One byte is kept free so the array stays zero-terminated even if the name is cut short.
  gethostname(name, sizeof name - 1);
  return name;
}

std::string BootId() {
  // Trailing line ends are stripped; an unreadable file gives "-".
  std::string id = ReadFile("/proc/sys/kernel/random/boot_id");
  while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
  return id.empty() ? "-" : id;
}

pid_t EndedPid() {
  // The child exits at once and is reaped, so the returned id belongs to no running process unless
  // the system reuses it.
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  int status = 0;
  waitpid(pid, &status, 0);
  return pid;
}

std::string OwnFlag(long pid) {
  // With EndedPid as pid this names this host and boot with a process that has ended.
  return "Pelidor " + HostName() + " " + BootId() + " " + std::to_string(pid) + "\n";
}

std::string AllMarked(const MessageFile& file) {
  // A copy, so the caller's file keeps its unmarked headers.
  MessageFile after = file;
  for (Message& message : after.messages) message.header = Marked(message.header);
  return BuildMessageFile(after);
}

// One message from 1:234/56, the ADDRESS in BaseConfig, to 1:100/1.
std::string ExistingPacket() {
  Packet packet;
  packet.header.origNode = 56;
  packet.header.destNode = 1;
  packet.header.origNet = 234;
  packet.header.destNet = 100;
  packet.header.origZone = 1;
  packet.header.destZone = 1;
  PackedMessage earlier;
  earlier.origNode = 56;
  earlier.destNode = 1;
  earlier.origNet = 234;
  earlier.destNet = 100;
  earlier.dateTime = DateTimeField("01-02-92", "03:04:05");
  earlier.to = "Bob Jones";
  earlier.from = "Ann";
  earlier.subject = "Earlier";
  earlier.body = "earlier\r";
  packet.messages = {earlier};
  return EncodePacket(packet);
}

// ---------------------------------------------------------------------------
// The board the import tests post into

std::string ImportCheckpoint(int lastNumber, int nextFree) {
  // Record built with fields " 3", the last record and " 1", then the last number, next free
  // record and " 100" are written into it.
  std::string cp = testfmt::CheckpointRecord(" 3", " " + std::to_string(kImportLastRecord), " 1");
  testfmt::Put(cp, 1, 8, " " + std::to_string(lastNumber));
  testfmt::Put(cp, 75, 7, " " + std::to_string(nextFree));
  testfmt::Put(cp, 89, 7, " 100");
  return cp;
}

std::string ImportBoardFile(char nodeState) {
  // A blank 128-byte node record with a caller name and the given state byte at index 56.
  std::string node(128, ' ');
  testfmt::Put(node, 1, 31, "SOME CALLER");
  node[56] = nodeState;
  // Checkpoint then node fill records 1 and 2, so record 3 is the first free one; blank records
  // pad the file out to kImportLastRecord records.
  std::string file = ImportCheckpoint(0, 3) + node;
  while (file.size() < kImportLastRecord * testfmt::kRecord) file += std::string(testfmt::kRecord, ' ');
  return file;
}

std::string ImportBoardWithPosted(int lastNumber, const std::string& records) {
  std::string file = ImportBoardFile();
  // Records are written from record 3, so two whole records make the next free record 5.
  const int next = 3 + static_cast<int>(records.size() / testfmt::kRecord);
  file.replace(0, testfmt::kRecord, ImportCheckpoint(lastNumber, next));
  // Overwrites blank padding in place; the file keeps its size while the records fit.
  file.replace(2 * testfmt::kRecord, records.size(), records);
  return file;
}

std::string ImportedRecords(int number, const std::string& to, const std::vector<std::string>& lines) {
  const std::string text = TextRecords(lines);
  // Counts the header as one block plus the text records, e.g. two text records give " 3".
  const std::string blocks = " " + std::to_string(1 + text.size() / testfmt::kRecord);
  return EncodeHeader(testfmt::PostedHeader(std::to_string(number), "JOE SENDER", to, "09:00.00", "01-15-92",
                                            "HELLO", blocks)) +
         text;
}

std::vector<std::string> HelloLines(const std::string& text) {
  return {"FROM: 2:345/6 Joe Sender", "Reply: make the first line of your message   TO: 2:345/6", "", text};
}

Message Numbered(int n, const std::string& to) {
  Message m;
  // Right-aligned in four characters, e.g. 7 becomes "   7" and 123 becomes " 123".
  m.header.msgNumber = std::string(4 - std::to_string(n).size(), ' ') + std::to_string(n);
  m.lines = {to, "body of message " + std::to_string(n)};
  return m;
}

bool MarkedAt(const std::string& bytes, int record) {
  // Records are 1-based and 128 bytes long, checking byte 63 of the record; record 3 checks offset
  // 319, and an offset past the end gives false.
  size_t at = static_cast<size_t>(record - 1) * 128 + 58 + 5;
  return at < bytes.size() && bytes[at] == '.';
}

Packet PacketFrom(int zone, int net, int node, std::vector<PackedMessage> messages) {
  Packet p;
  p.header.origZone = static_cast<uint16_t>(zone);
  p.header.origNet = static_cast<uint16_t>(net);
  p.header.origNode = static_cast<uint16_t>(node);
  p.header.destZone = 1;
  p.header.destNet = 234;
  // The destination 1:234/56 is the ADDRESS in BaseConfig.
  p.header.destNode = 56;
  p.header.year = 1992;
  p.messages = std::move(messages);
  return p;
}

std::string ModeOf(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return "";
  char text[8];
  // Permission, setuid, setgid and sticky bits as four octal digits, e.g. "0755"; a missing path
  // gives "".
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return text;
}

std::map<std::string, std::string> TreeContents(const std::string& dir) {
  std::map<std::string, std::string> out;
  // Directory entries map to ""; files map to their whole contents.
  for (const std::string& name : ListTree(dir)) out[name] = name.back() == '/' ? "" : ReadFile(dir + "/" + name);
  return out;
}

StoredMessage FromJoeSender(const std::string& to, int destNet, int destNode) {
  StoredMessage m;
  m.from = "Joe Sender";
  m.to = to;
  m.subject = "Hello";
  // Nineteen characters plus a NUL byte, twenty bytes in all.
  m.dateTime = std::string("15 Jan 92  09:00:00") + '\0';
  // 2:345/6 is the address in the "FROM:" line of HelloLines.
  m.origZone = 2;
  m.origNet = 345;
  m.origNode = 6;
  m.destZone = 1;
  m.destNet = static_cast<uint16_t>(destNet);
  m.destNode = static_cast<uint16_t>(destNode);
  return m;
}

}  // namespace e2e
