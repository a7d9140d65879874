// Handles of the disks in memory that stand behind the commit room's seam
// in the tests: a number carried in a FileHandle, on either system.
#pragma once

#include "platform/handle.h"

namespace pel {

FileHandle HandleOf(long long token);
long long TokenOf(const FileHandle& file);

}  // namespace pel
