// The real terminal behind standard output, and the keyboard.
#pragma once

#include <string_view>

namespace pel {

bool StdoutIsTerminal();
// Pauses wait only when a person can end them: standard input and output
// are both terminals, and the program allowed them (the tests and the fuzz
// targets never do).
void AllowPauses(bool allowed);
bool PausesEnabled();
void WriteStdout(std::string_view bytes);
// Waits one second; a key press ends the wait early (the key is consumed).
// Does nothing when pauses are not enabled.
void PauseOneSecond();

}  // namespace pel
