/*
 * POSIX answers to system questions: paths are shown as they are, and lines end with LF alone.
 */
#include "platform/system.h"

namespace pel {

HostSystem ThisSystem() { return HostSystem::kPosix; }

std::string ShownPath(std::string_view nativePath) { return std::string(nativePath); }

std::string SystemLineEnds(std::string_view text) { return std::string(text); }

std::string_view SystemLineEnd() { return "\n"; }

}  // namespace pel
