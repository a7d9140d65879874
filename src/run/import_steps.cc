#include "run/import_steps.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <set>
#include <vector>

#include "console/screen.h"
#include "console/status.h"
#include "msgbase/posting.h"
#include "netmail/dupe_base.h"
#include "netmail/inbound_plan.h"
#include "netmail/journal.h"
#include "platform/clock.h"
#include "platform/durable.h"
#include "platform/files.h"
#include "platform/move_file.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "run/group.h"
#include "run/run_log.h"
#include "run/traps.h"
#include "text/bytes.h"
#include "text/failure.h"
#include "text/rules.h"

namespace pel {

namespace {

constexpr uint64_t kStoredHeaderBytes = 190;
constexpr uint64_t kStoredAttributeAt = 186;
constexpr int kAttrReceived = 0x0004;

// Calls `each` for every line of `text`, lines parted by line feeds;
// nothing for an empty text.
template <typename Each>
void EachLine(const std::string& text, Each&& each) {
  for (size_t at = 0; at < text.size();) {
    size_t lf = text.find('\n', at);
    if (lf == std::string::npos) lf = text.size();
    each(text.substr(at, lf - at));
    at = lf + 1;
  }
}

}  // namespace

void ShowImportLine(RunState& rs, const std::string& text) {
  Screen& s = rs.held.screen;
  if (s.row > kScreenRows - 3) {
    const char* status = TrapRowOf(rs.trap).status;
    ShowStatus(s, status != nullptr ? status : kStatusInbound);
  }
  WriteLine(s, text);
  PresentScreen(s);
}

namespace {

// What the import did, on the screen and in the log.
void SayDone(RunState& rs, const std::string& words) {
  ShowImportLine(rs, "Pelidor " + words);
  WriteLogLine(rs.held.log, "* Pelidor " + words);
}

// A log line of the import, and the same words on the screen, without
// the mark that opens the line in the log ("* " or two blanks).
void LogDone(RunState& rs, const std::string& line) {
  const size_t mark = line.rfind("* ", 0) == 0 || line.rfind("  ", 0) == 0 ? 2 : 0;
  ShowImportLine(rs, line.substr(mark));
  WriteLogLine(rs.held.log, line);
}

// The digest of a file's first `length` bytes, read in windows.
uint64_t DigestOfStart(const FileHandle& file, uint64_t length, const std::string& path) {
  constexpr size_t kWindow = 1 << 16;
  uint64_t digest = kDigest64Start;
  for (uint64_t at = 0; at < length;) {
    int err = 0;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kWindow, length - at));
    const std::string piece = ReadAt(file, at, want, err);
    if (err != 0) RaiseOsError(err, "read", path);
    if (piece.size() != want) Raise(kDeviceIoError, "cannot read " + ShownPath(path) + ": it is shorter than it was");
    digest = Digest64More(digest, piece);
    at += want;
  }
  return digest;
}

PostingPlan PostingOf(const ImportRecord& r) {
  PostingPlan plan;
  plan.boardLayout = r.boardLayout;
  plan.firstRecord = r.firstRecord;
  plan.nextRecord = r.nextRecord;
  plan.numbers = r.numbers;
  plan.records = r.records;
  plan.oldCheckpoint = r.oldCheckpoint;
  plan.newCheckpoint = r.newCheckpoint;
  plan.nodeRecords = r.nodeRecords;
  plan.oldLength = r.oldLength;
  return plan;
}

CalendarDay Today() {
  const std::optional<CalendarDay> today = ClockDay(ReadClock().date);
  return today ? *today : CalendarDay{1980, 1, 1};
}

DirNames NamesIn(const std::string& dir) {
  DirNames names;
  for (const DirEntry& d : ListDirectory(dir)) AddDirName(names, d.name);
  return names;
}

// The header as read, from the header as it is now: the mark this import
// sets taken away again.
std::string WithoutReceived(std::string header) {
  std::string word;
  PutWord16LE(word, GetWord16LE(header, kStoredAttributeAt) & ~kAttrReceived);
  header.replace(kStoredAttributeAt, 2, word);
  return header;
}

