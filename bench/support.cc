/*
 * Shared benchmark helpers: timing on the steady clock with plain and paired medians; file and
 * directory helpers that stop the whole benchmark through Fail on any error; builders for the
 * board's config text and message-file bytes in the testfmt record layouts; the floor writers that
 * mimic the program's output; and runners that fork a child, point its standard streams at
 * /dev/null or a file, exec it and wait. Fail exits with code 2, so each helper either succeeds or
 * ends the process, and callers need no error checks of their own.
 */
#include "support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "formats.h"

// Children are exec'd with this process's environment, so a variable set with setenv before a run,
// such as PELIDOR_BENCH_NO_PAUSES, reaches the program.
extern char** environ;

namespace bench {

double Now() {
  using Clock = std::chrono::steady_clock;
  // The steady clock's epoch is arbitrary; only differences between two calls mean anything.
  return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// Taken by value so the sort leaves the caller's vector in its order. Empty gives 0; {3,1,2} gives
// 2; {4,1,3,2} sorts to 1,2,3,4, mid is 2, giving (2+3)/2 = 2.5.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double MedianRatio(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> ratios;
  // Pairs by index and stops at the shorter vector, so unmatched extra entries are ignored.
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) ratios.push_back(a[i] / b[i]);
  return Median(ratios);
}

// ---------------------------------------------------------------------------

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/pelidor-bench-XXXXXX";
  // mkdtemp replaces the XXXXXX in place in the string's own buffer, so pattern then holds the
  // created directory's path.
  if (mkdtemp(pattern.data()) == nullptr) Fail("mkdtemp: " + std::string(std::strerror(errno)));
  path = pattern;
}

// Errors are ignored, so a destructor never stops the benchmark.
TempDir::~TempDir() { RemoveTree(path); }

void Fail(const std::string& what) {
  std::fprintf(stderr, "benchmark failed: %s\n", what.c_str());
  // std::exit does not run destructors of automatic objects, so a TempDir on a caller's stack is
  // not removed on this path.
  std::exit(2);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) Fail("cannot create " + path + ": " + std::strerror(errno));
  size_t done = 0;
  // write may take fewer bytes than asked, so it loops until every byte is written.
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) Fail("cannot write " + path + ": " + std::strerror(errno));
    done += static_cast<size_t>(n);
  }
  close(fd);
}

std::string ReadFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) Fail("cannot open " + path + ": " + std::strerror(errno));
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0) Fail("cannot read " + path + ": " + std::strerror(errno));
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return bytes;
}

void MakeDir(const std::string& path) {
  // An existing path fails too, so each caller must pick names not yet made, as run_terminal does
  // with its per-round tags.
  if (mkdir(path.c_str(), 0755) != 0) Fail("cannot make " + path + ": " + std::strerror(errno));
}

void RemoveTree(const std::string& path) {
  std::error_code ignored;
  // The error_code overload keeps a missing path or a failed removal from throwing.
  std::filesystem::remove_all(path, ignored);
}

