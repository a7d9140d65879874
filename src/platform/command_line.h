// The one text a Windows program gets its arguments in: a command line that
// the program's C runtime (and CommandLineToArgvW) splits into arguments
// again. Pure text work, so that it is tested on every system.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pel {

// `arg` as one argument of a command line (not the first): as it is when it
// holds no blank, tab, line feed, vertical tab or quote and is not empty;
// otherwise in quotes, each quote escaped with a backslash and the
// backslashes before a quote or before the closing quote doubled. A byte 0
// ends the argument, as it does for a program started on POSIX.
std::string QuotedArgument(std::string_view arg);

// The command line of `args` (args[0] the program's own name). The name is
// split by other rules (no escapes at all: up to the closing quote, or up to
// the first blank or tab): it is put in quotes when it holds a blank or a
// tab or is empty. False, and nothing made, when there is no name or the
// name holds a quote (no Windows file name does).
bool MakeCommandLine(const std::vector<std::string>& args, std::string& line);

}  // namespace pel
