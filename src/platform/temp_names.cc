/*
 * Takes the pid back out of a temporary file's name: the fixed prefix and suffix are checked and
 * cut off, and the middle must be digits, one dash, digits.
 */
#include "platform/temp_names.h"

namespace pel {

long PidOfTempName(const std::string& name) {
  const std::string prefix = kTempPrefix;
  const std::string suffix = kTempSuffix;
  if (name.size() < prefix.size() + 3 + suffix.size()) return -1;
  if (name.compare(0, prefix.size(), prefix) != 0) return -1;
  if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return -1;
  std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  size_t dash = middle.find('-');
  if (dash == std::string::npos || dash == 0 || dash + 1 == middle.size()) return -1;
  // For ".pelidor-123-4.tmp" the middle is "123-4" with the dash at 3, giving 123; a pid starting
  // with 0 or longer than ten digits is refused.
  if (middle[0] == '0' || dash > 10) return -1;
  for (size_t i = 0; i < middle.size(); ++i) {
    if (i != dash && (middle[i] < '0' || middle[i] > '9')) return -1;
  }
  return std::stol(middle.substr(0, dash));
}

}  // namespace pel
