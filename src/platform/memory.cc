/*
 * Notes the stack base and the process's stack and address-space limits once, then reports the
 * memory and stack still free, in bytes clamped to 32 bits. NoteStackBase must run first: before
 * it, FreeStackBytes reports 0 and FreeMemoryBytes takes no address-space limit into account.
 */
#include "platform/memory.h"

#include <sys/resource.h>
#include <sys/sysinfo.h>

#include <algorithm>
#include <cstdint>

namespace pel {

namespace {
const char* g_stackBase = nullptr;
long long g_stackLimit = -1;
long long g_addressSpaceLimit = -1;  // -1: none

int32_t Clamp32(long long v) {
  return static_cast<int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}
}  // namespace

void NoteStackBase(const void* base) {
  g_stackBase = static_cast<const char*>(base);
  struct rlimit rl;
  if (getrlimit(RLIMIT_STACK, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) {
    g_stackLimit = static_cast<long long>(rl.rlim_cur);
  } else {
    // An unlimited or unreadable stack limit counts as 8 MiB, so the free-stack figure always has
    // a finite limit to subtract from.
    g_stackLimit = 8LL * 1024 * 1024;
  }
  if (getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) {
    g_addressSpaceLimit = static_cast<long long>(rl.rlim_cur);
  }
}

int32_t FreeMemoryBytes() {
  // Memory the system can still give: free RAM, capped by an address-space
  // limit when one is set.
  struct sysinfo si;
  long long free = 0;
  if (sysinfo(&si) == 0) free = static_cast<long long>(si.freeram) * si.mem_unit;
  if (g_addressSpaceLimit >= 0) free = std::min(free, g_addressSpaceLimit);
  return Clamp32(free);
}

int32_t FreeStackBytes() {
  char here = 0;
  if (g_stackBase == nullptr) return Clamp32(g_stackLimit < 0 ? 0 : g_stackLimit);
  // The distance from the noted base to a local of this frame; its sign depends on which way the
  // stack grows, so only its size counts.
  long long used = g_stackBase - &here;
  if (used < 0) used = -used;
  return Clamp32(g_stackLimit - used);
}

}  // namespace pel
