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

struct ProgramRun {
  bool started = false;
  std::string error;  // why it could not be started
};

// Starts `path` with `args` (args[0] is the program's own name), waits for
// it to end and ignores its exit status.
ProgramRun RunAndWait(const std::string& path, const std::vector<std::string>& args);

}  // namespace pel
