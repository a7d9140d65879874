// import_packets: whole runs of `pelidor --import` on a packet a hostile
// or broken sender could make, timed and measured against floors taken in
// the same run:
//   copies   a packet of N copies of one message (N = 10,000 and 160,000;
//            94 bytes a message, 160,000 of them within the 16 MiB a
//            packet may have): one is posted, the rest are dupes of it.
//            The time per message should not grow with N.
//   crs      a packet of 16 MiB: one message of "Hello.", then nothing but
//            CRs (millions of empty lines), then "Bye."; the board cannot
//            take its parts. What it costs
//            should follow its bytes, and its memory stay under the bound
//            the README states.
// Floors: the same board with nothing in INBOUND (the program's start-up,
// its configuration and the message file read: a whole run that does no
// packet), and, in this process, the packet file read and walked whole
// (every packed message's fields found). Memory is the child's peak
// resident size (ru_maxrss); the floor for it is /bin/true started the
// same way, which shows what a child inherits from this process before
// its exec.
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "../tests/support/formats.h"
#include "fido/packet_walk.h"
#include "support.h"

namespace {

constexpr size_t kPacketLimit = size_t{16} << 20;
constexpr int kLastRecord = 400;

std::string Checkpoint() {
  std::string cp = testfmt::CheckpointRecord(" 3", " " + std::to_string(kLastRecord), " 1");
  testfmt::Put(cp, 1, 8, " 0");
  testfmt::Put(cp, 75, 7, " 3");
  testfmt::Put(cp, 89, 7, " 100");
  return cp;
}

// The board's message file: checkpoint, one node record (nobody on), and
// blank records up to the last record.
std::string MessageFile() {
  std::string node(testfmt::kRecord, ' ');
  testfmt::Put(node, 1, 31, "SOME CALLER");
  node[56] = 'I';
  std::string file = Checkpoint() + node;
  file.resize(static_cast<size_t>(kLastRecord) * testfmt::kRecord, ' ');
  return file;
}

testfmt::PackedMessage Message(const std::string& body) {
  testfmt::PackedMessage m;
  m.origNet = 345;
  m.origNode = 6;
  m.destNet = 234;
  m.destNode = 567;
  m.dateTime = std::string("15 Jan 92  09:00:00") + '\0';
  m.from = "Joe";
  m.to = "Sysop";
  m.subject = "Hi";
  m.body = body;
  return m;
}

std::string PacketOf(std::vector<testfmt::PackedMessage> messages) {
  testfmt::Packet p;
  p.header.origZone = 2;
  p.header.origNet = 345;
  p.header.origNode = 6;
  p.header.destZone = 1;
  p.header.destNet = 234;
  p.header.destNode = 567;
  p.header.year = 1992;
  p.messages = std::move(messages);
  return testfmt::EncodePacket(p);
}

// A board in `dir` with `packet` (a file's path; none when empty) in INBOUND.
void MakeBoard(const std::string& dir, const std::string& packetFile) {
  bench::MakeDir(dir);
  for (const char* sub : {"/netmail", "/outbound", "/inbound", "/bad"}) bench::MakeDir(dir + sub);
  bench::WriteFile(dir + "/PELIDOR.CFG", bench::ConfigText("MSG") + "INBOUND inbound\r\nBADDIR bad\r\n");
  bench::WriteFile(dir + "/MSGS", MessageFile());
  if (!packetFile.empty()) bench::WriteFile(dir + "/inbound/0000abcd.pkt", bench::ReadFile(packetFile));
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

struct Side {
  std::vector<double> wall, cpu;
  std::vector<long> peak;
};

struct Figures {
  Side pelidor, nothing, truth;
  std::vector<double> walk;  // the in-process floor
};

// One round of each side. `check` judges the board a run left.
template <typename Check>
void Round(const std::string& program, const std::string& packetFile, Figures& f, Check check) {
  {
    bench::TempDir t;
    MakeBoard(t.path + "/b", packetFile);
    double cpu = 0;
    long peak = 0;
    const double start = bench::Now();
    const int code = bench::RunArgs({program, "--import"}, t.path + "/b", &cpu, &peak);
    f.pelidor.wall.push_back(bench::Now() - start);
    f.pelidor.cpu.push_back(cpu);
    f.pelidor.peak.push_back(peak);
    check(code, t.path + "/b");
  }
  {
    bench::TempDir t;
    MakeBoard(t.path + "/b", "");
    double cpu = 0;
    long peak = 0;
    const double start = bench::Now();
    const int code = bench::RunArgs({program, "--import"}, t.path + "/b", &cpu, &peak);
    f.nothing.wall.push_back(bench::Now() - start);
    f.nothing.cpu.push_back(cpu);
    f.nothing.peak.push_back(peak);
    if (code != 0) bench::Fail("a run with nothing in INBOUND ended " + std::to_string(code));
  }
  {
    double cpu = 0;
    long peak = 0;
    const double start = bench::Now();
    bench::RunArgs({"/bin/true"}, "/", &cpu, &peak);
    f.truth.wall.push_back(bench::Now() - start);
    f.truth.peak.push_back(peak);
  }
  {
    const double start = bench::Now();
    const std::string bytes = bench::ReadFile(packetFile);
    const pel::PacketWalk w = pel::WalkPacket(bytes);
    f.walk.push_back(bench::Now() - start);
    if (!w.ok) bench::Fail("the packet does not walk: " + w.reason);
  }
}

long MaxOf(const std::vector<long>& v) { return *std::max_element(v.begin(), v.end()); }

// `perUnit` units of work (messages, MiB), their time shown in `scale`
// (1e6: us, 1e3: ms).
void Report(const char* title, const Figures& f, double perUnit, const char* unit, double scale, const char* shown) {
  const double run = bench::Median(f.pelidor.wall);
  const double nothing = bench::Median(f.nothing.wall);
  const double walk = bench::Median(f.walk);
  std::printf("%s, %zu rounds\n", title, f.pelidor.wall.size());
  std::printf("  pelidor --import                     %10.1f ms  CPU %8.1f ms  peak %7.1f MiB\n", run * 1e3,
              bench::Median(f.pelidor.cpu) * 1e3, static_cast<double>(MaxOf(f.pelidor.peak)) / 1024.0);
  std::printf("  floor: nothing in INBOUND            %10.1f ms  CPU %8.1f ms  peak %7.1f MiB\n", nothing * 1e3,
              bench::Median(f.nothing.cpu) * 1e3, static_cast<double>(MaxOf(f.nothing.peak)) / 1024.0);
  std::printf("  floor: packet read and walked        %10.1f ms\n", walk * 1e3);
  std::printf("  floor: /bin/true's peak              %25s  peak %7.1f MiB\n", "", static_cast<double>(MaxOf(f.truth.peak)) / 1024.0);
  std::printf("  ratio pelidor / read and walked      %10.2f x\n", bench::MedianRatio(f.pelidor.wall, f.walk));
  std::printf("  pelidor less start-up, per %-9s %10.2f %s\n", unit, (run - nothing) / perUnit * scale, shown);
  std::printf("  read and walked, per %-15s %10.2f %s\n", unit, walk / perUnit * scale, shown);
}

}  // namespace

int main(int argc, char** argv) {
  const bench::Arguments args = bench::ParseArguments(argc, argv, PELIDOR_BINARY, {10000, 160000});
  std::printf("import_packets: %s --import on one packet, against the same board with nothing in\n"
              "INBOUND and the packet read and walked in this process. Medians of alternating rounds.\n\n",
              args.program.c_str());
  bench::TempDir work;
  const std::string packetFile = work.path + "/packet";

  std::vector<std::pair<int, double>> perMessage;
  for (int n : args.sizes) {
    {
      const testfmt::PackedMessage m = Message("\x01MSGID: 2:345/6 1\rHello.\r");
      const std::string packet = PacketOf(std::vector<testfmt::PackedMessage>(static_cast<size_t>(n), m));
      if (packet.size() > kPacketLimit) bench::Fail("the packet of " + std::to_string(n) + " copies is over 16 MiB");
      bench::WriteFile(packetFile, packet);
    }
    // What making the packet took goes back to the system: a child starts
    // with this process's resident pages, which its peak would count.
    malloc_trim(0);
    Figures f;
    const int rounds = n <= 20000 ? 3 : 2;
    for (int r = 0; r < rounds; ++r) {
      Round(args.program, packetFile, f, [n](int code, const std::string& board) {
        if (code != 0) bench::Fail("the import of the copies ended " + std::to_string(code));
        if (!bench::FileNames(board + "/inbound").empty()) bench::Fail("the packet is still in INBOUND");
        if (Count(bench::ReadFile(board + "/PELIDOR.DUP"), "\n") != 2) bench::Fail("not one message posted");
        if (Count(bench::ReadFile(board + "/PELIDOR.LOG"), " dupe from ") != static_cast<size_t>(n - 1)) {
          bench::Fail("not every other copy logged as a dupe");
        }
      });
    }
    const std::string title = "copies: " + std::to_string(n) + " copies of one message, " +
                              std::to_string(bench::ReadFile(packetFile).size()) + " bytes";
    Report(title.c_str(), f, n, "message", 1e6, "us");
    perMessage.push_back({n, (bench::Median(f.pelidor.wall) - bench::Median(f.nothing.wall)) / n});
    std::printf("\n");
  }
  if (perMessage.size() > 1) {
    std::printf("growth: time per message (less start-up) against N = %d\n", perMessage.front().first);
    for (const auto& p : perMessage) {
      std::printf("  N = %6d   %.2f\n", p.first, p.second / perMessage.front().second);
    }
    std::printf("\n");
  }

  {
    // Empty lines between two lines of text: none of them is a blank line
    // at the end, which would be left out.
    const std::string head = "Hello.\r", tail = "Bye.\r";
    const std::string empty = PacketOf({Message("")});
    const std::string packet = PacketOf(
        {Message(head + std::string(kPacketLimit - empty.size() - head.size() - tail.size(), '\r') + tail)});
    if (packet.size() != kPacketLimit) bench::Fail("the packet of CRs is not 16 MiB");
    bench::WriteFile(packetFile, packet);
  }
  malloc_trim(0);
  const std::string before = MessageFile();
  Figures f;
  for (int r = 0; r < 2; ++r) {
    Round(args.program, packetFile, f, [&before](int code, const std::string& board) {
      // The board cannot take so many parts: the import stops (1), or sets
      // the packet aside (2); either way nothing is posted.
      if (code != 1 && code != 2) bench::Fail("the import of the CRs ended " + std::to_string(code));
      if (bench::ReadFile(board + "/MSGS") != before) bench::Fail("the message of CRs was posted");
    });
  }
  Report("crs: one message of 16 MiB of CRs", f, 16.0, "MiB", 1e3, "ms");
  return 0;
}
