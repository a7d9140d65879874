// What the Windows platform tests share: a scratch directory, whole files,
// and the test child program (built beside the test binary).
#pragma once

#include "platform/win32/native.h"

#include <string>
#include <vector>

namespace pel::wintest {

// A fresh directory under %TEMP%, removed with all it holds at the end.
struct ScratchDir {
  std::string path;
  ScratchDir() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    for (unsigned n = 0; path.empty(); ++n) {
      // Native paths are written with "/", as the platform gives them.
      std::string candidate = win::Utf8(temp) + "pelidor-test-" +
                              std::to_string(GetCurrentProcessId()) + "-" + std::to_string(n);
      for (char& c : candidate) {
        if (c == '\\') c = '/';
      }
      if (CreateDirectoryW(win::Wide(candidate).c_str(), nullptr)) path = candidate;
    }
  }
  ~ScratchDir() { RemoveAll(path); }
  std::string At(const std::string& name) const { return path + "/" + name; }

  static void RemoveAll(const std::string& dir) {
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(win::Wide(dir + "\\*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        std::string full = dir + "\\" + win::Utf8(name);
        bool link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !link) {
          RemoveAll(full);
        } else if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
          RemoveDirectoryW(win::Wide(full).c_str());
        } else {
          DeleteFileW(win::Wide(full).c_str());
        }
      } while (FindNextFileW(find, &found));
      FindClose(find);
    }
    RemoveDirectoryW(win::Wide(dir).c_str());
  }
};

inline bool WriteBytes(const std::string& path, const std::string& bytes) {
  HANDLE h = CreateFileW(win::Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                         CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD n = 0;
  bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) &&
            n == bytes.size();
  ::CloseHandle(h);
  return ok;
}

inline std::string ReadBytes(const std::string& path) {
  HANDLE h = CreateFileW(win::Wide(path).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "<missing>";
  std::string out;
  char buf[4096];
  DWORD n = 0;
  while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
  ::CloseHandle(h);
  return out;
}

inline bool Exists(const std::string& path) {
  return GetFileAttributesW(win::Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The full path of the test child program.
inline std::string ChildProgram() {
  wchar_t self[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring dir(self, n);
  dir.resize(dir.find_last_of(L"\\/") + 1);
  return win::Utf8(dir) + "pelidor_test_child.exe";
}

// Starts the child with a command line of its own making; the caller
// waits for it and closes the handles.
inline PROCESS_INFORMATION StartChild(const std::string& commandLine, DWORD flags = 0) {
  PROCESS_INFORMATION process{};
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  std::wstring line = win::Wide(commandLine);
  CreateProcessW(win::Wide(ChildProgram()).c_str(), line.data(), nullptr, nullptr, FALSE, flags,
                 nullptr, nullptr, &startup, &process);
  return process;
}

// Splits the bytes the child wrote (each argument ended by a byte 0).
inline std::vector<std::string> SplitAtZero(const std::string& bytes) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t end = bytes.find('\0', at);
    if (end == std::string::npos) end = bytes.size();
    parts.push_back(bytes.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

}  // namespace pel::wintest