std::vector<std::string> FileNames(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) Fail("cannot list " + dir + ": " + std::strerror(errno));
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    struct stat st;
    // stat follows symbolic links, so a link to a regular file is listed; "." and ".." are
    // directories and drop out.
    if (stat((dir + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> FilesBelow(const std::string& root) {
  std::vector<std::string> files;
  std::error_code ec;
  // The error_code overloads end the loop on the first error instead of throwing; the error is
  // reported after the loop.
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file())
      files.push_back(std::filesystem::relative(it->path(), root).string());
  }
  if (ec) Fail("cannot walk " + root + ": " + ec.message());
  std::sort(files.begin(), files.end());
  return files;
}

std::string DirectoryOf(const std::string& relative) {
  size_t slash = relative.rfind('/');
  // "outbound/00EA0237.PNT/x.pkt" gives "outbound/00EA0237.PNT"; "x.pkt" gives "".
  return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

bool EndsWithNoCase(const std::string& name, const std::string& suffix) {
  if (name.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i) {
    char a = name[name.size() - suffix.size() + i];
    char b = suffix[i];
    // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values.
    if (std::tolower(static_cast<unsigned char>(a)) != std::tolower(static_cast<unsigned char>(b)))
      return false;
  }
  return true;
}

// ---------------------------------------------------------------------------

std::string ConfigText(const std::string& flavor) {
  const std::string lines[] = {
      "SYSOP Bench Sysop", "MSGBASE MSGS",      "ADDRESS 1:234/567",  "AKA1 2:250/1",
      "AKA2 3:633/100",    "NETMAIL netmail",   "OUTBOUND outbound",  "FLAVOR " + flavor,
      "EXPLETIVE Rats!",
  };
  std::string text;
  // Every line, the last included, ends in CR LF.
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

namespace {
// `value` as decimal text right-aligned in `width` characters.
std::string RightAligned(long value, size_t width) {
  return testfmt::RightAligned(std::to_string(value), width);
}
}  // namespace

std::string MessageRecords(int number, const std::string& destination, int blockCount,
                           bool exported) {
  testfmt::Header h;
  h.status = " ";
  // Only the last four digits are kept, so the field stays four characters wide: message 12345
  // shows as "2345".
  h.msgNumber = RightAligned(number % 10000, 4);
  h.from = "JOHN Q SMITH";
  h.to = "BOB JONES";
  h.time = "12:34:56";
  h.field67 = " ";
  h.date = "01-15-92";
  h.subject = "Benchmark message";
  h.field101 = "";
  h.blockCount = RightAligned(blockCount, 4);
  h.field121 = "";
  h.field123 = "";
  h.field126 = "";
  if (exported) h = testfmt::Marked(h);
  std::string records = testfmt::EncodeHeader(h);

  const std::string end(1, testfmt::kLineEnd);
  std::string text = "TO: " + destination + end + "Hello, this is message " +
                     std::to_string(number) + " of the benchmark." + end +
                     "It has a few lines of text, as callers write them." + end;
  // The text fills exactly blockCount - 1 records of testfmt::kRecord bytes, matching the block
  // count written into the header.
  size_t size = static_cast<size_t>(blockCount - 1) * testfmt::kRecord;
  while (text.size() + 40 < size) text += "More text to fill the message up." + end;
  if (text.size() > size) text.resize(size);
  text.resize(size, ' ');
  return records + text;
}

std::string CheckpointRecord(int firstHeader, int endRecord) {
  return testfmt::CheckpointRecord(RightAligned(firstHeader, 6), RightAligned(endRecord, 7), "");
}

std::string MessageFile(int count, const std::vector<std::string>& destinations) {
  const int first = 2;
  // Each message takes two records, so 4,000 messages starting at record 2 give an end record of
  // 8002.
  std::string bytes = CheckpointRecord(first, first + 2 * count);
  for (int i = 0; i < count; ++i)
    bytes += MessageRecords(i + 1, destinations[static_cast<size_t>(i) % destinations.size()], 2,
                            false);
  return bytes;
}

long MessageNumberIn(const std::string& bytes, size_t from) {
  const std::string key = "this is message ";
  // `from` lets a caller resume after an earlier match to find the next number.
  size_t at = bytes.find(key, from);
  if (at == std::string::npos) return -1;
  at += key.size();
  long n = 0;
  bool digits = false;
  while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9') {
    n = n * 10 + (bytes[at++] - '0');
    digits = true;
  }
  // The key followed by no digit counts as absent.
  return digits ? n : -1;
}

// ---------------------------------------------------------------------------

namespace {
void WriteAll(int fd, const std::string& bytes, const std::string& path) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    // Unlike WriteFile, a write that returns 0 also fails here rather than looping forever.
    if (n <= 0) Fail("floor: cannot write " + path + ": " + std::strerror(errno));
    done += static_cast<size_t>(n);
  }
}
}  // namespace

void SyncDirectory(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0 || fsync(fd) != 0) Fail("floor: cannot sync " + dir + ": " + std::strerror(errno));
  close(fd);
}

