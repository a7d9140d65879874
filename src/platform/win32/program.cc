#include "platform/program.h"

#include <cstdio>
#include <cstdlib>

#include "platform/command_line.h"
#include "platform/os_error.h"
#include "platform/system.h"
#include "platform/paths.h"
#include "platform/win32/file_core.h"
#include "platform/win32/native.h"

namespace pel {

namespace {

// What Windows runs by a bare name, in the order it tries them; a .BAT or
// .CMD file is found too, so that RunAndWait can say why it is not run.
const char* const kProgramKinds[] = {".COM", ".EXE", ".BAT", ".CMD"};

bool HasExtension(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot != std::string::npos && name.find_first_of("/\\", dot) == std::string::npos;
}

bool IsPlainFile(const std::string& path) {
  DWORD attributes = GetFileAttributesW(win::SysPath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool EndsWithNoCase(const std::string& text, const char* ending) {
  size_t n = std::char_traits<char>::length(ending);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = text[text.size() - n + i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != ending[i]) return false;
  }
  return true;
}

std::string FindOneIn(const std::string& dir, const std::string& name) {
  std::string match = FindNameNoCase(dir, name);
  if (match.empty()) return std::string();
  // The current directory by its full name, so that the words about a
  // program name where it is.
  std::string path = PathIn(dir == "." ? CurrentDirectory() : dir, match);
  // In the native form (PATH's directories are written with "\\").
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return IsPlainFile(path) ? path : std::string();
}

std::string FindIn(const std::string& dir, const std::string& name) {
  if (HasExtension(name)) return FindOneIn(dir, name);
  for (const char* kind : kProgramKinds) {
    std::string found = FindOneIn(dir, name + kind);
    if (!found.empty()) return found;
  }
  return std::string();
}

// An argument as Windows passes it on: in UTF-16, turned from the ANSI code
// page, the one the started program's C runtime turns it back through for
// its argv. So MSGFORM gets the very bytes Pelidor has, as on POSIX: a
// UTF-8 path as UTF-8, a caller's name as the board's DOS bytes.
std::wstring WideArgument(const std::string& text) {
  return win::WideFrom(text, CP_ACP);
}

}  // namespace

std::string FindProgram(const std::string& name) {
  std::string here = FindIn(".", name);
  if (!here.empty()) return here;
  // PATH as the process has it (what a started program inherits too).
  std::wstring pathEnv(GetEnvironmentVariableW(L"PATH", nullptr, 0), L'\0');
  DWORD length =
      GetEnvironmentVariableW(L"PATH", pathEnv.data(), static_cast<DWORD>(pathEnv.size()));
  pathEnv.resize(length < pathEnv.size() ? length : 0);
  std::string paths = win::Utf8(pathEnv);
  size_t i = 0;
  while (i <= paths.size()) {
    size_t semicolon = paths.find(';', i);
    if (semicolon == std::string::npos) semicolon = paths.size();
    std::string dir = paths.substr(i, semicolon - i);
    // A directory of PATH may be written in quotes.
    if (dir.size() >= 2 && dir.front() == '"' && dir.back() == '"') {
      dir = dir.substr(1, dir.size() - 2);
    }
    if (!dir.empty()) {
      std::string found = FindIn(dir, name);
      if (!found.empty()) return found;
    }
    i = semicolon + 1;
  }
  return std::string();
}

std::string WhyNotRunnable(const std::string& path, const std::string& name) {
  if (!EndsWithNoCase(path, ".BAT") && !EndsWithNoCase(path, ".CMD")) return std::string();
  return "is a batch file (" + ShownPath(path) +
         "); Pelidor starts programs without a command shell, so it cannot run it: use " + name +
         ".EXE";
}

ProgramRun RunAndWait(const std::string& path, const std::vector<std::string>& args) {
  ProgramRun result;
  result.error = WhyNotRunnable(path, args.empty() ? std::string("the program") : args[0]);
  if (!result.error.empty()) return result;
  std::string quotedName;
  if (args.empty() || !MakeCommandLine({args[0]}, quotedName)) {
    result.error = "could not be started: its name cannot be passed to it";
    return result;
  }
  std::wstring wideLine = WideArgument(quotedName);
  for (size_t i = 1; i < args.size(); ++i) {
    wideLine += L" " + WideArgument(QuotedArgument(args[i]));
  }
  std::wstring application = win::Wide(path);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // The application is named, so nothing is searched for and no shell
  // comes in; the child shares the console and the standard handles.
  if (!CreateProcessW(application.c_str(), wideLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      nullptr, &startup, &process)) {
    result.error = "could not be started: " + OsReasonText(win::LastErrno());
    return result;
  }
  ::CloseHandle(process.hThread);
  result.started = true;
  DWORD code = 0;
  if (WaitForSingleObject(process.hProcess, INFINITE) != WAIT_OBJECT_0) {
    result.error = "could not be waited for: " + OsReasonText(win::LastErrno());
  } else if (!GetExitCodeProcess(process.hProcess, &code)) {
    result.error = "could not be waited for: " + OsReasonText(win::LastErrno());
  } else if (code == 0) {
    result.succeeded = true;
  } else if (code >= 0xC0000000UL) {
    // An NTSTATUS of an error: the program was ended by an exception (an
    // access violation, Ctrl-C) rather than exiting.
    char hex[16];
    snprintf(hex, sizeof hex, "%08lX", static_cast<unsigned long>(code));
    result.error = std::string("ended abnormally (exception 0x") + hex + ")";
  } else {
    result.error = "exited with status " + std::to_string(code);
  }
  ::CloseHandle(process.hProcess);
  return result;
}

std::string PlaceProgramIn(const std::string& program, const std::string& dir,
                           const std::string& name) {
  const std::string path = PathIn(dir, name + ".EXE");
  // A copy, never over an entry that is there already.
  if (!CopyFileW(win::SysPath(program).c_str(), win::SysPath(path).c_str(), TRUE)) {
    RaiseOsError(win::LastErrno(), "copy " + ShownPath(program) + " to", path);
  }
  return path;
}

}  // namespace pel
