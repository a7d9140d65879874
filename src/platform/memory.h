// The two figures of the status bar: bytes of memory still free for data,
// and bytes of stack not yet used. Both are cheap to take (they are read
// at every status text) and clamped to the signed 32-bit range.
#pragma once

#include <cstdint>

namespace pel {

// Called once near the top of main, so stack use can be measured from there;
// the limits, which do not change during a run, are taken here too.
void NoteStackBase(const void* base);
int32_t FreeMemoryBytes();
int32_t FreeStackBytes();

}  // namespace pel
