// The real terminal behind standard output, and the keyboard.
#pragma once

#include <string_view>

namespace pel {

// Standard output is a terminal the screen can be drawn on: a terminal
// device whose TERM names a terminal that takes ANSI sequences. Unset,
// empty, "dumb" and "unknown" do not: such a terminal, like a file or a
// pipe, gets the plain transcript. On Windows: a console (not a file, a
// pipe or NUL) that takes virtual-terminal sequences, which this switches
// on until the program ends; a TERM, where one is set, is honoured as on
// POSIX. The console is written in UTF-16, whatever its code page, and
// anything else gets the bytes as they are.
bool StdoutIsTerminal();
// Whether a terminal of that TERM takes the screen's escape sequences.
bool TerminalTakesEscapes(const char* term);
// Pauses wait only when a person can end them: standard input and output
// are both terminal devices (a dumb terminal included), and the program
// allowed them (the tests and the fuzz targets never do). The benchmarks
// time terminal runs without their one-second pauses by setting
// PELIDOR_BENCH_NO_PAUSES=1 in the environment; nothing else reads it.
void AllowPauses(bool allowed);
bool PausesEnabled();
void WriteStdout(std::string_view bytes);
// Waits one second; a key press ends the wait early (the key is consumed).
// Does nothing when pauses are not enabled.
void PauseOneSecond();

}  // namespace pel
