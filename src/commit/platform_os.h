// The disk as the platform gives it, for the seam (commit/seam.h).
#pragma once

#include "commit/seam.h"

namespace pel {

Os PlatformOs();

}  // namespace pel
