#include "platform/system.h"

namespace pel {

HostSystem ThisSystem() { return HostSystem::kWindows; }

// The system takes "/" and "\" alike; a sysop reads "\".
std::string ShownPath(std::string_view nativePath) { return WithBackslashes(nativePath); }

std::string SystemLineEnds(std::string_view text) { return WithCrLf(text); }

std::string_view SystemLineEnd() { return "\r\n"; }

}  // namespace pel
