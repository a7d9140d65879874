// run_nothing: the cost of a whole run of the program that finds no mail,
// against a bare process start.
//
// The board holds PELIDOR.CFG and a message file with only its checkpoint
// (the search reads past the end and finds nothing). The program runs as a
// child with its output to /dev/null, as from a batch job, so it never
// pauses. The floors are the same fork and exec of /bin/true (a bare C
// process) and of `bare`, a C++ program that does nothing but is linked as
// the program is (so it loads the same C++ runtime libraries). The three
// are run in turn, round after round, so that all see the same state of the
// machine.
#include <cstdio>
#include <string>
#include <vector>

#include "support.h"

namespace {
constexpr int kRounds = 60;
constexpr int kWarmUp = 5;
}  // namespace

int main(int argc, char** argv) {
  // Another build of the program may be named, to compare two builds.
  const std::string program = argc > 1 ? argv[1] : PELIDOR_BINARY;
  const std::string bareC = "/bin/true";
  const std::string bareCxx = BARE_BINARY;

  bench::TempDir temp;
  const std::string board = temp.path + "/board";
  bench::MakeDir(board);
  bench::MakeDir(board + "/netmail");
  bench::MakeDir(board + "/outbound");
  bench::WriteFile(board + "/PELIDOR.CFG", bench::ConfigText("MSG"));
  bench::WriteFile(board + "/MSGS", bench::CheckpointRecord(2, 2));

  for (int i = 0; i < kWarmUp; ++i) {
    int code = bench::RunIn(program, board);
    if (code != 0) bench::Fail("the run with nothing to do exited " + std::to_string(code));
    if (bench::RunIn(bareC, board) != 0 || bench::RunIn(bareCxx, board) != 0)
      bench::Fail("a floor program did not exit 0");
  }

  std::vector<double> runs, cFloors, cxxFloors;
  for (int i = 0; i < kRounds; ++i) {
    double t0 = bench::Now();
    int code = bench::RunIn(program, board);
    double t1 = bench::Now();
    bench::RunIn(bareC, board);
    double t2 = bench::Now();
    bench::RunIn(bareCxx, board);
    double t3 = bench::Now();
    if (code != 0) bench::Fail("the run with nothing to do exited " + std::to_string(code));
    runs.push_back(t1 - t0);
    cFloors.push_back(t2 - t1);
    cxxFloors.push_back(t3 - t2);
  }
  // The board is left as it was, apart from the log the runs appended to.
  if (!bench::FileNames(board + "/netmail").empty()) bench::Fail("a run wrote a stored message");

  double run = bench::Median(runs) * 1000;
  double cFloor = bench::Median(cFloors) * 1000;
  double cxxFloor = bench::Median(cxxFloors) * 1000;
  std::printf("run_nothing: %d rounds of %s with nothing to do (output to /dev/null)\n", kRounds,
              program.c_str());
  std::printf("  pelidor, median per run             %8.3f ms\n", run);
  std::printf("  floor /bin/true, median             %8.3f ms\n", cFloor);
  std::printf("  floor bare C++ program, median      %8.3f ms\n", cxxFloor);
  std::printf("  ratio pelidor / /bin/true           %8.2f x  (median of the rounds' ratios)\n",
              bench::MedianRatio(runs, cFloors));
  std::printf("  ratio pelidor / bare C++ program    %8.2f x\n",
              bench::MedianRatio(runs, cxxFloors));
  std::printf("  ratio bare C++ program / /bin/true  %8.2f x\n",
              bench::MedianRatio(cxxFloors, cFloors));
  std::printf("  pelidor beyond /bin/true            %8.3f ms\n", run - cFloor);
  return 0;
}
