// Test helper: a throw-away directory, removed with everything in it at the
// end; when entered, also the current directory for its lifetime.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace pel {

struct ScratchDir {
  std::string path;
  std::filesystem::path previous;  // the current directory before, when entered

  explicit ScratchDir(bool enter = false) {
    std::string pattern = (std::filesystem::temp_directory_path() / "pelidor-test-XXXXXX").string();
    if (mkdtemp(&pattern[0]) != nullptr) path = pattern;
    if (enter && !path.empty()) {
      previous = std::filesystem::current_path();
      std::filesystem::current_path(path);
    }
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (!previous.empty()) std::filesystem::current_path(previous, ignored);
    if (path.empty()) return;
    // Leave nothing unreadable behind for remove_all.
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

}  // namespace pel
