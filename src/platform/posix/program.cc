/*
 * Finds programs by case-blind name, first in the current directory and then along PATH, runs them
 * with posix_spawn and waits for them. The arguments become the child's argv exactly as given,
 * with the current environment, and no shell reads them. While the process runs with a umask of 0,
 * RunAndWait sets the starting umask just for the spawn. PlaceProgramIn puts a program in a
 * directory as a symbolic link.
 */
#include "platform/program.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/os_calls.h"
#include "platform/paths.h"

extern char** environ;

namespace pel {

namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  // stat follows links. The target must be a regular file this process may execute.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string FindIn(const std::string& dir, const std::string& name) {
  std::string match = FindNameNoCase(dir, name);
  if (match.empty()) return std::string();
  std::string path = (dir == "." ? "./" : dir + "/") + match;
  return IsExecutableFile(path) ? path : std::string();
}

}  // namespace

std::string FindProgram(const std::string& name) {
  std::string here = FindIn(".", name);
  if (!here.empty()) return here;
  const char* pathEnv = std::getenv("PATH");
  std::string paths = pathEnv ? pathEnv : "";
  size_t i = 0;
  // Empty PATH entries are skipped, not taken as the current directory. "/bin::/usr/bin" looks in
  // /bin, then in /usr/bin.
  while (i <= paths.size()) {
    size_t colon = paths.find(':', i);
    if (colon == std::string::npos) colon = paths.size();
    std::string dir = paths.substr(i, colon - i);
    if (!dir.empty()) {
      std::string found = FindIn(dir, name);
      if (!found.empty()) return found;
    }
    i = colon + 1;
  }
  return std::string();
}

std::string WhyNotRunnable(const std::string&, const std::string&) { return std::string(); }

ProgramRun RunAndWait(const std::string& path, const std::vector<std::string>& args) {
  ProgramRun result;
  std::vector<char*> argv;
  // argv points into the strings of args, which must outlive the spawn. The const_cast only fits
  // posix_spawn's parameter type.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  // The program gets the umask this one was started with (its files are
  // none of ours to give modes to).
  const int umaskToGive = os::UmaskForChildren();
  if (umaskToGive >= 0) umask(static_cast<mode_t>(umaskToGive));
  int rc = posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ);
  // The umask belongs to the whole process, so it goes back to 0 straight after the spawn, whether
  // the spawn worked or not.
  if (umaskToGive >= 0) umask(0);
  if (rc != 0) {
    result.error = std::string("could not be started: ") + std::strerror(rc);
    return result;
  }
  result.started = true;
  int status = 0;
  pid_t done;
  // waitpid is retried while a signal interrupts it.
  while ((done = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  if (done < 0) {
    result.error = std::string("could not be waited for: ") + std::strerror(errno);
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    result.succeeded = true;
  } else if (WIFEXITED(status)) {
    result.error = "exited with status " + std::to_string(WEXITSTATUS(status));
  } else if (WIFSIGNALED(status)) {
    result.error = "was killed by signal " + std::to_string(WTERMSIG(status));
  } else {
    result.error = "ended abnormally";
  }
  return result;
}

std::string PlaceProgramIn(const std::string& program, const std::string& dir,
                           const std::string& name) {
  const std::string path = PathIn(dir, name);
  // Raises when the name is taken. The link holds `program` as given, so a relative target is
  // resolved from dir.
  MakeSymbolicLink(program, path);
  return path;
}

}  // namespace pel
