// The names of the program's own temporary files, ".pelidor-<pid>-<n>.tmp",
// for src/platform/ alone: made by BeginNewFile and ReplaceFileWhole,
// recognised by RemoveStaleTempFiles.
#pragma once

#include <string>

namespace pel {

constexpr char kTempPrefix[] = ".pelidor-";
constexpr char kTempSuffix[] = ".tmp";

// The pid in a temporary file name ".pelidor-<pid>-<n>.tmp"; -1 for any
// other name. The pid is written without leading zeros, n is digits.
long PidOfTempName(const std::string& name);

}  // namespace pel