void CreateWhole(const std::string& path, const std::string& bytes, bool sync) {
  // O_EXCL makes the open fail if the file already exists, so each floor writes a new name.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) Fail("floor: cannot create " + path + ": " + std::strerror(errno));
  WriteAll(fd, bytes, path);
  if (sync && fdatasync(fd) != 0) Fail("floor: cannot sync " + path);
  close(fd);
  if (sync) {
    size_t slash = path.rfind('/');
    // Syncing the directory makes the new name itself durable; a bare name with no slash syncs the
    // current directory.
    SyncDirectory(slash == std::string::npos ? "." : path.substr(0, slash));
  }
}

void AppendOverEnd(const std::string& path, const std::string& bytes, bool sync) {
  int fd = open(path.c_str(), O_WRONLY);
  if (fd < 0) Fail("floor: cannot open " + path + ": " + std::strerror(errno));
  // The written bytes overwrite the file's last two bytes, the old packet end; a file shorter than
  // two bytes makes the seek fail.
  if (lseek(fd, -2, SEEK_END) < 0) Fail("floor: cannot seek in " + path);
  WriteAll(fd, bytes, path);
  if (sync && fdatasync(fd) != 0) Fail("floor: cannot sync " + path);
  close(fd);
}

// ---------------------------------------------------------------------------

namespace {
int Wait(pid_t pid) {
  int status = 0;
  // Retries when a signal interrupts the wait.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) Fail("waitpid: " + std::string(std::strerror(errno)));
  }
  // A child ended by a signal gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
}  // namespace

int RunIn(const std::string& program, const std::string& dir, const std::string& output) {
  pid_t pid = fork();
  if (pid < 0) Fail("fork: " + std::string(std::strerror(errno)));
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    // 126 marks a failed setup and 127 a failed exec, so the parent sees a nonzero code either
    // way.
    if (null < 0 || chdir(dir.c_str()) != 0) _exit(126);
    // The output file is opened after the chdir, so a relative `output` is taken from `dir`.
    int out = output.empty() ? null : open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0) _exit(126);
    dup2(null, 0);
    dup2(out, 1);
    dup2(null, 2);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    // execve does no PATH search; `program` must be a path.
    execve(argv[0], argv, environ);
    _exit(127);
  }
  return Wait(pid);
}

int RunAttached(const std::string& program, const std::string& dir) {
  pid_t pid = fork();
  if (pid < 0) Fail("fork: " + std::string(std::strerror(errno)));
  if (pid == 0) {
    // The child keeps this process's standard input, output and error, which in the pane are its
    // terminal.
    if (chdir(dir.c_str()) != 0) _exit(126);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    execve(argv[0], argv, environ);
    _exit(127);
  }
  return Wait(pid);
}

namespace {
double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }
}  // namespace

int RunArgs(const std::vector<std::string>& args, const std::string& dir, double* cpuSeconds, long* peakKiB) {
  std::vector<char*> argv;
  // The pointers stay valid because `args` outlives the fork and the child execs before anything
  // changes it.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) Fail("fork: " + std::string(std::strerror(errno)));
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    if (null < 0 || chdir(dir.c_str()) != 0) _exit(126);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    // execvpe searches PATH, so argv[0] may be a bare command name, unlike RunIn.
    execvpe(argv[0], argv.data(), environ);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  // wait4 returns the child's own resource usage together with its status.
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) Fail("wait4: " + std::string(std::strerror(errno)));
  }
  if (cpuSeconds != nullptr) *cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  if (peakKiB != nullptr) *peakKiB = usage.ru_maxrss;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double OwnCpu() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Counts only this process, not its waited-for children.
  return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

Arguments ParseArguments(int argc, char** argv, const std::string& defaultProgram,
                         const std::vector<int>& defaultSizes) {
  Arguments a{defaultProgram, {}};
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // An argument of digits only is a size; anything else, "-5" included, is taken as the program,
    // and a later one replaces an earlier one.
    if (!arg.empty() && arg.find_first_not_of("0123456789") == std::string::npos)
      a.sizes.push_back(std::stoi(arg));
    else
      a.program = arg;
  }
  // Sizes named on the command line replace the defaults entirely.
  if (a.sizes.empty()) a.sizes = defaultSizes;
  return a;
}

}  // namespace bench
