// export_msg: exporting N unsent messages as stored messages (FLAVOR MSG)
// into an empty netmail directory, by a whole run of the program, against
// floors that only create the same files with the same bytes, for
// N = 4,000 and 16,000.
//
// The message file holds N two-record messages (16,000 fit within the 32,767
// records a record number allows) to nine destinations in three zones. The
// floors take the .msg files the program wrote (whatever their names and
// letter case), read them into memory untimed, put them in the program's
// order by the message number each text carries, and then time creating
// them afresh in an empty directory of the same file system:
//   (a) plain    open(O_CREAT|O_EXCL), write, close per file;
//   (b) syncing  the same with fdatasync before the close and an fsync of
//                the directory after each file: the least an export that
//                keeps every message it marks must cost.
// Runs of the program and of the floors alternate; each ratio is the
// median of the rounds' ratios.
//
// Numbering one above the highest number present must not cost a listing
// of the directory per message; the time per message should stay about the
// same as N grows.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "support.h"

namespace {

const std::vector<std::string> kDestinations = {
    "1:234/1", "1:100/200", "1:234/567.5", "1:234/567.9", "2:250/7",
    "2:5020/1", "2:5020/2", "3:633/2",     "3:633/260",
};

int RoundsFor(int count) { return count <= 4000 ? 3 : 2; }

std::string MakeBoard(const std::string& dir, const std::string& messageFile) {
  bench::MakeDir(dir);
  bench::MakeDir(dir + "/netmail");
  bench::MakeDir(dir + "/outbound");
  bench::WriteFile(dir + "/PELIDOR.CFG", bench::ConfigText("MSG"));
  bench::WriteFile(dir + "/MSGS", messageFile);
  return dir;
}

using Files = std::vector<std::pair<std::string, std::string>>;

// The stored messages of a finished run in the order the program wrote
// them: one file per message, each message once.
Files ReadStoredMessages(const std::string& netmail, int count) {
  Files files(static_cast<size_t>(count));
  std::vector<std::string> names = bench::FileNames(netmail);
  if (names.size() != static_cast<size_t>(count))
    bench::Fail("the run wrote " + std::to_string(names.size()) + " files, not " +
                std::to_string(count));
  for (const std::string& name : names) {
    if (!bench::EndsWithNoCase(name, ".msg")) bench::Fail("not a stored message: " + name);
    std::string bytes = bench::ReadFile(netmail + "/" + name);
    long n = bench::MessageNumberIn(bytes);
    if (n < 1 || n > count || !files[static_cast<size_t>(n - 1)].first.empty())
      bench::Fail(name + ": a message missing its number, or found twice");
    files[static_cast<size_t>(n - 1)] = {name, bytes};
  }
  return files;
}

void CreateAll(const std::string& dir, const Files& files, bool sync) {
  for (const auto& file : files) bench::CreateWhole(dir + "/" + file.first, file.second, sync);
}

}  // namespace

int main(int argc, char** argv) {
  // Another build of the program, and other sizes, may be named.
  const bench::Arguments args = bench::ParseArguments(argc, argv, PELIDOR_BINARY, {4000, 16000});
  bench::TempDir temp;

  std::printf("export_msg: N unsent messages exported as .msg files into an empty netmail\n");
  std::printf("directory by a run of %s, against creating the same\n", args.program.c_str());
  std::printf("files (a) plainly and (b) with fdatasync and a directory fsync per file.\n");
  std::printf("Medians of alternating rounds (3 for N <= 4000, else 2); each ratio is the\n");
  std::printf("median of the rounds' ratios.\n\n");
  std::printf("%7s %10s %10s %10s %7s %7s %9s %9s %9s\n", "N", "pelidor", "(a) plain",
              "(b) syncs", "/ (a)", "/ (b)", "us/msg", "(a)/msg", "(b)/msg");

  double firstPerMessage = 0;
  std::vector<std::pair<int, double>> perMessage;
  for (int count : args.sizes) {
    const std::string messageFile = bench::MessageFile(count, kDestinations);
    Files files;
    std::vector<double> runs, plains, syncs;
    for (int round = 0; round < RoundsFor(count); ++round) {
      std::string tag = std::to_string(count) + "-" + std::to_string(round);
      std::string board = MakeBoard(temp.path + "/board-" + tag, messageFile);

      double t0 = bench::Now();
      int code = bench::RunIn(args.program, board);
      double t1 = bench::Now();
      if (code != 0) bench::Fail("the export run exited " + std::to_string(code));
      Files wrote = ReadStoredMessages(board + "/netmail", count);
      if (round == 0) files = std::move(wrote);
      bench::RemoveTree(board);

      std::string plain = temp.path + "/plain-" + tag;
      bench::MakeDir(plain);
      double t2 = bench::Now();
      CreateAll(plain, files, false);
      double t3 = bench::Now();
      bench::RemoveTree(plain);

      std::string synced = temp.path + "/sync-" + tag;
      bench::MakeDir(synced);
      double t4 = bench::Now();
      CreateAll(synced, files, true);
      double t5 = bench::Now();
      bench::RemoveTree(synced);

      runs.push_back(t1 - t0);
      plains.push_back(t3 - t2);
      syncs.push_back(t5 - t4);
    }
    double run = bench::Median(runs);
    double plain = bench::Median(plains);
    double sync = bench::Median(syncs);
    double each = run / count;
    if (firstPerMessage == 0) firstPerMessage = each;
    perMessage.emplace_back(count, each);
    std::printf("%7d %7.1f ms %7.1f ms %7.1f ms %6.2fx %6.2fx %9.1f %9.1f %9.1f\n", count,
                run * 1000, plain * 1000, sync * 1000, bench::MedianRatio(runs, plains),
                bench::MedianRatio(runs, syncs), each * 1e6, plain / count * 1e6,
                sync / count * 1e6);
    std::fflush(stdout);
  }

  std::printf("\ngrowth: pelidor's time per message against N = %d\n", perMessage[0].first);
  for (const auto& entry : perMessage)
    std::printf("  N = %5d  %5.2f\n", entry.first, entry.second / firstPerMessage);
  return 0;
}