// Sets Received in the stored message the record names, in place, while it
// is still the file that was read: the same file and length, its header
// the same bytes (or already marked, by a run stopped after the mark).
// Returns the reason when it is not marked.
std::string MarkReceived(const std::string& path, const ImportRecord& r) {
  std::string why;
  FileHandle file = OpenSharedFile(path, why, true);
  if (!HandleOpen(file)) return why.empty() ? "it is gone" : "it " + why;
  std::string refusal;
  try {
    const FileIdentity id = IdentityOfOpenFile(file, path);
    int err = 0;
    std::string header = ReadAt(file, 0, kStoredHeaderBytes, err);
    if (err != 0) RaiseOsError(err, "read", path);
    if (id.device != r.device || id.inode != r.inode || id.size != r.length ||
        header.size() != kStoredHeaderBytes) {
      refusal = "it is no longer the file that was read";
    } else if (Digest64(header) != r.digest) {
      if (Digest64(WithoutReceived(header)) != r.digest) refusal = "its header changed since it was read";
    } else {
      std::string word;
      PutWord16LE(word, GetWord16LE(header, kStoredAttributeAt) | kAttrReceived);
      WriteDurablyAt(file, kStoredAttributeAt, word, path);
    }
  } catch (...) {
    CloseHandle(file);
    throw;
  }
  CloseHandle(file);
  return refusal;
}

// A packet too large to be copied across file systems into BADDIR is
// renamed in INBOUND instead, to "<stem>.big" (the lowest free
// "<stem>-<n>.big" on a clash), where the import no longer takes it.
void LeaveTooLarge(RunState& rs, const Action& a) {
  const std::string inbound = DirectoryOf(a.path);
  std::string name = SetAsideName(a.source, "big", NamesIn(inbound));
  for (int attempt = 0;; ++attempt) {
    if (MoveFileWhole(a.path, inbound, name, 0) == MoveOutcome::kMoved) {
      SayDone(rs, "left " + a.source + " in INBOUND as " + UpperAscii(name) + ": " + a.words + "; BADDIR is on "
              "another file system, and a packet of more than 16 MiB is not copied there: move it by hand");
      return;
    }
    if (attempt == 9) {
      Raise(kPathFileAccess, "cannot rename " + a.source + " in " + ShownPath(inbound) +
                                 ": its names there are taken as fast as they are found");
    }
    name = SetAsideName(a.source, "big", NamesIn(inbound));
  }
}

// Moves the packet whole into BADDIR, logged: under the name planned, or
// the lowest one still free when another took it meanwhile. Its line is on
// the disk once the packet has its name in BADDIR and before its name in
// INBOUND goes: a run stopped in between finishes the move and says so
// again, and no packet is in BADDIR without its words.
void SetAside(RunState& rs, const Action& a) {
  std::string name = a.name;
  for (int attempt = 0;; ++attempt) {
    const MoveOutcome moved = MoveFileWhole(a.path, a.into, name, kLargestInboundPacket, [&] {
      SayDone(rs, "set " + a.source + " aside as " + name + ": " + a.words);
      SyncRunLog(rs.held.log);
    });
    if (moved == MoveOutcome::kMoved) return;
    if (moved == MoveOutcome::kTooLargeToCopy) {
      LeaveTooLarge(rs, a);
      return;
    }
    if (attempt == 9) {
      Raise(kPathFileAccess, "cannot set " + a.source + " aside in " + ShownPath(a.into) +
                                 ": its names there are taken as fast as they are found");
    }
    name = SetAsideName(a.source, a.extension, NamesIn(a.into));
  }
}

// A packet a stopped run was setting aside: its name in INBOUND goes,
// while the name in BADDIR is still the same file.
void FinishAside(RunState& rs, const Action& a) {
  const FileIdentity packet = IdentityOfPath(a.path);
  const FileIdentity aside = IdentityOfPath(PathIn(a.into, a.name));
  if (!packet.present || !aside.present || packet.device != aside.device || packet.inode != aside.inode) return;
  RemoveFile(a.path);
  if (int err = SyncDirectory(DirectoryOf(a.path))) RaiseOsError(err, "sync the directory of", a.path);
  SayDone(rs, a.words);
}

// The dupe base gets the keys of the record it lacks.
void ReplaceDupeBase(RunState& rs, const ImportRecord& r) {
  ImportHeld& held = rs.imports;
  std::vector<DupeEntry> entries = held.dupesRead ? held.dupes : ReadDupeBaseFile();
  const std::vector<DupeKey> missing = KeysMissing(entries, r.keys);
  const CalendarDay day = Today();
  if (!missing.empty()) {
    entries = AddPosted(entries, missing, day);
    WriteDupeBaseFile(entries, day);
  }
  if (held.dupesRead) held.dupes = entries;
}

