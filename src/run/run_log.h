// The run log PELIDOR.LOG: a text file that every run appends to.
//
// Every line ends with CR LF and is written whole with one call to the end
// of the file (append mode), so lines of two runs never overwrite each
// other. A trailing end-of-text mark (byte 26) within the last 128 bytes is
// cut off when the log is opened, so the next line takes its place.
// A line that carries the time carries the time it is written to the file
// (a held line's is taken as the group's lines are written), so the lines
// of two runs at once never go back in time.
// One event is one line: every control byte inside a line's values (a
// caller's name or subject: CR, LF, ESC, BEL, byte 0) is written as a
// blank, so no caller can add lines of their own or drive the terminal of
// whoever reads the log.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/handle.h"

namespace pel {

// What opens a line: nothing, the time ("MM-DD-YYYY HH:MM:SS PELI "), or
// the time and one more blank.
enum class LogStamp { kNone, kShort, kLong };

struct RunLog {
  FileHandle file;
  std::string path;  // native path, for the words of a failure
  // A log kept in memory (KeepLogInMemory) holds its lines here, and no
  // file is written.
  bool inMemory = false;
  std::vector<std::string> kept;
  // While a group of messages is being gathered its lines wait here, in
  // order, until its outputs are written; `tag` marks the export line of
  // the group's message that is being logged (-1: any other line). The
  // lines lie end to end in `heldText`, each with its CR LF and without
  // its time, so that a group's lines are one buffer and one write; `held`
  // gives where each ends, its tag and the time it takes when written.
  struct HeldLine {
    size_t end;
    int tag;
    LogStamp stamp;
  };
  bool holding = false;
  int tag = -1;
  std::string heldText;
  std::vector<HeldLine> held;
  // Lines were written to the file since it was last synced.
  bool unsynced = false;
  // The run made the file: its name is on the disk only once its directory
  // is synced, at the first sync.
  bool nameUnsynced = false;
};

// Opens the log in the current directory, letter case of the name ignored;
// a missing log is created only when `createWhenMissing`. Returns false
// when there is none and none was made.
bool OpenRunLog(RunLog& log, bool createWhenMissing = true);
// Opens the log in memory: its lines go to `kept`, not to a file.
void KeepLogInMemory(RunLog& log);
bool RunLogOpen(const RunLog& log);
// Writes `line`, opened by the time it is written when `stamp` says so.
void WriteLogLine(RunLog& log, std::string_view line, LogStamp stamp = LogStamp::kNone);
// The same as WriteLogLine of the bytes `append(out)` appends to a string:
// a held line is made straight into the held text, with no string of its
// own (every exported message has one).
template <typename Append>
void WriteLogLineMade(RunLog& log, Append&& append);
// Room for the held lines of a group of up to `messages` messages, taken
// as the group starts holding (an export line each, with room to spare):
// the held text is not grown and copied line by line.
void ReserveHeldLines(RunLog& log, size_t messages);
// Finishes the held line appended to the held text from `at` on, as
// WriteLogLine finishes one.
void FinishHeldLine(RunLog& log, size_t at, LogStamp stamp = LogStamp::kNone);
// Writes each of `lines` in order, as WriteLogLine does.
void WriteLogLines(RunLog& log, const std::vector<std::string>& lines);
// Every run's first and last line, after the time: "Pelidor (1.01) Begin"
// as it starts, "Pelidor (1.01) End " as it ends, however it ends.
void WriteBeginLine(RunLog& log);
void WriteEndLine(RunLog& log);
// Whether `line`, as a log kept in memory holds it, is a begin or an end
// line: one that holds the words of either, wherever they stand in it.
bool IsBeginOrEndLine(std::string_view line);
// Writes the held lines in order, in one write, leaving out the export
// lines of messages whose output was not written (`written` by tag), and
// stops holding. A line that carries the time gets it now.
void ReleaseHeldLines(RunLog& log, const std::vector<bool>& written);
// Puts the lines written so far on the disk: before a step that leaves no
// other trace (an inbound packet removed, a message marked, a letter noted
// as posted), so that a power loss never keeps the step and loses its
// line. With nothing written since the last sync, or a log kept in memory,
// there is nothing to do.
void SyncRunLog(RunLog& log);
// The directory `nativeDir` was synced: a log the run made there has its
// name on the disk, and its next sync need not sync the directory again.
void NoteDirectorySynced(RunLog& log, const std::string& nativeDir);
void CloseRunLog(RunLog& log);

// "MM-DD-YYYY HH:MM:SS PELI " from the clock, and the same with one more
// blank. A log line takes its time through LogStamp instead, when it is
// written.
std::string ShortPrefix();
std::string LongPrefix();

template <typename Append>
void WriteLogLineMade(RunLog& log, Append&& append) {
  if (!log.holding) {
    std::string line;
    append(line);
    WriteLogLine(log, line);
    return;
  }
  const size_t at = log.heldText.size();
  try {
    append(log.heldText);
  } catch (...) {
    log.heldText.resize(at);
    throw;
  }
  FinishHeldLine(log, at);
}

}  // namespace pel
