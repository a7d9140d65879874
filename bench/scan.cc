// scan: the search for unsent mail over a full message file in which every
// message has already been exported, against reading the same file.
//
// The file has the largest size a record number allows, 32,767 records:
// the checkpoint, messages of various lengths (all exported: flag 225, "."
// as export mark), and a blank last record where the search ends. The
// search is the program's own SearchStep on a scan position with no screen
// output; each iteration starts again from the checkpoint's first header.
//
// Floors, in the same run:
//   pread_all_records     every record of the file, one pread each, in order
//   pread_header_records  only the records the search reads (the headers),
//                         one pread each; the search's cost beyond this one
//                         is its own work per header
#include "msgbase/scan.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "formats.h"
#include "msgbase/records.h"
#include "platform/files.h"
#include "msgbase/scan.h"
#include "support.h"
#include "text/failure.h"

namespace {

constexpr int kRecords = 32767;
constexpr int kFirstHeader = 2;
// Lengths of the messages, header included, used in turn.
const int kBlockCounts[] = {2, 3, 2, 5, 4, 2, 8, 3, 2, 6, 12, 2, 3};

struct Fixture {
  std::string path;
  std::vector<long> headerRecords;  // every record the search reads, in order
  int16_t firstHeader = 0;          // where the checkpoint starts the search
  pel::RecordFile file;
  pel::ScanPosition scan;
  int fd = -1;
};

Fixture* fixture = nullptr;

std::vector<double> scanTimes, allRecordTimes, headerRecordTimes;

// Builds the file: the checkpoint, exported messages up to the record
// before the last, and a blank last record.
void BuildFile(Fixture& f) {
  const int last = kRecords;  // blank: no more messages
  std::string bytes = bench::CheckpointRecord(kFirstHeader, last);
  int record = kFirstHeader;
  int number = 1;
  size_t turn = 0;
  while (record < last) {
    int blocks = kBlockCounts[turn++ % (sizeof kBlockCounts / sizeof kBlockCounts[0])];
    int left = last - record;
    // The last message takes what remains, and never leaves a lone record.
    if (blocks > left || left - blocks < 2) blocks = left;
    f.headerRecords.push_back(record);
    bytes += bench::MessageRecords(number++, "1:234/1", blocks, true);
    record += blocks;
  }
  f.headerRecords.push_back(last);
  bytes += std::string(testfmt::kRecord, ' ');
  if (bytes.size() != static_cast<size_t>(kRecords) * testfmt::kRecord)
    bench::Fail("the message file has the wrong size");
  bench::WriteFile(f.path, bytes);
}

void Scan(benchmark::State& state) {
  Fixture& fx = *fixture;
  for (auto _ : state) {
    fx.scan.currentRecord = fixture->firstHeader;
    double t0 = bench::Now();
    bool found = pel::SearchStep(fx.file, fx.scan);
    double t1 = bench::Now();
    if (found || fx.scan.currentRecord != kRecords) {
      state.SkipWithError("the search did not pass over the whole file");
      break;
    }
    state.SetIterationTime(t1 - t0);
    scanTimes.push_back(t1 - t0);
  }
  state.counters["records_read"] = static_cast<double>(fixture->headerRecords.size());
}

// One pread per record for each record number in `records`.
long ReadRecords(const std::vector<long>& records) {
  char buffer[testfmt::kRecord];
  long sum = 0;
  for (long n : records) {
    ssize_t got = pread(fixture->fd, buffer, sizeof buffer, (n - 1) * 128L);
    if (got != static_cast<ssize_t>(sizeof buffer)) bench::Fail("short pread");
    sum += buffer[115];
  }
  return sum;
}

void PreadAllRecords(benchmark::State& state) {
  std::vector<long> all;
  for (long n = 1; n <= kRecords; ++n) all.push_back(n);
  for (auto _ : state) {
    double t0 = bench::Now();
    benchmark::DoNotOptimize(ReadRecords(all));
    double t1 = bench::Now();
    state.SetIterationTime(t1 - t0);
    allRecordTimes.push_back(t1 - t0);
  }
  state.counters["records"] = kRecords;
}

void PreadHeaderRecords(benchmark::State& state) {
  for (auto _ : state) {
    double t0 = bench::Now();
    benchmark::DoNotOptimize(ReadRecords(fixture->headerRecords));
    double t1 = bench::Now();
    state.SetIterationTime(t1 - t0);
    headerRecordTimes.push_back(t1 - t0);
  }
  state.counters["records"] = static_cast<double>(fixture->headerRecords.size());
}

}  // namespace

BENCHMARK(Scan)->Name("scan")->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(PreadAllRecords)
    ->Name("pread_all_records")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK(PreadHeaderRecords)
    ->Name("pread_header_records")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

int main(int argc, char** argv) {
  bench::TempDir temp;
  Fixture f;
  f.path = temp.path + "/MSGS";
  BuildFile(f);
  try {
    pel::CheckpointStep(f.file, f.path, f.scan);
  } catch (const pel::Failure& failure) {
    bench::Fail("the checkpoint step failed with code " + std::to_string(failure.code));
  }
  if (f.scan.currentRecord != kFirstHeader)
    bench::Fail("the checkpoint gave the wrong start");
  f.firstHeader = f.scan.currentRecord;
  f.fd = open(f.path.c_str(), O_RDONLY);
  if (f.fd < 0) bench::Fail("cannot open the message file");
  fixture = &f;

  std::printf("scan: message file of %d records, %zu messages, all exported\n", kRecords,
              f.headerRecords.size() - 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  if (scanTimes.empty() || allRecordTimes.empty() || headerRecordTimes.empty()) return 0;
  double scan = bench::Median(scanTimes) * 1000;
  double all = bench::Median(allRecordTimes) * 1000;
  double headers = bench::Median(headerRecordTimes) * 1000;
  std::printf("\nmedians per pass over the file:\n");
  std::printf("  search (SearchStep)                  %8.3f ms\n", scan);
  std::printf("  floor: pread every record            %8.3f ms\n", all);
  std::printf("  floor: pread the header records only %8.3f ms\n", headers);
  std::printf("  ratio search / pread every record    %8.2f x\n", scan / all);
  std::printf("  ratio search / pread header records  %8.2f x\n", scan / headers);
  close(f.fd);
  pel::CloseRecordFile(f.file);
  return 0;
}
