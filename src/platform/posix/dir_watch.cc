#include "platform/dir_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/paths.h"

namespace pel {

namespace {

constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                           IN_MOVE_SELF | IN_ONLYDIR;

bool FullListing(DirWatch& watch, const std::string& nativeDir, std::vector<DirChange>& changes) {
  CloseDirWatch(watch);
  watch.dir = nativeDir;
  // Watch first, then list: a file added in between shows up twice at
  // worst (as listed and as an event), never not at all.
  watch.events.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch.events.fd >= 0) {
    watch.wd = inotify_add_watch(watch.events.fd, nativeDir.empty() ? "." : nativeDir.c_str(), kMask);
    if (watch.wd < 0) {
      close(watch.events.fd);
      watch.events.fd = -1;
    }
  }
  changes.clear();
  for (const DirEntry& e : ListDirectory(nativeDir)) {
    changes.push_back({e.name, true, e.isDirectory});
  }
  watch.valid = watch.events.fd >= 0;
  return true;
}

}  // namespace

bool SyncDirWatch(DirWatch& watch, const std::string& nativeDir, std::vector<DirChange>& changes) {
  changes.clear();
  if (!watch.valid || watch.dir != nativeDir) return FullListing(watch, nativeDir, changes);
  alignas(struct inotify_event) char buf[64 * 1024];
  for (;;) {
    ssize_t n = read(watch.events.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) break;
      return FullListing(watch, nativeDir, changes);
    }
    if (n == 0) break;
    bool drained = static_cast<size_t>(n) < sizeof buf - (sizeof(struct inotify_event) + NAME_MAX + 1);
    for (char* p = buf; p < buf + n;) {
      auto* ev = reinterpret_cast<struct inotify_event*>(p);
      p += sizeof(struct inotify_event) + ev->len;
      if (ev->mask & (IN_Q_OVERFLOW | IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
        return FullListing(watch, nativeDir, changes);
      }
      if (ev->len == 0) continue;
      DirChange c;
      c.name = ev->name;
      c.isDirectory = (ev->mask & IN_ISDIR) != 0;
      c.added = (ev->mask & (IN_CREATE | IN_MOVED_TO)) != 0;
      changes.push_back(c);
    }
    // A read that left room for another event took all there were.
    if (drained) break;
  }
  return false;
}

void CloseDirWatch(DirWatch& watch) {
  if (watch.events.fd >= 0) close(watch.events.fd);
  watch = DirWatch{};
}

}  // namespace pel
