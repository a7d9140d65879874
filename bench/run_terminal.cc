// run_terminal: a run on a real terminal against the same run redirected
// to a file.
//
// The terminal is a tmux pane of 80x25 on a private server. The benchmark
// starts itself in that pane ("--pane"); there it times, in alternating
// rounds, the program with standard input, output and error on the pane's
// terminal (the drawn screen, its status bar and figures included), and the
// same run on an identical board with standard output to a file (the
// transcript) and standard input from /dev/null. Both runs get
// PELIDOR_BENCH_NO_PAUSES=1, which leaves out the one-second pauses that a
// key would otherwise end (a redirected run never pauses); nothing but the
// benchmarks sets it. After every run the pane process waits 50 ms, untimed,
// so that tmux has drawn what the run sent before the next run starts.
//
// Two jobs: a run with nothing to do, and an export of 4,000 messages to
// nine destinations in three zones as packets (FLAVOR OUT). The outer
// process then checks that the pane shows the end screen of the last run.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support.h"

namespace {

const std::vector<std::string> kDestinations = {
    "1:234/1", "1:100/200", "1:234/567.5", "1:234/567.9", "2:250/7",
    "2:5020/1", "2:5020/2", "3:633/2",     "3:633/260",
};
const char* const kDirectories[] = {"netmail", "outbound", "outbound.002", "outbound.003",
                                    "outbound/00EA0237.PNT"};

struct Job {
  const char* name;
  int messages;
  int rounds;
};
const Job kJobs[] = {{"nothing to do", 0, 15}, {"4,000 messages to packets", 4000, 5}};

void MakeBoard(const std::string& dir, const std::string& messageFile) {
  bench::MakeDir(dir);
  for (const char* sub : kDirectories) bench::MakeDir(dir + "/" + sub);
  bench::WriteFile(dir + "/PELIDOR.CFG", bench::ConfigText("OUT"));
  bench::WriteFile(dir + "/MSGS", messageFile);
}

void Settle() { usleep(50 * 1000); }

// The results file appears whole: written aside, then renamed.
void Publish(const std::string& results, const std::string& text) {
  bench::WriteFile(results + ".tmp", text);
  rename((results + ".tmp").c_str(), results.c_str());
}

// In the pane: the rounds of every job; the medians and ratios go to
// `results`, a line per job, and then "done".
int InPane(const std::string& program, const std::string& results) {
  setenv("PELIDOR_BENCH_NO_PAUSES", "1", 1);
  bench::TempDir temp;
  std::string report;
  for (const Job& job : kJobs) {
    const std::string messageFile = job.messages == 0
                                        ? bench::CheckpointRecord(2, 2)
                                        : bench::MessageFile(job.messages, kDestinations);
    std::vector<double> terminal, redirected;
    for (int round = 0; round < job.rounds; ++round) {
      std::string tag = std::to_string(job.messages) + "-" + std::to_string(round);
      std::string onTerminal = temp.path + "/terminal-" + tag;
      std::string toFile = temp.path + "/file-" + tag;
      MakeBoard(onTerminal, messageFile);
      MakeBoard(toFile, messageFile);

      double t0 = bench::Now();
      int a = bench::RunAttached(program, onTerminal);
      double t1 = bench::Now();
      Settle();
      double t2 = bench::Now();
      int b = bench::RunIn(program, toFile, toFile + "/transcript");
      double t3 = bench::Now();
      Settle();
      if (a != 0 || b != 0) {
        Publish(results, "failed: exit codes " + std::to_string(a) + " on the terminal, " +
                             std::to_string(b) + " redirected\n");
        return 2;
      }
      if (bench::ReadFile(toFile + "/transcript").find("Another FINE") == std::string::npos) {
        Publish(results, "failed: the redirected run wrote no transcript\n");
        return 2;
      }
      bench::RemoveTree(onTerminal);
      bench::RemoveTree(toFile);
      terminal.push_back(t1 - t0);
      redirected.push_back(t3 - t2);
    }
    char line[256];
    std::snprintf(line, sizeof line, "%s|%d|%.3f|%.3f|%.2f\n", job.name, job.rounds,
                  bench::Median(terminal) * 1000, bench::Median(redirected) * 1000,
                  bench::MedianRatio(terminal, redirected));
    report += line;
  }
  Publish(results, report + "done\n");
  return 0;
}

std::string Quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string SelfPath() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) bench::Fail("cannot find this program");
  return std::string(path, static_cast<size_t>(n));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--pane") == 0) return InPane(argv[2], argv[3]);
  const std::string program = argc > 1 ? argv[1] : PELIDOR_BINARY;

  bench::TempDir temp;
  const std::string socket = temp.path + "/tmux.sock";
  const std::string config = temp.path + "/tmux.conf";
  const std::string results = temp.path + "/results";
  bench::WriteFile(config, "set -g status off\nset -g history-limit 0\n");
  const std::string tmux = "tmux -S " + Quoted(socket) + " -f " + Quoted(config);
  const std::string pane = Quoted(SelfPath()) + " --pane " + Quoted(program) + " " +
                           Quoted(results) + "; sleep 600";
  if (std::system((tmux + " new-session -d -x 80 -y 25 -s bench " + Quoted(pane)).c_str()) != 0)
    bench::Fail("tmux could not start a session (is tmux installed?)");

  std::string report;
  for (int waited = 0; waited < 6000; ++waited) {  // up to 10 minutes
    if (access(results.c_str(), F_OK) == 0) {
      report = bench::ReadFile(results);
      break;
    }
    usleep(100 * 1000);
  }
  std::string screen = temp.path + "/screen";
  std::system((tmux + " capture-pane -p -t bench > " + Quoted(screen)).c_str());
  std::system((tmux + " kill-server 2>/dev/null").c_str());
  if (report.empty()) bench::Fail("the pane gave no results in 10 minutes");
  if (report.compare(0, 7, "failed:") == 0) bench::Fail(report);
  if (bench::ReadFile(screen).find("Thank you for using Pelidor") == std::string::npos)
    bench::Fail("the pane does not show the end screen of the last run");

  std::printf("run_terminal: %s on a tmux pane of 80x25 against the same run with its\n",
              program.c_str());
  std::printf("output to a file; both without the one-second pauses\n");
  std::printf("(PELIDOR_BENCH_NO_PAUSES=1). Medians of alternating rounds; the ratio is the\n");
  std::printf("median of the rounds' ratios.\n\n");
  std::printf("  %-28s %6s %12s %12s %8s\n", "job", "rounds", "terminal", "redirected", "ratio");
  size_t at = 0;
  while (at < report.size()) {
    size_t end = report.find('\n', at);
    std::string line = report.substr(at, end - at);
    at = end + 1;
    if (line == "done") break;
    char name[128];
    int rounds = 0;
    double term = 0, file = 0, ratio = 0;
    if (std::sscanf(line.c_str(), "%127[^|]|%d|%lf|%lf|%lf", name, &rounds, &term, &file,
                    &ratio) != 5)
      bench::Fail("unreadable result line: " + line);
    std::printf("  %-28s %6d %9.2f ms %9.2f ms %7.2fx\n", name, rounds, term, file, ratio);
  }
  return 0;
}
