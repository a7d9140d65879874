// What differs between the systems in what the program says, rather than in
// what it does: which system this is (for the texts a sysop follows there:
// a shell or a batch file, a manual page or a text file), how a path is
// written in words, and how a line of plain text ends.
#pragma once

#include <string>
#include <string_view>

namespace pel {

enum class HostSystem { kPosix, kWindows };

// The system the program was built for.
HostSystem ThisSystem();

// A path as words name it, the one form every text of the program (the
// log, the screen, --check) shows it in, whether it is a native path or a
// path as PELIDOR.CFG writes it: on Windows with "\" between its parts,
// however the sysop wrote it (the program's own paths use "/" there too),
// and in the console's code page, as PELIDOR.CFG has it (the program's own
// paths are UTF-8 there); on POSIX as it is.
std::string ShownPath(std::string_view nativePath);

// Plain text (--help, --check, the transcript) with the line ends of this
// system's text files: CR LF on Windows, where the log has them too; on
// POSIX as it is.
std::string SystemLineEnds(std::string_view text);
// The line end itself, for text made line by line (the transcript), which
// then goes out as it is made.
std::string_view SystemLineEnd();

// The pure parts, the same on every system (and tested on every system):
// every "/" as "\"; every LF that has no CR before it as CR LF. A CR at the
// end of `text` followed by a LF at the start of the next piece is the
// caller's to avoid (no text of the program ends in a lone CR).
std::string WithBackslashes(std::string_view path);
std::string WithCrLf(std::string_view text);

}  // namespace pel
