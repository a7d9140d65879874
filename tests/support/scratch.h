// Test helper: a throw-away directory, removed with everything in it at the
// end; when entered, also the current directory for its lifetime. Also the
// few file chores the unit tests share, the same on Linux and Windows.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <system_error>

namespace pel {

// A new, empty directory below the system's temporary directory, named
// <stem>-<random>; "" when none could be made.
inline std::string MakeScratchDirectory(const std::string& stem = "pelidor-test") {
  std::error_code ignored;
  const std::filesystem::path base = std::filesystem::temp_directory_path(ignored);
  static std::mt19937_64 random(
      std::random_device{}() ^
      static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count()));
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::ostringstream name;
    name << stem << "-" << std::hex << (random() & 0xFFFFFFFFFFull);
    const std::filesystem::path candidate = base / name.str();
    std::error_code error;
    // Forward slashes throughout, as the program shows a path it was given.
    if (std::filesystem::create_directory(candidate, error)) return candidate.generic_string();
  }
  return "";
}

struct ScratchDir {
  std::string path;
  std::filesystem::path previous;  // the current directory before, when entered

  explicit ScratchDir(bool enter = false) {
    path = MakeScratchDirectory();
    if (enter && !path.empty()) {
      previous = std::filesystem::current_path();
      std::filesystem::current_path(path);
    }
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (!previous.empty()) std::filesystem::current_path(previous, ignored);
    if (path.empty()) return;
    // Leave nothing unreadable or read-only behind for remove_all.
    for (auto it = std::filesystem::recursive_directory_iterator(path, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
};

// A file's bytes; "" when it cannot be read.
inline std::string ReadTestFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  if (in) bytes << in.rdbuf();
  return bytes.str();
}

// Replaces a file with exactly these bytes; false on failure.
inline bool WriteTestFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

// Writes bytes at an offset of an existing file, as another program would
// behind the back of one that holds it open; false on failure.
inline bool WriteTestFileAt(const std::string& path, unsigned long long offset,
                        const std::string& bytes) {
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  if (!file) return false;
  file.seekp(static_cast<std::streamoff>(offset));
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file.flush());
}

}  // namespace pel
