// Runs a whole export over a message file made of the fuzzer's bytes and
// checks what a run may do to the file: keep its length, and change only
// the export mark and the subject of records that hold a message header.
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

bool OnlyMarkingChanged(const std::string& before, const std::string& after) {
  if (before.size() != after.size()) return false;
  for (size_t rec = 0; rec * 128 < before.size(); ++rec) {
    size_t base = rec * 128;
    // The last record may be partial: only the bytes the file holds count.
    size_t length = std::min<size_t>(128, before.size() - base);
    if (before.compare(base, length, after, base, length) == 0) continue;
    if (length < 116 || static_cast<unsigned char>(before[base + 115]) != 225) return false;
    for (size_t i = 0; i < length; ++i) {
      bool mark = i == 63;
      bool subject = i >= 75 && i < 100;
      if (!mark && !subject && before[base + i] != after[base + i]) return false;
    }
    if (after[base + 63] != '.') return false;
  }
  return true;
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
  if (!OnlyMarkingChanged(before, after)) {
    std::fprintf(stderr, "message file changed beyond the marked headers\n");
    std::abort();
  }
  return 0;
}
