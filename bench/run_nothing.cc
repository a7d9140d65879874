// run_nothing: the cost of a whole run of the program that finds no mail.
//
// The board holds PELIDOR.CFG and a message file with only its checkpoint
// (the search reads past the end and finds nothing). The program runs as a
// child with its output to /dev/null, as from a batch job, so it never
// pauses. The floor is the same fork and exec of /bin/true; the two are
// run alternately so that both see the same state of the machine.
#include <cstdio>
#include <string>
#include <vector>

#include "support.h"

namespace {
constexpr int kRounds = 30;
constexpr int kWarmUp = 3;
}  // namespace

int main(int argc, char** argv) {
  // Another build of the program may be named, to compare two builds.
  const std::string program = argc > 1 ? argv[1] : PELIDOR_BINARY;
  const std::string floorProgram = "/bin/true";

  bench::TempDir temp;
  const std::string board = temp.path + "/board";
  bench::MakeDir(board);
  bench::MakeDir(board + "/netmail");
  bench::MakeDir(board + "/outbound");
  bench::WriteFile(board + "/PELIDOR.CFG", bench::ConfigText("MSG"));
  bench::WriteFile(board + "/MSGS", bench::CheckpointRecord(2, 2));

  for (int i = 0; i < kWarmUp; ++i) {
    if (bench::RunIn(program, board) != 0) bench::Fail("the run with nothing to do did not exit 0");
    bench::RunIn(floorProgram, board);
  }

  std::vector<double> runs, floors;
  for (int i = 0; i < kRounds; ++i) {
    double t0 = bench::Now();
    int code = bench::RunIn(program, board);
    double t1 = bench::Now();
    bench::RunIn(floorProgram, board);
    double t2 = bench::Now();
    if (code != 0) bench::Fail("the run with nothing to do exited " + std::to_string(code));
    runs.push_back(t1 - t0);
    floors.push_back(t2 - t1);
  }
  // The board is left as it was, apart from the log the runs appended to.
  if (!bench::FileNames(board + "/netmail").empty()) bench::Fail("a run wrote a stored message");

  double run = bench::Median(runs) * 1000;
  double floor = bench::Median(floors) * 1000;
  std::printf("run_nothing: %d runs of %s with nothing to do (output to /dev/null)\n", kRounds,
              program.c_str());
  std::printf("  pelidor, median per run      %8.3f ms\n", run);
  std::printf("  floor (/bin/true), median    %8.3f ms\n", floor);
  std::printf("  ratio pelidor / floor        %8.2f x  (median of the rounds' ratios)\n",
              bench::MedianRatio(runs, floors));
  std::printf("  pelidor beyond the floor     %8.3f ms\n", run - floor);
  return 0;
}
