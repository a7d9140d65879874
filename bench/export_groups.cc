// export_groups: whole runs that export N messages in groups (the
// write-ahead record, then the group's outputs, one sync per touched file
// and directory, the marks, one sync of the message file), against a
// group-commit floor measured in the same run, and against the same build
// made to close a group after every message (PELIDOR_BENCH_GROUP_SIZE=1).
//
// Cases: packets (FLAVOR OUT) and stored messages (FLAVOR MSG) at 2,000 and
// 8,000 messages to nine destinations in three zones, and 2,000 packets
// over 500 nodes of net 100.
//
// The floor replays the program's own outputs (read back from its board,
// untimed) in its order, grouped as the program groups them (4,096 at most): per group
// one append to a record file and its fdatasync; each packet's new bytes
// with one pwrite on a descriptor kept open and one fdatasync (a new packet:
// created, written, fdatasync); each new stored message created, written,
// fdatasync; one fsync of each directory that got a new name; the 128-byte
// mark of every message with pwrite and one fdatasync of the message file;
// the closing line of the record; one log line per message. The busy flags
// are not in the floor (see the program's figures).
//
// System calls per message: the program's counted with strace -f -c on one
// extra run (untimed), the floor's as it makes them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "formats.h"
#include "support.h"

namespace {

constexpr size_t kGroup = 4096;  // the program's most messages per group; the other bounds are not reached here
long floorCalls = 0;

const std::vector<std::string> kNine = {"1:234/1", "1:100/200", "1:234/567.5", "1:234/567.9",
                                        "2:250/7", "2:5020/1",  "2:5020/2",    "3:633/2",
                                        "3:633/260"};
const char* const kDirectories[] = {"outbound", "outbound.002", "outbound.003", "outbound/00EA0237.PNT",
                                    "netmail"};

std::vector<std::string> Nodes(int n) {
  std::vector<std::string> out;
  for (int i = 1; i <= n; ++i) out.push_back("1:100/" + std::to_string(i));
  return out;
}

void MakeTree(const std::string& root) {
  bench::MakeDir(root);
  for (const char* dir : kDirectories) bench::MakeDir(root + "/" + dir);
}

// What each message became, in the program's order: the file it went into
// and the bytes it added (a packet's first message: header, message).
struct Piece {
  std::string path;
  bool creates = false;
  std::string bytes;
};

std::vector<Piece> ReadOutput(const std::string& board, int count) {
  std::vector<Piece> pieces(static_cast<size_t>(count));
  std::vector<bool> seen(static_cast<size_t>(count), false);
  for (const std::string& path : bench::FilesBelow(board)) {
    const std::string dir = bench::DirectoryOf(path);
    const std::string bytes = bench::ReadFile(board + "/" + path);
    if (bench::EndsWithNoCase(path, ".bsy")) bench::Fail("a busy flag was left: " + path);
    if (bench::EndsWithNoCase(dir, "netmail")) {
      long n = bench::MessageNumberIn(bytes);
      if (n < 1 || n > count || seen[static_cast<size_t>(n - 1)]) bench::Fail(path + ": no message, or one twice");
      seen[static_cast<size_t>(n - 1)] = true;
      pieces[static_cast<size_t>(n - 1)] = Piece{path, true, bytes};
      continue;
    }
    if (!bench::EndsWithNoCase(dir.substr(0, 8), "outbound")) continue;
    size_t at = testfmt::kPacketHeaderSize;
    bool first = true;
    while (at + 2 < bytes.size()) {
      size_t start = at;
      at += testfmt::kPackedFixedSize;
      for (int field = 0; field < 4; ++field) {
        size_t zero = bytes.find('\0', at);
        if (zero == std::string::npos) bench::Fail(path + ": not a packet");
        at = zero + 1;
      }
      long n = bench::MessageNumberIn(bytes.substr(start, at - start));
      if (n < 1 || n > count || seen[static_cast<size_t>(n - 1)]) bench::Fail(path + ": no message, or one twice");
      seen[static_cast<size_t>(n - 1)] = true;
      pieces[static_cast<size_t>(n - 1)] =
          Piece{path, first, (first ? bytes.substr(0, testfmt::kPacketHeaderSize) : "") + bytes.substr(start, at - start)};
      first = false;
    }
  }
  for (bool s : seen)
    if (!s) bench::Fail("a message is in no output");
  return pieces;
}

int Open(const std::string& path, int flags) {
  ++floorCalls;
  int fd = open(path.c_str(), flags, 0644);
  if (fd < 0) bench::Fail("floor: cannot open " + path);
  return fd;
}
void Write(int fd, const std::string& bytes) {
  ++floorCalls;
  if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) bench::Fail("floor: write");
}
void Pwrite(int fd, const std::string& bytes, off_t at) {
  ++floorCalls;
  if (pwrite(fd, bytes.data(), bytes.size(), at) != static_cast<ssize_t>(bytes.size())) bench::Fail("floor: pwrite");
}
void Sync(int fd) {
  ++floorCalls;
  if (fdatasync(fd) != 0) bench::Fail("floor: fdatasync");
}
void Close(int fd) {
  ++floorCalls;
  close(fd);
}

