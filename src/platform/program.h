// Running another program and waiting for it, without any command shell:
// the arguments reach it exactly as given, one by one.
#pragma once

#include <string>
#include <vector>

namespace pel {

// Finds an executable the way DOS finds a command: a file of that name, in
// any letter case, in the current directory first, then in each directory
// of PATH. Empty when there is none.
std::string FindProgram(const std::string& name);

// Makes `name` in `dir` start `program`, for a board that finds its
// programs there: a symbolic link on POSIX systems; on Windows a copy
// named `<name>.EXE` (a link needs privileges there, and a program is
// found by its extension). Returns the path made; raises naming it.
std::string PlaceProgramIn(const std::string& program, const std::string& dir,
                           const std::string& name);

struct ProgramRun {
  bool started = false;
  bool succeeded = false;  // it ran and exited with status 0
  std::string error;       // why it could not be started, or how it ended
};

// Why RunAndWait cannot run the program FindProgram found at `path`, in
// words that follow its `name` ("is a batch file (C:\BBS\MSGFORM.BAT);
// Pelidor starts programs without a command shell, so it cannot run it: use
// MSGFORM.EXE"); empty when it can. Only Windows has such programs: there a
// batch file runs only through a command shell, which would read the
// arguments (a caller's name among them) as commands.
std::string WhyNotRunnable(const std::string& path, const std::string& name);

// Starts `path` with `args` (args[0] is the program's own name) and waits
// for it to end. A program WhyNotRunnable refuses is not started: its words
// are the error.
ProgramRun RunAndWait(const std::string& path, const std::vector<std::string>& args);

}  // namespace pel
