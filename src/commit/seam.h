// What the commit room reaches outside itself: the disk (Os) and the board
// (Board: the log, the screen, the letters, the message file, the serials,
// the writer's hold). Bound to the platform and the run's state once, in
// run/commit_seam.cc; unit tests bind a memory disk. Plain function objects:
// a member left empty is a seam that state never needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "commit/flag_take.h"
#include "commit/phase.h"
#include "commit/sentence.h"
#include "msgbase/scan.h"
#include "commit/journal_export.h"
#include "commit/settling.h"
#include "platform/durable.h"
#include "platform/files.h"
#include "platform/handle.h"
#include "platform/move_file.h"
#include "msgbase/posting.h"
#include "commit/dupe_entries.h"
#include "platform/paths.h"
#include "text/failure.h"

namespace pel {

// The disk, as the platform's verbs (platform/files.h, platform/durable.h).
struct Os {
  std::function<FileIdentity(const std::string& path)> identityOfPath;
  std::function<FileIdentity(const FileHandle& file, const std::string& path)> identityOfOpenFile;
  // An existing file opened for writing, never through a link.
  std::function<FileHandle(const std::string& path)> openForWriting;
  std::function<void(const FileHandle& file, uint64_t offset, std::string_view bytes, const std::string& path)>
      writeAt;
  std::function<void(const FileHandle& file)> startWritingBack;
  std::function<void(const FileHandle& file, const std::string& path)> syncFileData;
  // A new file under no name in `dir`, filled, then given its name (never
  // over another; its directory is synced apart). `kept`: the file stays
  // open there.
  std::function<void(OutputFile& out, const std::string& dir, NewFileAccess access)> beginNewFile;
  std::function<void(OutputFile& out, std::string_view bytes)> writeOutput;
  std::function<bool(OutputFile& out, const std::string& name, FileHandle* kept)> publishNewFile;
  std::function<std::string(OutputFile& out)> abandonOutput;
  // The file cut back to `length`, `end` written over its last bytes.
  std::function<void(const FileHandle& file, uint64_t length, std::string_view end, const std::string& path)>
      cutBack;
  std::function<void(const std::string& path)> removeFile;
  std::function<int(const std::string& dir)> syncDirectory;  // 0, or the system's error
  // What the import's outputs reach besides: an entry looked at (never
  // through a link); a directory's names; a file moved whole into another
  // directory (platform/move_file.h); a file's first bytes; a file opened to
  // read (a regular one, never through a link) or shared with the board
  // (`why`: what refused it), read at an offset, written durably in place,
  // closed; a new file published under its name with its directory synced.
  std::function<EntryLook(const std::string& path)> lookAtEntry;
  std::function<std::vector<std::string>(const std::string& dir)> namesIn;
  std::function<MoveOutcome(const std::string& from, const std::string& toDir, const std::string& toName,
                            uint64_t copyLimit, const std::function<void()>& named)>
      moveFileWhole;
  std::function<std::string(const std::string& path, size_t n)> readFileStart;
  std::function<FileHandle(const std::string& path)> openForReading;
  std::function<FileHandle(const std::string& path, std::string& why, bool forWriting)> openShared;
  std::function<std::string(const FileHandle& file, uint64_t offset, size_t n, int& err)> readAt;
  std::function<void(const FileHandle& file, uint64_t offset, std::string_view bytes, const std::string& path)>
      writeDurablyAt;
  std::function<void(FileHandle& file)> closeHandle;
  std::function<bool(OutputFile& out, const std::string& name)> publishSyncingDirectory;
  // Settling a stopped run's record: a path looked up as the board's names
  // are; an own stale busy flag removed (true when it was); our busy flag
  // made where none stands (false when one does); a packet opened (to
  // write: it is cut through `file`) and seen as the settling judges it
  // (not present when no one regular file is there); a file removed when
  // it is there.
  std::function<ResolvedPath(const std::string& path)> resolvePath;
  std::function<bool(const std::string& path)> removeOwnStaleFlag;
  std::function<bool(const std::string& flag)> takeFlag;
  std::function<PacketView(const std::string& path, bool forWriting, FileHandle& file)> viewPacket;
  std::function<void(const std::string& path)> removeFileIfPresent;
  // The check: a directory's identity (its file system).
  std::function<FileIdentity(const std::string& path)> identityOfDirectory;
};

// What the flag round found: "" when every flag was taken and every packet
// is as planned; otherwise words, and the failure a stop for it reports.
struct FlagsTaken {
  std::string why;
  ErrorCode code = kPathFileAccess;
};

// The board and the run's hold on it.
struct Board {
  // The writer's hold: the round of busy flags; a packet file the round
  // opened again or made (`made`: its identity, as a new packet's), kept
  // as its node's; a packet's bytes written; how many new files a round
  // may hold open at once; whether a stored message's number is taken
  // (given by this run, or seen in the directory); a directory that refused
  // a new packet (true: it is a zone or point directory, which holds up
  // its own destination only, and the group may go back to the planner).
  std::function<FlagsTaken(const std::vector<FlagTake>& flags)> takeFlags;
  std::function<void(const std::string& packet, const FileHandle& file, const FileIdentity* made)> holdPacket;
  std::function<void(const std::string& packet)> packetWritten;
  std::function<size_t()> newFilesAtOnce;
  std::function<bool(int number)> numberTaken;
  std::function<bool(const std::string& dir, const Failure& failure)> refusedNewPacket;
  // The serials' file and the journal.
  std::function<void(uint32_t upTo)> writeSerials;
  std::function<void(const std::string& bytes, bool sync)> appendJournal;
  // The run's account of its open group: the block `seq` is about to go to
  // the journal; it went (the group is unsettled until it closes); it
  // closed, or was taken back whole; the group forgotten (its held lines
  // let go, its outputs and marks dropped); the writer's current output
  // abandoned (words when that failed); the group goes back to the
  // planner for `why` (said while the group is still held, before it is
  // forgotten; `node`: a node to judge anew with the group's own).
  std::function<void(uint64_t seq)> recording;
  std::function<void()> recorded;
  std::function<void()> settled;
  std::function<void()> forgetGroup;
  std::function<std::string()> abandonCurrentOutput;
  std::function<void(const std::string& why, const std::string& node)> handBack;
  // A failure that costs the group's messages nothing (a letter not
  // posted, a log line not written once the outputs are on disk): reported
  // after the group. `letter`: it was a letter's.
  std::function<void(bool letter, const Failure& failure)> keepForAfter;
  // The log: the lines held since the group began released (`recorded`:
  // after its outputs, with `notes` before them); the log synced before
  // marks (its failure kept for after the group, never raised).
  std::function<void(bool recorded, const std::vector<std::string>& notes)> releaseLog;
  std::function<void()> syncLogBeforeMarks;
  // Letters: an owed letter posted (its failure said in the log); a letter
  // in the message's place posted, and the log told whether it went.
  std::function<void(const JournalLetter& letter)> postOwedLetter;
  std::function<void(const JournalLetter& letter)> postLetterInPlace;
  // The message file: read afresh and each mark written; synced.
  std::function<void(const std::vector<RecordMark>& marks)> mark;
  std::function<void()> syncMarks;
  // The import: its words on the screen ("Pelidor …") and in the log
  // ("* Pelidor …"); the log synced; the posting written, or put back while
  // the board has not written since (true when it was); the journal
  // replaced whole (synced), or removed (synced); the dupe base as the run holds it (read when it holds
  // none), written, and held as it now is; the day its entries are dated.
  std::function<void(const std::string& words)> say;
  std::function<void(const std::string& line)> importLine;  // a whole log line; the screen's without its mark
  std::function<void()> syncLog;
  std::function<void(const PostingPlan& plan, bool* begun)> writePosting;
  std::function<bool(const PostingPlan& plan, std::string_view replaced, bool begun)> putPostingBack;
  std::function<void(const std::string& bytes)> replaceJournal;
  std::function<void()> removeJournal;
  std::function<std::vector<DupeEntry>()> dupes;
  std::function<void(const std::vector<DupeEntry>& entries, const CalendarDay& day)> writeDupes;
  std::function<void(std::vector<DupeEntry> entries)> holdDupes;
  std::function<CalendarDay()> today;
  // Settling a stopped run's record (with `say` and `removeJournal` above):
  // the serial of a message that goes out again handed to the run; the
  // record replaced by `bytes` (replaceSettledJournal) (its group `seq`).
  std::function<void(const JournalCarried& carried)> carry;
  std::function<void(uint64_t seq, const std::string& bytes)> replaceSettledJournal;
  // The check (commit/tell.h): words told in the would-mood, as the check
  // keeps them (`warn`: among its warnings too; `logLines`: see Said); a
  // letter told -- posted in the message's place, owed by the group, or
  // owed by a settled message (`amongMarks`, its `words` first); the
  // message file as the import last planned a posting on.
  std::function<void(const Sentence& words, bool warn, bool logLines)> tell;
  std::function<void(const JournalLetter& letter, bool inPlace, bool amongMarks, const Sentence& words)> tellLetter;
  std::function<FileAsRead()> messageFileAsPlanned;
};

struct Seam {
  Os os;
  Board board;
  // The state Apply enters next: the run shows it as its phase, and a
  // failure met there is reported as that phase's.
  std::function<void(Phase)> entering;
};

}  // namespace pel
