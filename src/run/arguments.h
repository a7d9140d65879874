// The command line. A run takes no arguments; three single options ask for
// something else, and anything more is refused before a file is opened.
#pragma once

#include <string>
#include <vector>

namespace pel {

enum class Command {
  kRun,      // no arguments: a normal run
  kHelp,     // --help
  kVersion,  // --version
  kCheck,    // --check
  kRefused,  // anything else
};

// The program's name and version, as the first line of --version shows it.
constexpr const char kProgramVersion[] = "Pelidor 1.01";

// The exit code for a refused command line.
constexpr int kExitUsage = 64;

// `args` without the program's own name.
Command ParseArguments(const std::vector<std::string>& args);

// Usage, the files a run reads and writes, and the exit codes.
std::string UsageText();
// "Pelidor 1.01" and a line on the build.
std::string VersionText();
// The line that refuses a command line, before the usage.
std::string RefusalLine(const std::vector<std::string>& args);

}  // namespace pel
