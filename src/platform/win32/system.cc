#include "platform/system.h"

#include "platform/win32/file_core.h"

namespace pel {

HostSystem ThisSystem() { return HostSystem::kWindows; }

// The system takes "/" and "\" alike; a sysop reads "\". The program's
// paths are UTF-8, PELIDOR.CFG's are in the console's code page: both are
// shown in the latter, as the sysop wrote them.
std::string ShownPath(std::string_view nativePath) { return WithBackslashes(win::ToDosBytes(nativePath)); }

std::string SystemLineEnds(std::string_view text) { return WithCrLf(text); }

std::string_view SystemLineEnd() { return "\r\n"; }

}  // namespace pel
