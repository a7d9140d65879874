// An open file as the program holds it. Only src/platform/ looks inside:
// everything above it passes a handle to the platform's verbs and asks
// HandleOpen whether it holds a file.
#pragma once

namespace pel {

struct FileHandle {
  int fd = -1;
};

inline bool HandleOpen(const FileHandle& file) { return file.fd >= 0; }

}  // namespace pel
