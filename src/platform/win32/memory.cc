#include "platform/memory.h"

#include "platform/win32/native.h"

#include <algorithm>

#include "platform/shared.h"

namespace pel {

void KeepMemoryOutOfDumps() {
  // No dialog waits for a person and no report is made when the program
  // crashes: it ends, and its memory stays where it was.
  SetErrorMode(GetErrorMode() | SEM_NOGPFAULTERRORBOX);
}

namespace {

const char* g_stackBase = nullptr;
int64_t g_stackLimit = -1;  // bytes the main thread's stack may reach; -1: unknown

}  // namespace

int64_t ReadAvailableKilobytes() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return 0;
  // Free physical memory, or less when the address space left to this
  // process (a job's limit, a 32-bit one) is smaller.
  return static_cast<int64_t>(std::min(status.ullAvailPhys, status.ullAvailVirtual) / 1024);
}

void NoteStackBase(const void* base) {
  g_stackBase = static_cast<const char*>(base);
  ULONG_PTR low = 0;
  ULONG_PTR high = 0;
  GetCurrentThreadStackLimits(&low, &high);
  if (high > low) g_stackLimit = static_cast<int64_t>(high - low);
}

int64_t FreeStackKilobytes() {
  if (g_stackLimit < 0) return AvailableMemoryKilobytes();
  char here = 0;
  int64_t used = g_stackBase == nullptr ? 0 : g_stackBase - &here;
  if (used < 0) used = -used;
  return std::max<int64_t>(0, g_stackLimit - used) / 1024;
}

}  // namespace pel
