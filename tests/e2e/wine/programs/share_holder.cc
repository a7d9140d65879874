// Holds a file open without sharing it, as another program on a Windows
// machine may (an editor, a backup, a virus scanner):
//
//   share_holder FILE READY
//
// opens FILE for reading and writing with share mode 0, then creates READY
// and holds FILE until READY is removed; exits 2 when FILE cannot be opened.
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: share_holder FILE READY\n");
    return 64;
  }
  HANDLE held = CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "share_holder: cannot open the file (error %lu)\n", GetLastError());
    return 2;
  }
  HANDLE ready = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (ready == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "share_holder: cannot create the ready file (error %lu)\n",
                 GetLastError());
    return 2;
  }
  CloseHandle(ready);
  // At most a minute, in case the test that started it is gone.
  for (int i = 0; i < 1200 && GetFileAttributesW(argv[2]) != INVALID_FILE_ATTRIBUTES; ++i)
    Sleep(50);
  CloseHandle(held);
  return 0;
}
