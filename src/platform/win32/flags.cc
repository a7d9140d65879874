#include "platform/flags.h"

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

// What Windows says of an open file: which it is, and what kind.
struct OpenFlagFile {
  HANDLE h = INVALID_HANDLE_VALUE;
  BY_HANDLE_FILE_INFORMATION info{};
};

void Close(OpenFlagFile& f) {
  if (f.h != INVALID_HANDLE_VALUE) ::CloseHandle(f.h);
  f.h = INVALID_HANDLE_VALUE;
}

// Opens an entry for reading (and, with `forDeleting`, for removal through
// the handle) without following a link (a symbolic link or a junction, any
// reparse point) and without waiting: no file unless it is a plain file on
// a disk. Others may go on reading, writing and removing it meanwhile.
OpenFlagFile OpenFlag(const std::string& nativePath, bool forDeleting = false) {
  OpenFlagFile f;
  DWORD access = GENERIC_READ | (forDeleting ? DELETE : 0);
  f.h = CreateFileW(win::SysPath(nativePath).c_str(), access,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (f.h == INVALID_HANDLE_VALUE) return f;
  if (GetFileType(f.h) != FILE_TYPE_DISK || !GetFileInformationByHandle(f.h, &f.info) ||
      (f.info.dwFileAttributes &
       (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0) {
    Close(f);
  }
  return f;
}

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
         a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

// The first line of an open file, without its LF; empty when it cannot be
// read or its first line does not end within the read limit.
std::string FirstLineOf(HANDLE h) {
  char buf[kFlagReadLimit];
  DWORD got = 0;
  while (got < sizeof buf) {
    DWORD n = 0;
    if (!ReadFile(h, buf + got, static_cast<DWORD>(sizeof buf - got), &n, nullptr) || n == 0) {
      break;
    }
    got += n;
  }
  return FirstLineWithin(std::string_view(buf, got));
}

// Removes the file behind an open handle (opened with DELETE access): the
// very file that was judged, whatever its name is by now.
bool RemoveThroughHandle(HANDLE h) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  return SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// Renames without ever replacing an entry, and without following a link
// at either name.
bool RenameNoReplace(const std::string& from, const std::string& to) {
  return MoveFileExW(win::SysPath(from).c_str(), win::SysPath(to).c_str(), 0) != 0;
}

std::string HostName() {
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
std::string BootId() {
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

const std::string& ThisHost() {
  static const std::string host = HostName();
  return host;
}

const std::string& ThisBoot() {
  static const std::string boot = BootId();
  return boot;
}

long Self() { return static_cast<long>(GetCurrentProcessId()); }

// The directory part of a native path, with its separator ("" for none).
std::string DirectoryOf(const std::string& nativePath) {
  size_t slash = nativePath.find_last_of("/\\");
  if (slash == std::string::npos && nativePath.size() >= 2 && nativePath[1] == ':') slash = 1;
  return slash == std::string::npos ? std::string() : nativePath.substr(0, slash + 1);
}

}  // namespace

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

std::string OwnFlagText() {
  return std::string(kOwnFlagWord) + " " + ThisHost() + " " + ThisBoot() + " " +
         std::to_string(Self()) + "\n";
}

FlagLook LookAtFlag(const std::string& nativePath) {
  FlagLook look;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  // The entry itself: a link's own attributes and times, never its target's.
  if (!GetFileAttributesExW(win::SysPath(nativePath).c_str(), GetFileExInfoStandard, &data)) {
    return look;
  }
  look.exists = true;
  FILETIME nowFt;
  GetSystemTimeAsFileTime(&nowFt);
  auto ticks = [](const FILETIME& ft) {
    return static_cast<long long>((static_cast<unsigned long long>(ft.dwHighDateTime) << 32) |
                                  ft.dwLowDateTime);
  };
  look.ageSeconds = static_cast<long>((ticks(nowFt) - ticks(data.ftLastWriteTime)) / 10000000LL);
  if ((data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    return look;
  }
  OpenFlagFile f = OpenFlag(nativePath);
  if (f.h == INVALID_HANDLE_VALUE) return look;
  std::string line = FirstLineOf(f.h);
  Close(f);
  look.owner = JudgeFlagText(line, ThisHost(), ThisBoot(), Self());
  return look;
}

bool RemoveOwnStaleFlag(const std::string& nativePath) {
  OpenFlagFile first = OpenFlag(nativePath);
  if (first.h == INVALID_HANDLE_VALUE) return false;
  std::string line = FirstLineOf(first.h);
  Close(first);
  const long self = Self();
  if (JudgeFlagText(line, ThisHost(), ThisBoot(), self) != FlagOwner::kOwnStale) return false;
  // Taken away under a name of our own: whatever now stands under that name
  // is judged again there, so a flag made in its place meanwhile is never
  // the one removed.
  static unsigned long counter = 0;
  const std::string dir = DirectoryOf(nativePath);
  // The claim's name carries the flag's own, so that a claim left by a run
  // killed right here can be settled (see SettleLeftoverClaims).
  const std::string claim = dir + ClaimName(self, counter++, nativePath.substr(dir.size()));
  if (!RenameNoReplace(nativePath, claim)) return false;
  // Judged again, and removed, through one handle: the file removed is the
  // file judged.
  OpenFlagFile now = OpenFlag(claim, true);
  bool same = now.h != INVALID_HANDLE_VALUE && SameFile(now.info, first.info) &&
              JudgeFlagText(FirstLineOf(now.h), ThisHost(), ThisBoot(), self) ==
                  FlagOwner::kOwnStale;
  bool removed = same && RemoveThroughHandle(now.h);
  Close(now);
  if (removed) return true;
  // Not the flag we judged (or it could not go): back under its name,
  // unless a newer one stands there now (then it keeps the claim name,
  // never removed).
  RenameNoReplace(claim, nativePath);
  return false;
}

std::vector<std::string> SettleLeftoverClaims(const std::string& nativeDir) {
  std::vector<std::string> lines;
  const std::string dir = nativeDir.empty() ? std::string(".") : nativeDir;
  std::vector<std::string> names;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileExW(win::SysPath(PathIn(dir, "*")).c_str(), FindExInfoBasic, &found,
                                 FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return lines;
  do {
    std::string name = win::Utf8(found.cFileName);
    long pid = 0;
    std::string flagName;
    if (ParseClaimName(name, pid, flagName)) names.push_back(name);
  } while (FindNextFileW(find, &found));
  FindClose(find);
  const long self = Self();
  for (const std::string& name : names) {
    long pid = 0;
    std::string flagName;
    ParseClaimName(name, pid, flagName);
    if (pid == self || !ProcessIsGone(pid)) continue;
    const std::string claim = PathIn(dir, name);
    const std::string flag = PathIn(dir, flagName);
    OpenFlagFile f = OpenFlag(claim, true);
    if (f.h == INVALID_HANDLE_VALUE) continue;
    const FlagOwner owner = JudgeFlagText(FirstLineOf(f.h), ThisHost(), ThisBoot(), self);
    if (owner == FlagOwner::kOwnStale) {
      bool removed = RemoveThroughHandle(f.h);
      Close(f);
      if (removed) lines.push_back(ClaimRemovedLine(claim));
      continue;
    }
    Close(f);
    if (!flagName.empty() && RenameNoReplace(claim, flag)) {
      // Somebody else's flag, taken away by a run killed before it could
      // put it back: back under its own name.
      lines.push_back(FlagPutBackLine(flag));
    }
  }
  return lines;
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
