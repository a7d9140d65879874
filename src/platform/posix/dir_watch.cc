#include "platform/dir_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <map>

#include "platform/paths.h"

namespace pel {

namespace {

constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                           IN_MOVE_SELF | IN_ONLYDIR;

// The run's one inotify instance, made when the first directory is watched
// and closed by the end of the process. The kernel gives two watches of the
// same directory the same descriptor, so what it reports is kept for each
// watch of that descriptor until that watch asks.
struct Watched {
  std::map<unsigned, std::vector<DirChange>> changes;  // by watch id
  std::map<unsigned, bool> lost;  // the watch must take its listing again
};
struct Instance {
  int fd = -1;
  unsigned lastId = 0;
  std::map<int, Watched> byDescriptor;
};

Instance& Shared() {
  static Instance instance;
  return instance;
}

// Lets go of the watch's share of its descriptor; the last one removes it.
void Leave(DirWatch& watch) {
  Instance& in = Shared();
  auto it = in.byDescriptor.find(watch.wd);
  if (watch.wd >= 0 && it != in.byDescriptor.end()) {
    it->second.changes.erase(watch.id);
    it->second.lost.erase(watch.id);
    if (it->second.changes.empty()) {
      inotify_rm_watch(in.fd, watch.wd);
      in.byDescriptor.erase(it);
    }
  }
  watch = DirWatch{};
}

// Reads what the kernel has reported and hands it to the watches. False
// when reading failed: every watch then takes its listing again.
void Drain() {
  Instance& in = Shared();
  auto loseAll = [&in] {
    for (auto& w : in.byDescriptor) {
      for (auto& c : w.second.changes) w.second.lost[c.first] = true;
    }
  };
  alignas(struct inotify_event) char buf[64 * 1024];
  for (;;) {
    ssize_t n = read(in.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN) loseAll();
      return;
    }
    if (n == 0) return;
    bool drained = static_cast<size_t>(n) < sizeof buf - (sizeof(struct inotify_event) + NAME_MAX + 1);
    for (char* p = buf; p < buf + n;) {
      auto* ev = reinterpret_cast<struct inotify_event*>(p);
      p += sizeof(struct inotify_event) + ev->len;
      if (ev->mask & IN_Q_OVERFLOW) {
        loseAll();
        continue;
      }
      auto it = in.byDescriptor.find(ev->wd);
      if (it == in.byDescriptor.end()) continue;  // a watch let go of
      Watched& w = it->second;
      if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
        for (auto& c : w.changes) w.lost[c.first] = true;
        continue;
      }
      if (ev->len == 0) continue;
      DirChange c;
      c.name = ev->name;
      c.isDirectory = (ev->mask & IN_ISDIR) != 0;
      c.added = (ev->mask & (IN_CREATE | IN_MOVED_TO)) != 0;
      for (auto& each : w.changes) each.second.push_back(c);
    }
    // A read that left room for another event took all there were.
    if (drained) return;
  }
}

bool FullListing(DirWatch& watch, const std::string& nativeDir, std::vector<DirChange>& changes) {
  Leave(watch);
  watch.dir = nativeDir;
  Instance& in = Shared();
  if (in.fd < 0) in.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  // Watch first, then list: a file added in between shows up twice at
  // worst (as listed and as an event), never not at all.
  if (in.fd >= 0) {
    watch.wd = inotify_add_watch(in.fd, nativeDir.empty() ? "." : nativeDir.c_str(), kMask);
    if (watch.wd >= 0) {
      watch.id = ++in.lastId;
      Watched& w = in.byDescriptor[watch.wd];
      w.changes[watch.id];
      w.lost.erase(watch.id);
    }
  }
  changes.clear();
  try {
    for (const DirEntry& e : ListDirectory(nativeDir)) {
      changes.push_back({e.name, true, e.isDirectory});
    }
  } catch (...) {
    Leave(watch);
    throw;
  }
  watch.valid = watch.wd >= 0;
  return true;
}

}  // namespace

bool SyncDirWatch(DirWatch& watch, const std::string& nativeDir, std::vector<DirChange>& changes) {
  changes.clear();
  if (!watch.valid || watch.dir != nativeDir) return FullListing(watch, nativeDir, changes);
  Drain();
  Instance& in = Shared();
  auto it = in.byDescriptor.find(watch.wd);
  if (it == in.byDescriptor.end() || it->second.lost[watch.id] || it->second.changes.count(watch.id) == 0) {
    return FullListing(watch, nativeDir, changes);
  }
  changes.swap(it->second.changes[watch.id]);
  return false;
}

void CloseDirWatch(DirWatch& watch) { Leave(watch); }

}  // namespace pel
