// The command line. A run takes no arguments; a few options ask for
// something else, and anything more is refused before a file is opened.
#pragma once

#include <string>
#include <vector>

namespace pel {

enum class Command {
  kRun,      // no arguments: a normal run
  kHelp,     // --help or -h
  kVersion,  // --version
  kCheck,    // --check
  kRequeue,  // --requeue N [N...]: send messages again
  kImport,       // --import: post the inbound packets into the message file
  kImportCheck,  // --import --check (either order): what an import would do
  kRefused,  // anything else
};

// The program's name and the version of this release, as the first line of
// --version shows it ("Pelidor 1.4.0"). The version comes from the build
// (CMakeLists.txt, project()), as does a 2+ packet header's product
// revision; the texts of the log, the screen and the tear line keep "1.01",
// which belongs to their format, whatever the release.
extern const char kProgramVersion[];

// The exit code for a refused command line.
constexpr int kExitUsage = 64;

// `args` without the program's own name.
Command ParseArguments(const std::vector<std::string>& args);
// The message numbers after --requeue (1 to 9999, in decimal); empty when
// one of them is not such a number.
std::vector<int> RequeueNumbers(const std::vector<std::string>& args);

// Usage, the files a run reads and writes, the exit codes, and where the
// manual and the sample configuration are.
std::string UsageText();
// kProgramVersion and a line on the build.
std::string VersionText();
// What a refused command line prints on standard error: what was wrong,
// the one usage line, the option it most likely meant (when one is close)
// and where to look for more.
std::string RefusalText(const std::vector<std::string>& args);
// The option a mistyped `arg` most likely means; "" when none is close.
std::string NearestOption(const std::string& arg);

}  // namespace pel