// The group-commit floor over `pieces`, into the empty tree `root` (with a
// copy of the message file).
void Floor(const std::string& root, const std::vector<Piece>& pieces, const std::string& messageFile) {
  bench::WriteFile(root + "/MSGS", messageFile);
  int base = Open(root + "/MSGS", O_RDWR);
  int record = Open(root + "/RECORD", O_WRONLY | O_CREAT | O_APPEND);
  int log = Open(root + "/LOG", O_WRONLY | O_CREAT | O_APPEND);
  std::map<std::string, int> open;
  std::map<std::string, off_t> length;
  const std::string end(2, '\0');
  const std::string mark(128, 'm');
  for (size_t g = 0; g < pieces.size(); g += kGroup) {
    const size_t last = std::min(pieces.size(), g + kGroup);
    Write(record, std::string(90 * (last - g), 'r'));
    Sync(record);
    // Each packet's bytes of the group together; new files whole.
    std::vector<std::string> order;
    std::map<std::string, std::string> added;
    std::map<std::string, bool> creates;
    for (size_t i = g; i < last; ++i) {
      const Piece& p = pieces[i];
      if (added.count(p.path) == 0) {
        order.push_back(p.path);
        creates[p.path] = p.creates;
      }
      added[p.path] += p.bytes;
      Write(log, std::string(70, 'l'));
    }
    std::set<std::string> dirs;
    for (const std::string& path : order) {
      const bool packet = bench::DirectoryOf(path).find("netmail") == std::string::npos;
      const std::string bytes = added[path] + (packet ? end : "");
      if (creates[path]) {
        int fd = Open(root + "/" + path, O_WRONLY | O_CREAT | O_EXCL);
        Write(fd, bytes);
        Sync(fd);
        if (packet) {
          open[path] = fd;
          length[path] = static_cast<off_t>(bytes.size());
        } else {
          Close(fd);
        }
        dirs.insert(bench::DirectoryOf(path));
      } else {
        Pwrite(open[path], bytes, length[path] - 2);
        length[path] += static_cast<off_t>(bytes.size()) - 2;
        Sync(open[path]);
      }
    }
    for (const std::string& dir : dirs) {
      ++floorCalls;
      bench::SyncDirectory(root + "/" + dir);
    }
    for (size_t i = g; i < last; ++i) Pwrite(base, mark, static_cast<off_t>(128 * (1 + 2 * i)));
    Sync(base);
    Write(record, "D 1\n");
  }
  for (auto& entry : open) Close(entry.second);
  Close(base);
  Close(record);
  Close(log);
}

// System calls of one run of the program, counted by strace.
long ProgramCalls(const std::string& program, const std::string& board) {
  const std::string summary = board + ".strace";
  const std::string command = "cd '" + board + "' && strace -f -c -o '" + summary + "' '" + program +
                              "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return -1;
  const std::string text = bench::ReadFile(summary);
  size_t total = text.rfind(" total");
  if (total == std::string::npos) return -1;
  size_t lineStart = text.rfind('\n', total);
  std::vector<std::string> fields;
  std::string field;
  for (size_t i = lineStart + 1; i < total; ++i) {
    if (text[i] == ' ') {
      if (!field.empty()) fields.push_back(field);
      field.clear();
    } else {
      field += text[i];
    }
  }
  if (!field.empty()) fields.push_back(field);
  return fields.size() >= 4 ? std::atol(fields[3].c_str()) : -1;
}

struct Case {
  const char* name;
  const char* flavor;
  int count;
  std::vector<std::string> destinations;
  bool groupsOfOne;
};

}  // namespace

