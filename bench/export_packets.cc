// export_packets: a full message file of 16,000 unsent messages to five
// destinations exported into outbound packets (FLAVOR OUT) by a whole run
// of the program, against floors that write the same packet bytes.
//
// The destinations: two nodes of the own zone, two of another zone (their
// packets go into the zone directory outbound.002) and a point of the own
// node (its packet goes into the point directory 00EA0237.PNT), in turn.
// The packets the program wrote are read back and split into their packed
// messages, untimed; each floor then writes them into an empty outbound
// tree of the same file system:
//   whole packets  each final packet created and written in one go
//   appending      message by message in the program's order, one open,
//                  pwrite and close per message: the first message of a
//                  packet creates it with the packet header, every later
//                  one overwrites the two-byte packet end with its packed
//                  message and a new end, as appending does
//   appending with busy flags
//                  the same, with the node's busy flag created exclusively
//                  before and removed after each message, which the
//                  program must do to keep off a mailer that is sending
// Runs of the program and of the floors alternate.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support.h"

namespace {

constexpr int kMessages = 16000;
constexpr int kRounds = 3;
constexpr size_t kPacketHeader = 58;

struct Destination {
  const char* address;
  const char* packet;  // where its packet lies, below the board
};
const Destination kDestinations[] = {
    {"1:234/1", "outbound/00EA0001.OUT"},
    {"1:100/200", "outbound/006400C8.OUT"},
    {"2:250/7", "outbound.002/00FA0007.OUT"},
    {"2:5020/1", "outbound.002/139C0001.OUT"},
    {"1:234/567.5", "outbound/00EA0237.PNT/00000005.OUT"},
};
constexpr int kNodes = sizeof kDestinations / sizeof kDestinations[0];
const char* const kDirectories[] = {"outbound", "outbound.002", "outbound/00EA0237.PNT"};

std::string MessageFile() {
  const int first = 2;
  std::string bytes = bench::CheckpointRecord(first, first + 2 * kMessages);
  for (int i = 0; i < kMessages; ++i)
    bytes += bench::MessageRecords(i + 1, kDestinations[i % kNodes].address, 2, false);
  return bytes;
}

void MakeTree(const std::string& root) {
  bench::MakeDir(root);
  for (const char* dir : kDirectories) bench::MakeDir(root + "/" + dir);
}

// A type-2 packet split into its header and its packed messages (the
// packet end left out). Fails unless the bytes are exactly that.
struct SplitPacket {
  std::string header;
  std::vector<std::string> messages;
};

SplitPacket Split(const std::string& bytes, const std::string& name) {
  SplitPacket p;
  if (bytes.size() < kPacketHeader + 2) bench::Fail(name + ": too short for a packet");
  p.header = bytes.substr(0, kPacketHeader);
  size_t at = kPacketHeader;
  while (at + 2 < bytes.size()) {
    size_t start = at;
    if (bytes[at] != 2 || bytes[at + 1] != 0) bench::Fail(name + ": no packed message type 2");
    at += 34;
    for (int field = 0; field < 4; ++field) {  // to, from, subject, text
      size_t zero = bytes.find('\0', at);
      if (zero == std::string::npos) bench::Fail(name + ": unterminated field");
      at = zero + 1;
    }
    p.messages.push_back(bytes.substr(start, at - start));
  }
  if (at + 2 != bytes.size() || bytes[at] != 0 || bytes[at + 1] != 0)
    bench::Fail(name + ": no packet end");
  return p;
}

void WriteAt(int fd, const std::string& bytes, off_t offset) {
  if (pwrite(fd, bytes.data(), bytes.size(), offset) != static_cast<ssize_t>(bytes.size()))
    bench::Fail("floor: short write");
}

void WholePackets(const std::string& root, const std::vector<std::string>& packets) {
  for (int p = 0; p < kNodes; ++p) {
    std::string path = root + "/" + kDestinations[p].packet;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) bench::Fail("floor: cannot create " + path + ": " + std::strerror(errno));
    WriteAt(fd, packets[static_cast<size_t>(p)], 0);
    close(fd);
  }
}

// The busy flag beside a packet: its base name in lower case, ".bsy".
std::string BusyFlagOf(const std::string& packet) {
  size_t slash = packet.rfind('/');
  size_t dot = packet.rfind('.');
  std::string base = packet.substr(slash + 1, dot - slash - 1);
  for (char& c : base)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return packet.substr(0, slash + 1) + base + ".bsy";
}

// `writes[i]` is what message i adds: for the first message of a packet its
// header, packed message and end; for every later one its packed message
// and a new end, written two bytes before the end.
// With `busyFlags`, the node's busy flag is taken and released around each.
void Appending(const std::string& root, const std::vector<std::string>& writes, bool busyFlags) {
  std::vector<std::string> paths, flags;
  for (const Destination& d : kDestinations) {
    paths.push_back(root + "/" + d.packet);
    flags.push_back(BusyFlagOf(paths.back()));
  }
  const std::string pid = std::to_string(getpid()) + "\n";
  std::vector<off_t> length(kNodes, 0);
  for (size_t i = 0; i < writes.size(); ++i) {
    size_t p = i % kNodes;
    const std::string& path = paths[p];
    if (busyFlags) {
      int flag = open(flags[p].c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (flag < 0) bench::Fail("floor: cannot create " + flags[p] + ": " + std::strerror(errno));
      WriteAt(flag, pid, 0);
      close(flag);
    }
    if (length[p] == 0) {
      int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd < 0) bench::Fail("floor: cannot create " + path + ": " + std::strerror(errno));
      WriteAt(fd, writes[i], 0);
      close(fd);
      length[p] = static_cast<off_t>(writes[i].size());
    } else {
      int fd = open(path.c_str(), O_WRONLY);
      if (fd < 0) bench::Fail("floor: cannot open " + path + ": " + std::strerror(errno));
      WriteAt(fd, writes[i], length[p] - 2);
      close(fd);
      length[p] += static_cast<off_t>(writes[i].size()) - 2;
    }
    if (busyFlags && unlink(flags[p].c_str()) != 0) bench::Fail("floor: cannot remove a flag");
  }
}

