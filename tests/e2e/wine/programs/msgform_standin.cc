// A stand-in letter poster for the end-to-end tests under wine, where a
// shell script cannot stand in: wine starts a Unix script detached from the
// Windows program, which then never sees how it ended.
//
// Started in the board directory (root/board), each call leaves
// root/calls/args.N (its arguments after its own name, one a line, as the
// program received them) and root/calls/letter.N (a copy of PELIDOR.LTR, or
// nothing when there is none), and exits with the number in
// root/calls/exit, 0 when that file is missing.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string Utf8(const wchar_t* text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? static_cast<size_t>(size) : 1, '\0');
  if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], size, nullptr, nullptr);
  out.resize(out.size() - 1);
  return out;
}

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool WriteWhole(const std::wstring& path, const std::string& bytes) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = bytes.empty() ||
            (WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
             written == bytes.size());
  CloseHandle(h);
  return ok;
}

bool ReadWhole(const std::wstring& path, std::string& bytes) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(h);
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring calls = L"..\\calls\\";
  int n = 1;
  while (Exists(calls + L"args." + std::to_wstring(n))) ++n;
  std::string args;
  for (int i = 1; i < argc; ++i) args += Utf8(argv[i]) + "\n";
  if (!WriteWhole(calls + L"args." + std::to_wstring(n), args)) {
    std::fprintf(stderr, "stand-in: cannot record the call in ..\\calls\n");
    return 99;
  }
  std::string letter;
  if (ReadWhole(L"PELIDOR.LTR", letter)) WriteWhole(calls + L"letter." + std::to_wstring(n), letter);
  std::string code;
  if (ReadWhole(calls + L"exit", code)) return std::atoi(code.c_str());
  return 0;
}
