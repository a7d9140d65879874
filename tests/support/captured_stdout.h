// Test helper: standard output sent to a scratch file while the value lives,
// so that what the program sends there can be read back. On Windows the C
// runtime's descriptor 1 is moved, which moves the standard output handle
// with it.
#pragma once

#include <cstdio>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "scratch.h"

namespace pel {

struct CapturedStdout {
  ScratchDir dir;
  std::string path = dir.path + "/stdout";
  int saved = -1;
  CapturedStdout() {
    std::fflush(stdout);
#ifdef _WIN32
    int fd = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, 0600);
    saved = _dup(1);
    _dup2(fd, 1);
    _close(fd);
#else
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    saved = dup(STDOUT_FILENO);
    dup2(fd, STDOUT_FILENO);
    close(fd);
#endif
  }
  ~CapturedStdout() {
    std::fflush(stdout);
#ifdef _WIN32
    _dup2(saved, 1);
    _close(saved);
#else
    dup2(saved, STDOUT_FILENO);
    close(saved);
#endif
  }
  CapturedStdout(const CapturedStdout&) = delete;
  CapturedStdout& operator=(const CapturedStdout&) = delete;
  std::string Bytes() const {
    std::fflush(stdout);
    return ReadTestFile(path);
  }
};

}  // namespace pel
