// export_packets: N unsent messages exported into outbound packets (FLAVOR
// OUT) by a whole run of the program, against floors that write the same
// packet bytes, for N = 4,000 and 16,000.
//
// Nine destinations in turn, in three zones: four in the own zone 1, two of
// them points of the own node (their packets go into the point directory
// 00EA0237.PNT), three in zone 2 (into outbound.002) and two in zone 3 (into
// outbound.003). The zone and point directories are made beforehand.
//
// The packets the program wrote are found by walking the board (whatever
// their names and letter case), read back and split into their packed
// messages, untimed; every message carries its number in its text, which
// gives the order the program wrote them in. Each floor then writes them
// into an empty tree of the same shape on the same file system:
//   (a) appending  message by message in the program's order: the first
//                  message of a packet creates it (open O_CREAT|O_EXCL,
//                  write header, message and packet end, close), every
//                  later one opens it, seeks to the end less the two-byte
//                  packet end, writes the message and a new end, closes;
//   (b) syncing    the same, with fdatasync after each message and an
//                  fsync of the directory after each new packet: the least
//                  an export that keeps every message it marks must cost;
//   (c) whole      each final packet created and written in one go.
// Runs of the program and of the floors alternate (the syncing floor last,
// so that the write-back it sets off does not fall on another); each ratio
// is the median of the rounds' ratios.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "formats.h"
#include "support.h"

