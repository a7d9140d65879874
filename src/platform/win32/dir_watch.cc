#include "platform/dir_watch.h"

#include "platform/paths.h"
#include "platform/win32/file_core.h"
#include "platform/win32/native.h"

// The listing is kept current through ReadDirectoryChangesW, read without
// waiting: one request for the directory's changes of names is always
// under way, and each call takes what it has gathered (nothing when it has
// not completed) and starts the next. The numbering code calls this before
// every stored message, so the cost per call is one look at a finished or
// unfinished request, not a listing of thousands of names. A request that
// overflowed (the system gathered more than its buffer holds, reported as
// a completion of no bytes) or failed, and a directory that went away, take
// the listing again in full.
namespace pel {

namespace {

constexpr DWORD kBufferBytes = 64 * 1024;  // the most a network share takes
constexpr DWORD kFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME;

struct Pending {
  OVERLAPPED done{};
  alignas(DWORD) char buffer[kBufferBytes];
};

HANDLE H(const FileHandle& file) { return static_cast<HANDLE>(file.h); }

bool StartRequest(DirWatch& watch) {
  auto* pending = static_cast<Pending*>(watch.pending);
  ResetEvent(pending->done.hEvent);
  return ReadDirectoryChangesW(H(watch.events), pending->buffer, kBufferBytes, FALSE, kFilter,
                               nullptr, &pending->done, nullptr) != 0;
}

bool FullListing(DirWatch& watch, const std::string& nativeDir, std::vector<DirChange>& changes) {
  CloseDirWatch(watch);
  watch.dir = nativeDir;
  // Watch first, then list: a file added in between shows up twice at
  // worst (as listed and as a change), never not at all.
  HANDLE dir = win::OpenPath(nativeDir.empty() ? "." : nativeDir, FILE_LIST_DIRECTORY, win::kShareAll,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED);
  if (dir != INVALID_HANDLE_VALUE) {
    auto* pending = new Pending;
    pending->done.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    watch.events.h = dir;
    watch.pending = pending;
    if (pending->done.hEvent == nullptr || !StartRequest(watch)) CloseDirWatch(watch);
  }
  changes.clear();
  for (const DirEntry& e : ListDirectory(nativeDir)) {
    changes.push_back({e.name, true, e.isDirectory});
  }
  watch.dir = nativeDir;
  watch.valid = watch.pending != nullptr;
  return true;
}

}  // namespace

bool SyncDirWatch(DirWatch& watch, const std::string& nativeDir, std::vector<DirChange>& changes) {
  changes.clear();
  if (!watch.valid || watch.dir != nativeDir) return FullListing(watch, nativeDir, changes);
  auto* pending = static_cast<Pending*>(watch.pending);
  for (;;) {
    DWORD got = 0;
    if (!GetOverlappedResult(H(watch.events), &pending->done, &got, FALSE)) {
      if (GetLastError() == ERROR_IO_INCOMPLETE) break;  // nothing changed since
      return FullListing(watch, nativeDir, changes);
    }
    if (got == 0) return FullListing(watch, nativeDir, changes);  // overflowed
    std::vector<DirChange> batch;
    for (DWORD at = 0;;) {
      auto* info = reinterpret_cast<FILE_NOTIFY_INFORMATION*>(pending->buffer + at);
      DirChange c;
      c.name = win::Utf8(std::wstring_view(info->FileName, info->FileNameLength / sizeof(WCHAR)));
      c.added = info->Action == FILE_ACTION_ADDED || info->Action == FILE_ACTION_RENAMED_NEW_NAME;
      if (c.added || info->Action == FILE_ACTION_REMOVED ||
          info->Action == FILE_ACTION_RENAMED_OLD_NAME) {
        // A change names the entry only; what it is, is looked at.
        if (c.added) c.isDirectory = IsDirectory(PathIn(nativeDir, c.name));
        batch.push_back(c);
      }
      if (info->NextEntryOffset == 0) break;
      at += info->NextEntryOffset;
    }
    // The next request is under way before the batch is handed on, so no
    // change falls between two requests.
    if (!StartRequest(watch)) return FullListing(watch, nativeDir, changes);
    changes.insert(changes.end(), batch.begin(), batch.end());
  }
  return false;
}

void CloseDirWatch(DirWatch& watch) {
  auto* pending = static_cast<Pending*>(watch.pending);
  if (HandleOpen(watch.events)) {
    if (pending != nullptr) {
      // The request writes into the buffer until it is cancelled and over.
      CancelIoEx(H(watch.events), &pending->done);
      DWORD got = 0;
      GetOverlappedResult(H(watch.events), &pending->done, &got, TRUE);
    }
    ::CloseHandle(H(watch.events));
  }
  if (pending != nullptr) {
    if (pending->done.hEvent != nullptr) ::CloseHandle(pending->done.hEvent);
    delete pending;
  }
  watch = DirWatch{};
}

}  // namespace pel
