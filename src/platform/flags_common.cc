// The parts of the busy flags that are the same on every system: the text
// of a flag and its judgement, and the names of claims.
#include <chrono>
#include <climits>
#include <cstdlib>
#include <thread>

#include "platform/flags.h"
#include "platform/shared.h"
#include "platform/signals.h"
#include "platform/system.h"

namespace pel {

namespace {

// The decimal number that `word` holds; -1 for anything else or a number
// above INT_MAX.
long PidOfWord(std::string_view word) {
  if (word.empty()) return -1;
  long pid = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return -1;
    pid = pid * 10 + (c - '0');
    if (pid > INT_MAX) return -1;
  }
  return pid;
}

}  // namespace

std::string FirstLineWithin(std::string_view start) {
  if (start.size() > kFlagReadLimit) start = start.substr(0, kFlagReadLimit);
  size_t lf = start.find('\n');
  if (lf != std::string_view::npos) return std::string(start.substr(0, lf));
  return start.size() < kFlagReadLimit ? std::string(start) : std::string();
}

std::vector<std::string_view> WordsOf(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (i < line.size()) {
    while (i < line.size() && isSpace(line[i])) ++i;
    size_t b = i;
    while (i < line.size() && !isSpace(line[i])) ++i;
    if (i > b) words.push_back(line.substr(b, i - b));
  }
  return words;
}

std::string HostWord(std::string name) {
  if (name.empty()) return "-";
  for (char& c : name) {
    if (static_cast<unsigned char>(c) <= ' ' || c == 127) c = '_';
  }
  return name;
}

FlagOwner JudgeFlagText(std::string_view text, std::string_view host, std::string_view boot,
                        long self) {
  std::string_view line = text.substr(0, text.find('\n'));
  std::vector<std::string_view> words = WordsOf(line);
  if (words.size() != 4 || words[0] != kOwnFlagWord || words[1] != host) {
    return FlagOwner::kForeign;
  }
  long pid = PidOfWord(words[3]);
  if (pid < 1) return FlagOwner::kForeign;
  // A flag of an earlier boot names a process of that boot; with our own
  // pid it was made by an earlier holder of that pid.
  if (boot != "-" && words[2] != boot) return FlagOwner::kOwnStale;
  if (pid == self || ProcessIsGone(pid)) return FlagOwner::kOwnStale;
  return FlagOwner::kOwnLive;
}

std::string ClaimName(long pid, unsigned long n, std::string_view flagName) {
  return std::string(kClaimPrefix) + std::to_string(pid) + "-" + std::to_string(n) + "-" +
         std::string(flagName);
}

bool ParseClaimName(std::string_view name, long& pid, std::string& flagName) {
  if (name.compare(0, sizeof kClaimPrefix - 1, kClaimPrefix) != 0) return false;
  const std::string rest(name.substr(sizeof kClaimPrefix - 1));
  size_t dash1 = rest.find('-');
  size_t dash2 = dash1 == std::string::npos ? dash1 : rest.find('-', dash1 + 1);
  if (dash2 == std::string::npos) return false;
  pid = std::atol(rest.substr(0, dash1).c_str());
  flagName = rest.substr(dash2 + 1);
  return true;
}

std::string ClaimRemovedLine(const std::string& claim) {
  return "* Pelidor removed " + ShownPath(claim) + ", left behind by a process that stopped";
}

std::string FlagPutBackLine(const std::string& flag) {
  return "* Pelidor put back the busy flag " + ShownPath(flag) + ", taken away by a process that stopped";
}

bool FreeWithin(const FileHandle& file, int seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    if (!LockedElsewhere(file)) return true;
    if (StopRequested() || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace pel
