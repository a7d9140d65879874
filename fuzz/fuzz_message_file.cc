// Runs a whole export over a message file made of the fuzzer's bytes and
// checks what a run may do to the file: keep its length, and change only
// the export mark and the subject of records that hold an unsent message
// header, into their marked form (the tests' own rule, MarkingFault).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "formats.h"
#include "run/run.h"

namespace fs = std::filesystem;

namespace {

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string dir = fs::temp_directory_path() / ("pelidor-fuzz-" + std::to_string(getpid()));
  fs::create_directories(dir + "/NETMAIL");
  fs::create_directories(dir + "/OUT");
  if (chdir(dir.c_str()) != 0) std::abort();
  WriteFile("PELIDOR.CFG",
            "SYSOP Fuzz Sysop\r\nMSGBASE MSGS.DEF\r\nADDRESS 1:234/567\r\nAKA1 2:250/1\r\n"
            "NETMAIL NETMAIL\r\nOUTBOUND OUT\r\nFLAVOR MSG\r\nEXPLETIVE Rats!\r\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string before(reinterpret_cast<const char*>(data), size);
  WriteFile("MSGS.DEF", before);
  fs::remove("PELIDOR.LOG");
  for (const auto& e : fs::directory_iterator("NETMAIL")) fs::remove(e.path());
  auto rs = std::make_unique<pel::RunState>();
  pel::RunPelidor(*rs);
  std::string after = ReadFile("MSGS.DEF");
  std::string fault = testfmt::MarkingFault(before, after);
  if (!fault.empty()) {
    std::fprintf(stderr, "message file changed beyond the marked headers: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
