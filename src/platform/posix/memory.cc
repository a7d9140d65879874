#include "platform/memory.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/shared.h"

namespace pel {

void KeepMemoryOutOfDumps() {
  // Neither can fail for an unprivileged process lowering its own limits.
  struct rlimit none = {0, 0};
  setrlimit(RLIMIT_CORE, &none);
#ifdef __linux__
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

namespace {

const char* g_stackBase = nullptr;
int64_t g_stackLimit = -1;         // bytes; -1: none
int64_t g_addressSpaceLimit = -1;  // bytes; -1: none

// The whole of a small file under /proc (one read is not always enough).
long ReadProcFile(const char* path, char* buffer, long size) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  long used = 0;
  while (used < size - 1) {
    ssize_t n = read(fd, buffer + used, static_cast<size_t>(size - 1 - used));
    if (n <= 0) break;
    used += n;
  }
  close(fd);
  buffer[used] = '\0';
  return used;
}

}  // namespace

int64_t ReadAvailableKilobytes() {
  char text[8192];
  long length = ReadProcFile("/proc/meminfo", text, sizeof text);
  int64_t kb = length > 0 ? MemAvailableOf(text, length) : -1;
  if (kb < 0) {
    // No MemAvailable: free RAM is the nearest the system tells.
    struct sysinfo si;
    kb = sysinfo(&si) == 0 ? static_cast<int64_t>(si.freeram) * si.mem_unit / 1024 : 0;
  }
  if (g_addressSpaceLimit >= 0) {
    // An address-space limit caps what can still be mapped: the limit less
    // the address space in use (the first figure of /proc/self/statm, in
    // pages).
    char statm[256];
    int64_t inUse = 0;
    if (ReadProcFile("/proc/self/statm", statm, sizeof statm) > 0) {
      inUse = std::strtoll(statm, nullptr, 10) * sysconf(_SC_PAGESIZE);
    }
    kb = std::min(kb, std::max<int64_t>(0, g_addressSpaceLimit - inUse) / 1024);
  }
  return kb;
}

void NoteStackBase(const void* base) {
  g_stackBase = static_cast<const char*>(base);
  struct rlimit rl;
  if (getrlimit(RLIMIT_STACK, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) {
    g_stackLimit = static_cast<int64_t>(rl.rlim_cur);
  }
  if (getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) {
    g_addressSpaceLimit = static_cast<int64_t>(rl.rlim_cur);
  }
}

int64_t FreeStackKilobytes() {
  // Without a limit the stack grows as long as memory lasts.
  if (g_stackLimit < 0) return AvailableMemoryKilobytes();
  char here = 0;
  int64_t used = g_stackBase == nullptr ? 0 : g_stackBase - &here;
  if (used < 0) used = -used;
  return std::max<int64_t>(0, g_stackLimit - used) / 1024;
}

}  // namespace pel