// Mail kept for other systems, as a new packet in BADDIR, the owner's and
// the group's (0660) whatever the umask; one already there with the
// record's bytes was kept by a stopped run.
void KeepMail(const Action& a) {
  if (LookAtEntry(a.path).kind != EntryKind::kMissing) {
    const std::string there = ReadFileStart(a.path, static_cast<size_t>(a.length) + 1);
    if (there.size() == a.length && Digest64(there) == a.digest) return;
    Raise(kPathFileAccess, "cannot keep mail for another system as " + ShownPath(a.path) +
                               ": another file took that name; move it away and run again");
  }
  if (!a.known) Raise(kPathFileAccess, a.words);
  // Read again by a later run, the bytes must be those the record names.
  if (a.bytes.size() != a.length || Digest64(a.bytes) != a.digest) {
    Raise(kPathFileAccess, "cannot keep mail for another system as " + ShownPath(a.path) + ": " + a.source +
                               " no longer gives the message its record names; the record is kept");
  }
  OutputFile out;
  try {
    BeginNewFile(out, DirectoryOf(a.path), NewFileAccess::kOwnerAndGroup);
    WriteOutput(out, a.bytes);
    if (!PublishNewFile(out, a.name)) {
      Raise(kPathFileAccess, "cannot keep mail for another system as " + ShownPath(a.path) +
                                 ": another file took that name meanwhile; run again");
    }
  } catch (...) {
    AbandonOutput(out);
    throw;
  }
}

}  // namespace

bool StillThePacket(const std::string& path, const ImportRecord& r) {
  const EntryLook look = LookAtEntry(path);
  if (look.kind != EntryKind::kRegular || look.links != 1) return false;
  FileHandle file = OpenRegularForReading(path, false);
  if (!HandleOpen(file)) return false;
  bool same = false;
  try {
    const FileIdentity id = IdentityOfOpenFile(file, path);
    same = id.device == r.device && id.inode == r.inode && id.size == r.length &&
           DigestOfStart(file, r.length, path) == r.digest;
  } catch (...) {
    CloseHandle(file);
    throw;
  }
  CloseHandle(file);
  return same;
}

void ApplyImportStep(RunState& rs, const Action& a) {
  const RecordFile& base = rs.held.messageBase;
  switch (a.kind) {
    case Action::kImportSay:
      if (!a.words.empty()) SayDone(rs, a.words);
      return;
    case Action::kImportLog:
      EachLine(a.words, [&](const std::string& line) { LogDone(rs, line); });
      return;
    case Action::kFinishAside:
      Enter(rs, Trap::kInboundPacket);
      FinishAside(rs, a);
      return;
    case Action::kSetAside:
      Enter(rs, Trap::kInboundPacket);
      SetAside(rs, a);
      return;
    case Action::kWriteImportRecord:
      // Nothing is written before its record is on disk.
      Enter(rs, Trap::kInboundPacket);
      ReplaceStateFile(kJournalName, kJournalTemp, a.bytes);
      return;
    case Action::kPostGroup: {
      Enter(rs, Trap::kPosting);
      const PostingPlan plan = PostingOf(*a.imported);
      bool begun = false;
      try {
        WritePosting(base, plan, &begun);
      } catch (const Failure&) {
        // Taken back while the board has not written since; the record then
        // names nothing done, and goes. Otherwise the next run settles it.
        if (PutPostingBack(base, plan, a.imported->replaced, begun)) RemoveStateFile(kJournalName, true);
        throw;
      }
      return;
    }
    case Action::kTakeBackPosting:
      if (!PutPostingBack(base, PostingOf(*a.imported), a.imported->replaced, false)) {
        Raise(kPathFileAccess, a.words);
      }
      return;
    case Action::kReplaceDupeBase:
      Enter(rs, Trap::kDupeBase);
      ReplaceDupeBase(rs, *a.imported);
      return;
    case Action::kKeepMail:
      Enter(rs, Trap::kInboundPacket);
      KeepMail(a);
      return;
    case Action::kRemovePacket:
      Enter(rs, Trap::kInboundPacket);
      if (StillThePacket(a.path, *a.imported)) {
        // Its lines are on the disk before the packet leaves INBOUND.
        SyncRunLog(rs.held.log);
        RemoveFile(a.path);
        if (int err = SyncDirectory(a.into)) RaiseOsError(err, "sync the directory of", a.path);
      }
      return;
    case Action::kMarkReceived: {
      Enter(rs, Trap::kInboundPacket);
      // Its lines are on the disk before the tosser's file shows it taken.
      SyncRunLog(rs.held.log);
      const std::string refusal = MarkReceived(a.path, *a.imported);
      // Posted all the same: a message that comes back is a dupe.
      if (!refusal.empty()) SayDone(rs, "did not mark " + a.source + " in MSGIN as Received: " + refusal);
      return;
    }
    case Action::kEndRecord:
      Raise(kInternalError, "internal error: not a step of the import");
  }
}

