// export_msg: exporting N unsent messages as stored messages (FLAVOR MSG)
// into an empty netmail directory, by a whole run of the program, against a
// floor that only creates the same files with the same bytes.
//
// For each N the message file holds N two-record messages (so 16,000 fit
// within the 32,767 records a record number allows). The floor takes the
// .MSG files the program wrote, reads them into memory untimed, and then
// times creating them afresh in an empty directory of the same file system,
// one open(O_CREAT|O_EXCL)/write/close per file, in the program's order.
// Runs of the program and of the floor alternate.
//
// Numbering one above the highest number present must not cost a listing
// of the directory per message; the time per message should stay about the
// same as N grows.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "support.h"

namespace {

// Sizes, and rounds for each: more for the short runs, whose times vary more.
struct Size {
  int count;
  int rounds;
};
constexpr Size kSizes[] = {{1000, 7}, {4000, 5}, {16000, 3}};
const char* const kDestinations[] = {"1:234/1", "1:100/200", "2:250/7", "2:5020/1", "1:234/567.5"};

std::string MessageFile(int count) {
  const int first = 2;
  std::string bytes = bench::CheckpointRecord(first, first + 2 * count);
  for (int i = 0; i < count; ++i)
    bytes += bench::MessageRecords(i + 1, kDestinations[i % 5], 2, false);
  return bytes;
}

std::string MakeBoard(const std::string& dir, const std::string& messageFile) {
  bench::MakeDir(dir);
  bench::MakeDir(dir + "/netmail");
  bench::MakeDir(dir + "/outbound");
  bench::WriteFile(dir + "/PELIDOR.CFG", bench::ConfigText("MSG"));
  bench::WriteFile(dir + "/MSGS", messageFile);
  return dir;
}

using Files = std::vector<std::pair<std::string, std::string>>;

// The stored messages of a finished run, in the order the program numbered
// them: 1.MSG to N.MSG, nothing else.
Files ReadStoredMessages(const std::string& netmail, int count) {
  Files files;
  for (int n = 1; n <= count; ++n) {
    std::string name = std::to_string(n) + ".MSG";
    files.emplace_back(name, bench::ReadFile(netmail + "/" + name));
  }
  return files;
}

void CreateAll(const std::string& dir, const Files& files) {
  for (const auto& file : files) {
    std::string path = dir + "/" + file.first;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) bench::Fail("floor: cannot create " + path + ": " + std::strerror(errno));
    if (write(fd, file.second.data(), file.second.size()) !=
        static_cast<ssize_t>(file.second.size()))
      bench::Fail("floor: short write");
    close(fd);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Another build of the program may be named, to compare two builds.
  const std::string program = argc > 1 ? argv[1] : PELIDOR_BINARY;
  bench::TempDir temp;

  std::printf("export_msg: N unsent messages exported as .MSG files into an empty netmail\n");
  std::printf("directory by a run of %s, against creating the same files\n", program.c_str());
  std::printf("(medians of 7, 5 and 3 alternating rounds; the ratio is the median of the\n");
  std::printf("rounds' ratios)\n\n");
  std::printf("%7s %11s %11s %7s %14s %14s\n", "N", "pelidor", "floor", "ratio", "pelidor/msg",
              "floor/msg");

  double firstPerMessage = 0;
  std::vector<std::pair<int, double>> perMessage;
  for (const Size& size : kSizes) {
    const int count = size.count;
    const std::string messageFile = MessageFile(count);
    Files files;
    std::vector<double> runs, floors;
    for (int round = 0; round < size.rounds; ++round) {
      std::string tag = std::to_string(count) + "-" + std::to_string(round);
      std::string board = MakeBoard(temp.path + "/board-" + tag, messageFile);

      double t0 = bench::Now();
      int code = bench::RunIn(program, board);
      double t1 = bench::Now();
      if (code != 0) bench::Fail("the export run exited " + std::to_string(code));
      std::vector<std::string> names = bench::FileNames(board + "/netmail");
      if (names.size() != static_cast<size_t>(count))
        bench::Fail("the run wrote " + std::to_string(names.size()) + " files, not " +
                    std::to_string(count));
      if (round == 0) files = ReadStoredMessages(board + "/netmail", count);
      bench::RemoveTree(board);

      std::string floorDir = temp.path + "/floor-" + tag;
      bench::MakeDir(floorDir);
      double t2 = bench::Now();
      CreateAll(floorDir, files);
      double t3 = bench::Now();
      bench::RemoveTree(floorDir);

      runs.push_back(t1 - t0);
      floors.push_back(t3 - t2);
    }
    double run = bench::Median(runs);
    double floor = bench::Median(floors);
    double each = run / count;
    if (firstPerMessage == 0) firstPerMessage = each;
    perMessage.emplace_back(count, each);
    std::printf("%7d %9.1f ms %8.1f ms %6.2fx %11.1f us %11.1f us\n", count, run * 1000,
                floor * 1000, bench::MedianRatio(runs, floors), each * 1e6, floor / count * 1e6);
  }

  std::printf("\ngrowth: pelidor's time per message against N = %d\n", kSizes[0].count);
  for (const auto& entry : perMessage)
    std::printf("  N = %5d  %5.2f\n", entry.first, entry.second / firstPerMessage);
  return 0;
}