namespace {

constexpr size_t kPacketHeader = testfmt::kPacketHeaderSize;
const std::vector<std::string> kDestinations = {
    "1:234/1", "1:100/200", "1:234/567.5", "1:234/567.9",  // own zone; two own points
    "2:250/7", "2:5020/1",  "2:5020/2",                    // zone 2
    "3:633/2", "3:633/260",                                // zone 3
};
const char* const kDirectories[] = {"outbound", "outbound.002", "outbound.003",
                                    "outbound/00EA0237.PNT"};
constexpr int kPackets = 9;

int RoundsFor(int count) { return count <= 4000 ? 3 : 2; }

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
    at += testfmt::kPackedFixedSize;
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

// What the program wrote: its packets (relative path, final bytes) and, in
// the order it wrote them, what each message added to which packet.
struct Output {
  std::vector<std::pair<std::string, std::string>> packets;
  struct Write {
    size_t packet;
    bool creates;       // the packet's first message: header, message, end
    std::string bytes;  // otherwise the message and a new end
  };
  std::vector<Write> writes;
};

Output ReadOutput(const std::string& board, int count) {
  Output out;
  std::vector<Output::Write> byNumber(static_cast<size_t>(count));
  std::vector<bool> seen(static_cast<size_t>(count), false);
  for (const std::string& path : bench::FilesBelow(board)) {
    if (!bench::EndsWithNoCase(bench::DirectoryOf(path).substr(0, 8), "outbound")) continue;
    if (bench::EndsWithNoCase(path, ".bsy")) bench::Fail("a busy flag was left: " + path);
    std::string bytes = bench::ReadFile(board + "/" + path);
    SplitPacket split = Split(bytes, path);
    size_t index = out.packets.size();
    out.packets.emplace_back(path, bytes);
    for (size_t k = 0; k < split.messages.size(); ++k) {
      long n = bench::MessageNumberIn(split.messages[k]);
      if (n < 1 || n > count || seen[static_cast<size_t>(n - 1)])
        bench::Fail(path + ": a message missing its number, or found twice");
      seen[static_cast<size_t>(n - 1)] = true;
      const std::string end(2, '\0');
      byNumber[static_cast<size_t>(n - 1)] =
          k == 0 ? Output::Write{index, true, split.header + split.messages[k] + end}
                 : Output::Write{index, false, split.messages[k] + end};
    }
  }
  for (bool s : seen)
    if (!s) bench::Fail("a message is in no packet");
  if (out.packets.size() != kPackets)
    bench::Fail("the run wrote " + std::to_string(out.packets.size()) + " packets, not " +
                std::to_string(kPackets));
  // In the program's order, a packet's first message must come first.
  std::vector<bool> created(out.packets.size(), false);
  for (Output::Write& w : byNumber) {
    if (w.creates == created[w.packet]) bench::Fail("packet messages out of order");
    created[w.packet] = true;
    out.writes.push_back(std::move(w));
  }
  return out;
}

void Whole(const std::string& root, const Output& out) {
  for (const auto& packet : out.packets) bench::CreateWhole(root + "/" + packet.first, packet.second, false);
}

void Appending(const std::string& root, const Output& out, bool sync) {
  for (const Output::Write& w : out.writes) {
    const std::string path = root + "/" + out.packets[w.packet].first;
    if (w.creates)
      bench::CreateWhole(path, w.bytes, sync);
    else
      bench::AppendOverEnd(path, w.bytes, sync);
  }
}

bool SameFiles(const std::string& root, const Output& out) {
  for (const auto& packet : out.packets)
    if (bench::ReadFile(root + "/" + packet.first) != packet.second) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Another build of the program, and other sizes, may be named.
  const bench::Arguments args = bench::ParseArguments(argc, argv, PELIDOR_BINARY, {4000, 16000});
  bench::TempDir temp;

  std::printf("export_packets: N messages to %zu destinations in 3 zones (2 of them points)\n",
              kDestinations.size());
  std::printf("as FLAVOR OUT packets by a run of %s, against writing the same\n",
              args.program.c_str());
  std::printf("packets: (a) appending message by message, (b) the same with fdatasync per\n");
  std::printf("message and a directory fsync per new packet, (c) each packet in one go.\n");
  std::printf("Medians of alternating rounds; each ratio is the median of the rounds' ratios.\n");

  for (int count : args.sizes) {
    const std::string messageFile = bench::MessageFile(count, kDestinations);
    const int rounds = RoundsFor(count);
    Output out;
    size_t bytes = 0;
    std::vector<double> runs, appends, syncs, wholes;
    for (int round = 0; round < rounds; ++round) {
      std::string tag = std::to_string(count) + "-" + std::to_string(round);
      std::string board = temp.path + "/board-" + tag;
      MakeTree(board);
      bench::MakeDir(board + "/netmail");
      bench::WriteFile(board + "/PELIDOR.CFG", bench::ConfigText("OUT"));
      bench::WriteFile(board + "/MSGS", messageFile);

      double t0 = bench::Now();
      int code = bench::RunIn(args.program, board);
      double t1 = bench::Now();
      if (code != 0) bench::Fail("the export run exited " + std::to_string(code));
      if (!bench::FileNames(board + "/netmail").empty())
        bench::Fail("the run wrote stored messages; a destination was busy");
      if (round == 0) {
        out = ReadOutput(board, count);
        for (const auto& packet : out.packets) bytes += packet.second.size();
      }
      bench::RemoveTree(board);

      std::string append = temp.path + "/append-" + tag;
      MakeTree(append);
      double t2 = bench::Now();
      Appending(append, out, false);
      double t3 = bench::Now();
      // The appending floor must end with exactly the program's packets.
      if (round == 0 && !SameFiles(append, out)) bench::Fail("the appending floor is wrong");
      bench::RemoveTree(append);

      std::string whole = temp.path + "/whole-" + tag;
      MakeTree(whole);
      double t6 = bench::Now();
      Whole(whole, out);
      double t7 = bench::Now();
      bench::RemoveTree(whole);

      std::string synced = temp.path + "/sync-" + tag;
      MakeTree(synced);
      double t4 = bench::Now();
      Appending(synced, out, true);
      double t5 = bench::Now();
      bench::RemoveTree(synced);

      runs.push_back(t1 - t0);
      appends.push_back(t3 - t2);
      syncs.push_back(t5 - t4);
      wholes.push_back(t7 - t6);
    }

    auto line = [count](const char* what, const std::vector<double>& times) {
      double ms = bench::Median(times) * 1000;
      std::printf("  %-40s %9.1f ms %8.1f us/msg\n", what, ms, ms * 1000 / count);
    };
    std::printf("\nN = %d: %zu packets, %zu bytes, %d rounds\n", count, out.packets.size(), bytes,
                rounds);
    line("pelidor", runs);
    line("floor (a) appending", appends);
    line("floor (b) appending with syncs", syncs);
    line("floor (c) each packet once", wholes);
    std::printf("  ratio pelidor / (a) appending           %9.2f x\n",
                bench::MedianRatio(runs, appends));
    std::printf("  ratio pelidor / (b) appending, syncs    %9.2f x\n",
                bench::MedianRatio(runs, syncs));
    std::printf("  ratio pelidor / (c) each packet once    %9.2f x\n",
                bench::MedianRatio(runs, wholes));
    std::fflush(stdout);
  }
  return 0;
}
