// The busy flags' system calls on Windows: whether a process lives, this
// host and boot, and the message file's lock. What is done with flags is
// written once in flags_common.cc.
#include "platform/flags.h"

#include "platform/os_calls.h"
#include "platform/win32/file_core.h"
#include "platform/win32/native.h"

#include <chrono>
#include <cstddef>
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/shared.h"
#include "platform/signals.h"

namespace pel {

namespace {

// The message file's lock is one byte far past any offset a real file
// reaches. A lock on the file's own bytes would stop every other program
// (the board, MSGFORM) from reading and writing them: Windows enforces
// byte-range locks.
constexpr unsigned long long kLockOffset = 0x7FFFFFFF00000000ULL;

}  // namespace

std::string os::HostName() {
  // The DNS host name, as the POSIX side's gethostname gives it; the
  // NetBIOS name when there is none.
  for (COMPUTER_NAME_FORMAT format : {ComputerNameDnsHostname, ComputerNameNetBIOS}) {
    DWORD size = 0;
    GetComputerNameExW(format, nullptr, &size);
    if (size == 0) continue;
    std::wstring name(size, L'\0');
    if (GetComputerNameExW(format, name.data(), &size) && size > 0) {
      name.resize(size);
      return HostWord(win::Utf8(name));
    }
  }
  return "-";
}

// The time this machine booted, in seconds since 1970, as the kernel keeps
// it: the same for every process of one boot, another at the next boot.
// It is read, not worked out from the uptime and the clock (which would
// move when the clock is set, and by the jitter of two readings): the
// kernel's boot time less the bias that setting the clock has added to it
// since. "-" when the system does not tell.
std::string os::BootId() {
  // The layout the kernel fills for SystemTimeOfDayInformation (3).
  struct TimeOfDay {
    LARGE_INTEGER bootTime;
    LARGE_INTEGER currentTime;
    LARGE_INTEGER timeZoneBias;
    ULONG timeZoneId;
    ULONG reserved;
    ULONGLONG bootTimeBias;
    ULONGLONG sleepTimeBias;
  };
  using QueryFn = LONG(WINAPI*)(int, void*, ULONG, ULONG*);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return "-";
  auto query = reinterpret_cast<QueryFn>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQuerySystemInformation")));
  if (query == nullptr) return "-";
  TimeOfDay tod{};
  ULONG got = 0;
  if (query(3, &tod, sizeof tod, &got) < 0 || got < sizeof(LARGE_INTEGER)) return "-";
  unsigned long long boot = static_cast<unsigned long long>(tod.bootTime.QuadPart);
  if (got >= offsetof(TimeOfDay, sleepTimeBias)) boot -= tod.bootTimeBias;
  // 100 ns units since 1601 to seconds since 1970.
  constexpr unsigned long long kTicksPerSecond = 10000000ULL;
  constexpr unsigned long long kSeconds1601To1970 = 11644473600ULL;
  unsigned long long seconds = boot / kTicksPerSecond;
  if (seconds <= kSeconds1601To1970) return "-";
  return std::to_string(seconds - kSeconds1601To1970);
}



bool ProcessIsGone(long pid) {
  if (pid < 1 || pid > INT_MAX) return false;
  HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE,
                         static_cast<DWORD>(pid));
  if (h == nullptr && GetLastError() == ERROR_ACCESS_DENIED) {
    h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    // A process we may not even look at exists.
    if (h == nullptr) return false;
  }
  if (h == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;  // no such process
  // A process that has ended lives on as an object while somebody holds a
  // handle to it: gone all the same.
  bool gone = false;
  DWORD wait = WaitForSingleObject(h, 0);
  if (wait == WAIT_OBJECT_0) {
    gone = true;
  } else if (wait == WAIT_FAILED) {
    DWORD code = 0;
    gone = GetExitCodeProcess(h, &code) && code != STILL_ACTIVE;
  }
  ::CloseHandle(h);
  return gone;
}

namespace {

// One try at the lock byte: 0 when taken, else the Windows error
// (ERROR_LOCK_VIOLATION while another handle holds it).
DWORD TryLock(HANDLE h, bool exclusive) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(kLockOffset & 0xFFFFFFFFULL);
  at.OffsetHigh = static_cast<DWORD>(kLockOffset >> 32);
  DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  if (LockFileEx(h, flags, 0, 1, 0, &at)) return 0;
  DWORD error = GetLastError();
  return error == 0 ? ERROR_LOCK_VIOLATION : error;
}

void Unlock(HANDLE h) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(kLockOffset & 0xFFFFFFFFULL);
  at.OffsetHigh = static_cast<DWORD>(kLockOffset >> 32);
  UnlockFileEx(h, 0, 1, 0, &at);
}

}  // namespace

bool LockedElsewhere(const FileHandle& file) {
  HANDLE h = static_cast<HANDLE>(file.h);
  DWORD error = TryLock(h, false);
  if (error == 0) {
    Unlock(h);
    return false;
  }
  return error == ERROR_LOCK_VIOLATION;
}

bool LockWithin(const FileHandle& file, int seconds, std::string_view path) {
  HANDLE h = static_cast<HANDLE>(file.h);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    DWORD error = TryLock(h, true);
    if (error == 0) return true;
    if (error != ERROR_LOCK_VIOLATION) RaiseOsError(win::ErrnoOf(error), "lock", path);
    if (StopRequested() || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace pel