namespace {

// The check's words for a step, on the screen only: the log the check
// keeps holds the line the run would write instead.
void TellOnScreen(RunState& rs, const std::string& words) { ShowImportLine(rs, "Pelidor " + words); }

}  // namespace

void TellImportStep(RunState& rs, const Action& a) {
  ImportHeld& held = rs.imports;
  switch (a.kind) {
    case Action::kRemovePacket:
      held.toldGone.insert(a.path);
      return;
    case Action::kMarkReceived:
      held.toldGone.insert(a.path);
      [[fallthrough]];
    case Action::kImportSay:
    case Action::kImportLog:
      EachLine(a.would, [&](const std::string& line) {
        TellOnScreen(rs, line);
        if (a.warn) rs.warnings.push_back("a run " + line);
      });
      // The log the check keeps gets the run's own lines, word for word.
      if (a.kind == Action::kImportSay && !a.words.empty()) WriteLogLine(rs.held.log, "* Pelidor " + a.words);
      if (a.kind == Action::kImportLog) EachLine(a.words, [&](const std::string& line) { WriteLogLine(rs.held.log, line); });
      return;
    case Action::kFinishAside:
      TellOnScreen(rs, "would " + a.words);
      WriteLogLine(rs.held.log, "* Pelidor " + a.words);
      return;
    case Action::kSetAside: {
      // A packet too large to be copied is renamed in INBOUND instead, as
      // the run would: when BADDIR lies on another file system.
      const FileIdentity packet = IdentityOfPath(a.path);
      const FileIdentity bad = IdentityOfDirectory(a.into);
      if (packet.present && bad.present && packet.device != bad.device && packet.size > kLargestInboundPacket) {
        const std::string big = SetAsideName(a.source, "big", NamesIn(DirectoryOf(a.path)));
        const std::string left = " " + a.source + " in INBOUND as " + UpperAscii(big) + ": " + a.words +
                                 "; BADDIR is on another file system, and a packet of more than 16 MiB is not "
                                 "copied there: move it by hand";
        TellOnScreen(rs, "would leave" + left);
        WriteLogLine(rs.held.log, "* Pelidor left" + left);
        return;
      }
      held.toldNames.insert(a.name);
      TellOnScreen(rs, "would set " + a.source + " aside as " + a.name + ": " + a.words);
      WriteLogLine(rs.held.log, "* Pelidor set " + a.source + " aside as " + a.name + ": " + a.words);
      return;
    }
    case Action::kPostGroup: {
      // The packets after go on from the file as this posting leaves it.
      const ImportRecord& r = *a.imported;
      FileAsRead read = held.planned;
      read.checkpoint = r.newCheckpoint;
      long record = r.firstRecord;
      for (size_t i = 0; i < r.numbers.size(); ++i) {
        const size_t at = static_cast<size_t>(record - r.firstRecord) * kRecordSize;
        const std::string blocks = r.records.substr(at + 116, 4);
        read.headers.push_back(HeaderSeen{record, r.numbers[i], true});
        record += std::max(1L, std::atol(blocks.c_str()));
      }
      read.length = std::max<long long>(read.length, static_cast<long long>(r.nextRecord - 1) * kRecordSize);
      held.toldFile = std::move(read);
      held.told = true;
      return;
    }
    case Action::kReplaceDupeBase: {
      const std::vector<DupeKey> missing = KeysMissing(held.dupes, a.imported->keys);
      if (!missing.empty()) held.dupes = AddPosted(held.dupes, missing, Today());
      return;
    }
    case Action::kKeepMail:
      held.toldNames.insert(a.name);
      return;
    case Action::kEndRecord:
    case Action::kWriteImportRecord:
    case Action::kTakeBackPosting:
      // Told by the lines around it; nothing on disk changes.
      return;
  }
}

}  // namespace pel