int main(int argc, char** argv) {
  const bench::Arguments args = bench::ParseArguments(argc, argv, PELIDOR_BINARY, {});
  bench::TempDir temp;
  std::vector<Case> cases = {
      {"packets, 9 destinations", "OUT", 2000, kNine, true},
      {"packets, 9 destinations", "OUT", 8000, kNine, true},
      {"stored messages", "MSG", 2000, kNine, false},
      {"stored messages", "MSG", 8000, kNine, false},
      {"packets, 500 nodes", "OUT", 2000, Nodes(500), true},
  };
  std::printf("export_groups: whole runs of %s in groups of %zu messages, against a\n", args.program.c_str(),
              kGroup);
  std::printf("group-commit floor (same group size, same syncs per group) and against the\n");
  std::printf("same build closing a group after every message. Medians of alternating rounds;\n");
  std::printf("each ratio is the median of the rounds' ratios.\n");
  for (const Case& c : cases) {
    if (!args.sizes.empty()) {
      bool wanted = false;
      for (int n : args.sizes) wanted = wanted || n == c.count;
      if (!wanted) continue;
    }
    const std::string messageFile = bench::MessageFile(c.count, c.destinations);
    const int rounds = 3;
    std::vector<Piece> pieces;
    std::vector<double> runs, ones, floors;
    long calls = -1;
    long callsFloor = 0;
    for (int round = 0; round < rounds; ++round) {
      const std::string tag = std::to_string(c.count) + c.flavor + std::to_string(c.destinations.size()) + "-" +
                              std::to_string(round);
      auto board = [&](const std::string& name) {
        const std::string dir = temp.path + "/" + name + "-" + tag;
        MakeTree(dir);
        bench::WriteFile(dir + "/PELIDOR.CFG", bench::ConfigText(c.flavor));
        bench::WriteFile(dir + "/MSGS", messageFile);
        return dir;
      };
      const std::string grouped = board("run");
      double t0 = bench::Now();
      int code = bench::RunIn(args.program, grouped);
      double t1 = bench::Now();
      if (code != 0) bench::Fail("the export run exited " + std::to_string(code));
      if (round == 0) pieces = ReadOutput(grouped, c.count);
      bench::RemoveTree(grouped);

      const std::string floorTree = temp.path + "/floor-" + tag;
      MakeTree(floorTree);
      floorCalls = 0;
      double t2 = bench::Now();
      Floor(floorTree, pieces, messageFile);
      double t3 = bench::Now();
      callsFloor = floorCalls;
      bench::RemoveTree(floorTree);

      runs.push_back(t1 - t0);
      floors.push_back(t3 - t2);
      if (c.groupsOfOne) {
        const std::string single = board("one");
        setenv("PELIDOR_BENCH_GROUP_SIZE", "1", 1);
        double t4 = bench::Now();
        code = bench::RunIn(args.program, single);
        double t5 = bench::Now();
        unsetenv("PELIDOR_BENCH_GROUP_SIZE");
        if (code != 0) bench::Fail("the run with groups of one exited " + std::to_string(code));
        bench::RemoveTree(single);
        ones.push_back(t5 - t4);
      }
      if (round == 0) {
        const std::string counted = board("calls");
        calls = ProgramCalls(args.program, counted);
        bench::RemoveTree(counted);
      }
    }
    auto line = [&](const char* what, const std::vector<double>& times) {
      double ms = bench::Median(times) * 1000;
      std::printf("  %-40s %9.1f ms %8.1f us/msg\n", what, ms, ms * 1000 / c.count);
    };
    std::printf("\n%s, N = %d, %d rounds\n", c.name, c.count, rounds);
    line("pelidor (groups of 4,096)", runs);
    line("group-commit floor", floors);
    if (c.groupsOfOne) line("pelidor, groups of one message", ones);
    std::printf("  ratio pelidor / group-commit floor      %9.2f x\n", bench::MedianRatio(runs, floors));
    if (c.groupsOfOne)
      std::printf("  ratio groups of one / groups of 4,096   %9.2f x\n", bench::MedianRatio(ones, runs));
    std::printf("  system calls per message: pelidor %.1f (whole process), floor %.1f\n",
                calls < 0 ? -1.0 : static_cast<double>(calls) / c.count,
                static_cast<double>(callsFloor) / c.count);
    std::fflush(stdout);
  }
  return 0;
}
