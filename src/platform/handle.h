// An open file as the program holds it. Only src/platform/ looks inside:
// everything above it passes a handle to the platform's verbs and asks
// HandleOpen whether it holds a file.
#pragma once

namespace pel {

#ifdef _WIN32
// A Windows file handle (HANDLE); none is INVALID_HANDLE_VALUE, as the
// system's calls return it.
struct FileHandle {
  void* h = reinterpret_cast<void*>(static_cast<long long>(-1));
};

inline bool HandleOpen(const FileHandle& file) {
  return file.h != reinterpret_cast<void*>(static_cast<long long>(-1)) && file.h != nullptr;
}
#else
struct FileHandle {
  int fd = -1;
};

inline bool HandleOpen(const FileHandle& file) { return file.fd >= 0; }
#endif

}  // namespace pel
