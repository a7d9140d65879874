// The two figures of the status bar, in kilobytes (1024 bytes):
//  - available memory: what the system can still give this program without
//    swapping -- MemAvailable of /proc/meminfo, or less when an
//    address-space limit (RLIMIT_AS) leaves less room than that;
//  - free stack: the stack limit (RLIMIT_STACK) less the stack used below
//    the base noted at the top of main.
// On Windows: the free physical memory (GlobalMemoryStatusEx), or less when
// the address space left to the program is smaller; and the main thread's
// reserved stack less the stack used below the base.
// Both are cheap enough to take at every status text: the memory figure is
// read from the system at most once every 40 ms and kept in between (the
// bar is not shown more often than that either).
#pragma once

#include <cstdint>

namespace pel {

// Called once near the top of main, so stack use can be measured from there;
// the limits, which do not change during a run, are taken here too.
void NoteStackBase(const void* base);
int64_t AvailableMemoryKilobytes();
int64_t FreeStackKilobytes();

// Keeps the program's memory -- PELIDOR.CFG and its packet passwords among
// it -- out of any file the system would write if the program crashed.
// Called first thing in main, before any file is read. On Linux the
// core-size limit goes to 0 (soft and hard, so nothing the program starts
// raises it again) and the process is marked not dumpable, which keeps a
// core out also where the limit does not count (a core pattern that pipes
// to a program) and keeps other users' debuggers out of its memory. On
// Windows the system's crash dialog and its report are turned off
// (SetErrorMode); a dump the administrator has asked Windows to keep for
// every crashing program is theirs to turn off.
void KeepMemoryOutOfDumps();

// MemAvailable in kilobytes from the text of /proc/meminfo; -1 when the
// text has no such line (kernels before 3.14).
int64_t MemAvailableOf(const char* meminfo, long length);

}  // namespace pel
