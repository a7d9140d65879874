#include "run/run_log.h"

#include <cerrno>
#include <string_view>

#include "platform/clock.h"
#include "platform/durable.h"
#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "text/bytes.h"
#include "text/failure.h"

namespace pel {

namespace {
constexpr char kEndOfText = 26;
constexpr size_t kEndOfTextWindow = 128;
constexpr std::string_view kBeginLine = "Pelidor (1.01) Begin";
constexpr std::string_view kEndLine = "Pelidor (1.01) End ";
}  // namespace

bool OpenRunLog(RunLog& log, bool createWhenMissing) {
  ResolvedPath r = ResolvePath("PELIDOR.LOG");
  if (!r.exists && !createWhenMissing) return false;
  // The sysop may link the log elsewhere; a pipe or device there is refused,
  // never waited on. A trailing end-of-text mark is cut off, so the next
  // line takes its place.
  log.file = OpenLogForAppending(r.path, kEndOfText, kEndOfTextWindow);
  log.path = r.path;
  log.nameUnsynced = !r.exists;
  return true;
}

void KeepLogInMemory(RunLog& log) { log.inMemory = true; }

bool RunLogOpen(const RunLog& log) { return log.inMemory || HandleOpen(log.file); }

void ReserveHeldLines(RunLog& log, size_t messages) {
  constexpr size_t kHeldLineRoom = 96;
  log.heldText.reserve(messages * kHeldLineRoom);
  log.held.reserve(messages);
}

void FinishHeldLine(RunLog& log, size_t at, LogStamp stamp) {
  BlankControls(log.heldText, at);
  log.heldText.push_back('\r');
  log.heldText.push_back('\n');
  log.held.push_back(RunLog::HeldLine{log.heldText.size(), log.tag, stamp});
}

namespace {

std::string StampText(LogStamp stamp) {
  if (stamp == LogStamp::kShort) return ShortPrefix();
  if (stamp == LogStamp::kLong) return LongPrefix();
  return std::string();
}

}  // namespace

void WriteLogLine(RunLog& log, std::string_view line, LogStamp stamp) {
  // Callers' bytes stay data: no control byte reaches the sysop's terminal
  // through `cat` or `tail -f`, and no caller starts a line of their own.
  if (log.holding) {
    const size_t at = log.heldText.size();
    log.heldText.append(line.data(), line.size());
    FinishHeldLine(log, at, stamp);
    return;
  }
  // The time is read as the line goes out, not before.
  std::string out = StampText(stamp);
  out += ControlsToBlanks(line);
  if (log.inMemory) {
    log.kept.push_back(out);
    return;
  }
  if (!HandleOpen(log.file)) Raise(kBadFileMode, "internal error: the log is written while it is not open");
  out += "\r\n";
  log.unsynced = true;
  WriteAll(log.file, out, log.path);
}

void WriteLogLines(RunLog& log, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) WriteLogLine(log, line);
}

void WriteBeginLine(RunLog& log) { WriteLogLine(log, kBeginLine, LogStamp::kShort); }

void WriteEndLine(RunLog& log) { WriteLogLine(log, kEndLine, LogStamp::kShort); }

bool IsBeginOrEndLine(std::string_view line) {
  // The end line's words without the blank after them.
  const std::string_view endWords = kEndLine.substr(0, kEndLine.size() - 1);
  return line.find(kBeginLine) != std::string_view::npos || line.find(endWords) != std::string_view::npos;
}

void ReleaseHeldLines(RunLog& log, const std::vector<bool>& written) {
  log.holding = false;
  std::vector<RunLog::HeldLine> lines;
  lines.swap(log.held);
  std::string text;
  text.swap(log.heldText);
  auto kept = [&](int tag) {
    return tag < 0 || (static_cast<size_t>(tag) < written.size() && written[static_cast<size_t>(tag)]);
  };
  if (log.inMemory || !HandleOpen(log.file)) {
    size_t from = 0;
    for (const RunLog::HeldLine& line : lines) {
      // Without its CR LF: the lines were made safe as they were held.
      if (kept(line.tag)) WriteLogLine(log, std::string_view(text).substr(from, line.end - 2 - from), line.stamp);
      from = line.end;
    }
    return;
  }
  // A group's lines in one write: they were made safe as they were held.
  // All of them kept and none taking the time (the usual case), the held
  // text goes out as it is; otherwise the lines that take the time take
  // the time of this write, one reading of the clock for them all.
  bool asHeld = true;
  size_t stamped = 0;
  for (const RunLog::HeldLine& line : lines) {
    asHeld = asHeld && kept(line.tag) && line.stamp == LogStamp::kNone;
    if (line.stamp != LogStamp::kNone) ++stamped;
  }
  if (!asHeld) {
    const std::string shortStamp = stamped > 0 ? ShortPrefix() : std::string();
    std::string out;
    out.reserve(text.size() + stamped * (shortStamp.size() + 1));
    size_t from = 0;
    for (const RunLog::HeldLine& line : lines) {
      if (kept(line.tag)) {
        if (line.stamp != LogStamp::kNone) out += shortStamp;
        if (line.stamp == LogStamp::kLong) out += ' ';
        out.append(text, from, line.end - from);
      }
      from = line.end;
    }
    text.swap(out);
  }
  if (text.empty()) return;
  log.unsynced = true;
  WriteAll(log.file, text, log.path);
}

void SyncRunLog(RunLog& log) {
  if (log.inMemory || !HandleOpen(log.file) || !log.unsynced) return;
  SyncFileData(log.file, log.path);
  if (log.nameUnsynced) {
    if (int err = SyncDirectory(DirectoryOf(log.path))) RaiseOsError(err, "sync the directory of", log.path);
    log.nameUnsynced = false;
  }
  log.unsynced = false;
}

void NoteDirectorySynced(RunLog& log, const std::string& nativeDir) {
  if (log.nameUnsynced && DirectoryOf(log.path) == nativeDir) log.nameUnsynced = false;
}

void CloseRunLog(RunLog& log) {
  CloseHandle(log.file);
}

std::string ShortPrefix() {
  ClockTexts now = ReadClock();
  return now.date + " " + now.time + " PELI ";
}

std::string LongPrefix() { return ShortPrefix() + " "; }

}  // namespace pel
