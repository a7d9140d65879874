// The parts of the busy flags that are the same on every system: the text
// of a flag and its judgement, the names of claims, and how a flag is
// looked at, taken away and put back (made of the system's calls).
#include <chrono>
#include <climits>
#include <cstdlib>
#include <thread>

#include "platform/durable.h"
#include "platform/flags.h"
#include "platform/os_calls.h"
#include "platform/paths.h"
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

const std::string& ThisHost() {
  static const std::string host = os::HostName();
  return host;
}

const std::string& ThisBoot() {
  static const std::string boot = os::BootId();
  return boot;
}

// Opens an entry for reading (and, with `removable`, for os::RemoveOpened)
// without following a link or waiting: false unless it is a regular file.
// `id`, when given, receives which file it is.
bool OpenFlag(const std::string& nativePath, bool removable, FileHandle& file,
              FileIdentity* id = nullptr) {
  os::OpenHow how;
  how.removable = removable;
  if (os::OpenFile(nativePath, how, file)) return false;
  if (os::OpenedRegularFile(file)) {
    if (id == nullptr) return true;
    *id = IdentityOfHandle(file);
    if (id->present) return true;
  }
  os::Close(file);
  return false;
}

// The first line of an open flag, without its LF; empty when it cannot be
// read or its first line does not end within the read limit.
std::string FirstLineOf(const FileHandle& file) {
  char buf[kFlagReadLimit];
  size_t got = 0;
  os::ReadAt(file, 0, buf, sizeof buf, got);
  return FirstLineWithin(std::string_view(buf, got));
}

FlagOwner Judged(const FileHandle& file) {
  return JudgeFlagText(FirstLineOf(file), ThisHost(), ThisBoot(), os::ProcessId());
}

// Puts `claim` back under the name `flag`, never over an entry there.
bool PutBack(const std::string& claim, const std::string& flag) {
  bool claimRemains = false;
  if (os::NameWithoutReplacing(claim, flag, claimRemains)) return false;
  if (claimRemains) os::Unlink(claim);
  return true;
}

}  // namespace

std::string OwnFlagText() {
  return std::string(kOwnFlagWord) + " " + ThisHost() + " " + ThisBoot() + " " +
         std::to_string(os::ProcessId()) + "\n";
}

FlagLook LookAtFlag(const std::string& nativePath) {
  FlagLook look;
  os::Glance glance;
  if (os::GlanceAt(nativePath, glance)) return look;
  look.exists = true;
  look.ageSeconds = glance.ageSeconds;
  if (glance.directoryOrLink) return look;
  FileHandle file;
  if (!OpenFlag(nativePath, false, file)) return look;
  look.owner = Judged(file);
  os::Close(file);
  return look;
}

bool RemoveOwnStaleFlag(const std::string& nativePath) {
  FileHandle first;
  FileIdentity firstId;
  if (!OpenFlag(nativePath, false, first, &firstId)) return false;
  const FlagOwner owner = Judged(first);
  os::Close(first);
  if (owner != FlagOwner::kOwnStale) return false;
  // Taken away under a name of our own: whatever now stands under that name
  // is judged again there, so a flag made in its place meanwhile is never
  // the one removed.
  static unsigned long counter = 0;
  size_t past = nativePath.size();
  while (past > 0 && !os::IsPathSeparator(nativePath[past - 1])) --past;
  if (past == 0 && os::PathsHaveDrives() && nativePath.size() >= 2 && nativePath[1] == ':') past = 2;
  const std::string dir = nativePath.substr(0, past);
  // The claim's name carries the flag's own, so that a claim left by a run
  // killed right here can be settled (see SettleLeftoverClaims).
  const std::string claim = dir + ClaimName(os::ProcessId(), counter++, nativePath.substr(past));
  if (os::Rename(nativePath, claim)) return false;
  // Judged again, and removed, through one handle: the file removed is the
  // file judged.
  FileHandle now;
  FileIdentity nowId;
  bool same = OpenFlag(claim, true, now, &nowId) && nowId.device == firstId.device &&
              nowId.inode == firstId.inode && Judged(now) == FlagOwner::kOwnStale;
  const bool removed = same && !os::RemoveOpened(now, claim);
  if (HandleOpen(now)) os::Close(now);
  if (removed) return true;
  // Not the flag we judged (or it could not go): back under its name,
  // unless a newer one stands there now (then it keeps the claim name,
  // never removed).
  PutBack(claim, nativePath);
  return false;
}

std::vector<std::string> SettleLeftoverClaims(const std::string& nativeDir) {
  std::vector<std::string> lines;
  const std::string dir = nativeDir.empty() ? std::string(".") : nativeDir;
  std::vector<std::string> names;
  if (os::ListNames(dir, names)) return lines;
  const long self = os::ProcessId();
  for (const std::string& name : names) {
    long pid = 0;
    std::string flagName;
    if (!ParseClaimName(name, pid, flagName)) continue;
    if (pid == self || !ProcessIsGone(pid)) continue;
    const std::string claim = PathIn(dir, name);
    const std::string flag = PathIn(dir, flagName);
    FileHandle file;
    if (!OpenFlag(claim, true, file)) continue;
    if (Judged(file) == FlagOwner::kOwnStale) {
      const bool removed = !os::RemoveOpened(file, claim);
      os::Close(file);
      if (removed) lines.push_back(ClaimRemovedLine(claim));
      continue;
    }
    os::Close(file);
    // Somebody else's flag, taken away by a run killed before it could put
    // it back: back under its own name.
    if (!flagName.empty() && PutBack(claim, flag)) lines.push_back(FlagPutBackLine(flag));
  }
  return lines;
}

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
