// What the benchmarks share: throw-away boards, message files built with the
// tests' record layouts (tests/support/formats.h), running the built program
// as a child, and the timing figures.
//
// Every benchmark reports its figures as ratios against a floor measured in
// the same run, so the numbers mean the same on a slow or a fast machine.
#pragma once

#include <string>
#include <vector>

namespace bench {

// ---------------------------------------------------------------------------
// Time

double Now();  // seconds on the monotonic clock
double Median(std::vector<double> values);
// Median of a[i] / b[i]: each ratio pairs two measurements taken one after
// the other, so a change in the machine's load between rounds cancels out.
double MedianRatio(const std::vector<double>& a, const std::vector<double>& b);

// ---------------------------------------------------------------------------
// Files and directories

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it
// when the value goes away.
struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
void MakeDir(const std::string& path);
void RemoveTree(const std::string& path);
// Names of the regular files directly in `dir`, sorted.
std::vector<std::string> FileNames(const std::string& dir);
// Paths, relative to `root`, of every regular file below it, sorted.
std::vector<std::string> FilesBelow(const std::string& root);
// The directory part of a relative path ("" for a name alone).
std::string DirectoryOf(const std::string& relative);
// Whether a name ends in `suffix`, in any letter case.
bool EndsWithNoCase(const std::string& name, const std::string& suffix);

// Stops the benchmark with a message: a figure from a run that did not do
// the work it was meant to do would be worthless.
[[noreturn]] void Fail(const std::string& what);

// ---------------------------------------------------------------------------
// Board

// PELIDOR.CFG: SYSOP, MSGBASE MSGS, ADDRESS 1:234/567, AKA1 2:250/1,
// AKA2 3:633/100, NETMAIL netmail, OUTBOUND outbound, the given FLAVOR and
// EXPLETIVE, each line ending in CR LF.
std::string ConfigText(const std::string& flavor);

// One message as it sits in the message file: the header record and `blockCount - 1` text records whose first
// line names `destination`.
std::string MessageRecords(int number, const std::string& destination, int blockCount,
                           bool exported);
// Record 1 with FirstHeaderRecord and EndRecord as decimal text, the rest
// blank.
std::string CheckpointRecord(int firstHeader, int endRecord);
// A message file of `count` unsent two-record messages, message i (from 1)
// addressed to destinations[(i - 1) % size].
std::string MessageFile(int count, const std::vector<std::string>& destinations);
// The number N of the text "this is message N of the benchmark" that every
// message carries, found in the bytes of an output file; -1 when absent.
long MessageNumberIn(const std::string& bytes, size_t from = 0);

// ---------------------------------------------------------------------------
// Floors: the least that writing the program's output could cost

// A file's bytes written into a new file, one open(O_CREAT|O_EXCL), write
// and close; with `sync`, fdatasync before the close and an fsync of its
// directory after.
void CreateWhole(const std::string& path, const std::string& bytes, bool sync);
// One packed message appended as a packet is appended to: open, seek to
// the end less the two-byte packet end, write the message and a new end,
// close; with `sync`, fdatasync before the close.
void AppendOverEnd(const std::string& path, const std::string& bytes, bool sync);
// fsync of a directory.
void SyncDirectory(const std::string& dir);

// ---------------------------------------------------------------------------
// Running a program

// Runs `program` with the current directory `dir`, standard input from
// /dev/null and standard output and error to /dev/null (or standard output
// to the file `output`); waits for it. Returns its exit code, or -1 when it
// did not exit normally.
int RunIn(const std::string& program, const std::string& dir, const std::string& output = "");
// The same with standard input, output and error those of this process.
int RunAttached(const std::string& program, const std::string& dir);
// Runs `argv` (argv[0] the program) in `dir` with standard input, output and
// error on /dev/null, and waits for it. Returns its exit code (-1 when it did
// not exit normally); `cpuSeconds`, when given, receives the CPU time the
// child used, user and system together, and `peakKiB` its largest
// resident memory (the kernel's ru_maxrss) in KiB.
int RunArgs(const std::vector<std::string>& argv, const std::string& dir, double* cpuSeconds,
            long* peakKiB = nullptr);
// CPU time this process has used so far, user and system together, in
// seconds: what an in-process floor costs in CPU is the difference.
double OwnCpu();

// Sizes and program named on the command line: numbers are message counts,
// anything else another build of the program to time.
struct Arguments {
  std::string program;
  std::vector<int> sizes;
};
Arguments ParseArguments(int argc, char** argv, const std::string& defaultProgram,
                         const std::vector<int>& defaultSizes);

}  // namespace bench