bool SameFiles(const std::string& root, const std::vector<std::string>& packets) {
  for (int p = 0; p < kNodes; ++p)
    if (bench::ReadFile(root + "/" + kDestinations[p].packet) != packets[static_cast<size_t>(p)])
      return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Another build of the program may be named, to compare two builds.
  const std::string program = argc > 1 ? argv[1] : PELIDOR_BINARY;
  bench::TempDir temp;
  const std::string messageFile = MessageFile();

  std::vector<std::string> packets;  // final bytes, by destination
  std::vector<std::string> writes;   // what each message adds, in order
  std::vector<double> runs, wholes, appends, flagged;
  for (int round = 0; round < kRounds; ++round) {
    std::string tag = std::to_string(round);
    std::string board = temp.path + "/board-" + tag;
    MakeTree(board);
    bench::MakeDir(board + "/netmail");
    bench::WriteFile(board + "/PELIDOR.CFG", bench::ConfigText("OUT"));
    bench::WriteFile(board + "/MSGS", messageFile);

    double t0 = bench::Now();
    int code = bench::RunIn(program, board);
    double t1 = bench::Now();
    if (code != 0) bench::Fail("the export run exited " + std::to_string(code));
    if (!bench::FileNames(board + "/netmail").empty())
      bench::Fail("the run wrote stored messages; a destination was busy");
    if (round == 0) {
      for (int p = 0; p < kNodes; ++p) {
        std::string name = kDestinations[p].packet;
        packets.push_back(bench::ReadFile(board + "/" + name));
      }
      std::vector<SplitPacket> split;
      for (int p = 0; p < kNodes; ++p)
        split.push_back(Split(packets[static_cast<size_t>(p)], kDestinations[p].packet));
      for (int i = 0; i < kMessages; ++i) {
        const SplitPacket& s = split[static_cast<size_t>(i % kNodes)];
        size_t k = static_cast<size_t>(i / kNodes);
        if (k >= s.messages.size()) bench::Fail("a packet holds too few messages");
        std::string bytes = k == 0 ? s.header : std::string();
        writes.push_back(bytes + s.messages[k] + std::string(2, '\0'));
      }
      for (int p = 0; p < kNodes; ++p)
        if (split[static_cast<size_t>(p)].messages.size() != kMessages / kNodes)
          bench::Fail(std::string(kDestinations[p].packet) + " holds the wrong number of messages");
    }
    bench::RemoveTree(board);

    std::string whole = temp.path + "/whole-" + tag;
    MakeTree(whole);
    double t2 = bench::Now();
    WholePackets(whole, packets);
    double t3 = bench::Now();
    bench::RemoveTree(whole);

    std::string append = temp.path + "/append-" + tag;
    MakeTree(append);
    double t4 = bench::Now();
    Appending(append, writes, false);
    double t5 = bench::Now();
    // The appending floor must end with exactly the program's packets.
    if (round == 0 && !SameFiles(append, packets)) bench::Fail("the appending floor is wrong");
    bench::RemoveTree(append);

    std::string withFlags = temp.path + "/flagged-" + tag;
    MakeTree(withFlags);
    double t6 = bench::Now();
    Appending(withFlags, writes, true);
    double t7 = bench::Now();
    bench::RemoveTree(withFlags);

    runs.push_back(t1 - t0);
    wholes.push_back(t3 - t2);
    appends.push_back(t5 - t4);
    flagged.push_back(t7 - t6);
  }

  size_t total = 0;
  for (const std::string& p : packets) total += p.size();
  double run = bench::Median(runs) * 1000;
  double whole = bench::Median(wholes) * 1000;
  double append = bench::Median(appends) * 1000;
  double withFlags = bench::Median(flagged) * 1000;
  std::printf("export_packets: %d messages to %d destinations (2 in zone 2, 1 point) as\n",
              kMessages, kNodes);
  std::printf("FLAVOR OUT packets by a run of %s; %zu packet bytes\n", program.c_str(), total);
  std::printf("(medians of %d alternating rounds; each ratio is the median of the rounds'\n",
              kRounds);
  std::printf("ratios)\n");
  std::printf("  pelidor                                %9.1f ms  %7.1f us/msg\n", run,
              run * 1000 / kMessages);
  std::printf("  floor: whole packets, one write each   %9.1f ms\n", whole);
  std::printf("  floor: appending, open/pwrite/close    %9.1f ms  %7.1f us/msg\n", append,
              append * 1000 / kMessages);
  std::printf("  floor: appending with busy flags       %9.1f ms  %7.1f us/msg\n", withFlags,
              withFlags * 1000 / kMessages);
  std::printf("  ratio pelidor / whole packets          %9.1f x\n",
              bench::MedianRatio(runs, wholes));
  std::printf("  ratio pelidor / appending              %9.2f x\n",
              bench::MedianRatio(runs, appends));
  std::printf("  ratio pelidor / appending, busy flags  %9.2f x\n",
              bench::MedianRatio(runs, flagged));
  return 0;
}
