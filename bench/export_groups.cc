// export_groups: whole runs that export N messages in groups, against two
// floors measured in the same run, against crashmail packing the same
// messages, and against the same build made to close a group after every
// message (PELIDOR_BENCH_GROUP_SIZE=1).
//
// Cases: packets (FLAVOR OUT) to nine destinations in three zones, stored
// messages (FLAVOR MSG) to the same nine, and packets over 500 nodes of net
// 100; 2,000 messages each, or the numbers of messages given on the command
// line.
//
// Both floors replay the program's own outputs (read back from its board,
// untimed) in its order, grouped by the program's own rule
// (outbound/group_bound.h: 4,096 messages, the open-file limit less 64, 16
// MiB of pending output), with the program's own write-ahead record lines
// (commit/journal_export.h), its busy flag text and its log's bytes, so that they
// write as much as the program does.
//
// The batched floor, what exporting a group must cost at the least:
//   1. the busy flags of the nodes the group touches first, each an unnamed
//      file with the flag's text, write-back started for all, one data sync
//      each, then each linked to its name;
//   2. the group's block appended to the record and one data sync of it
//      (the record's directory synced once, when the record is new);
//   3. every output of the group written (new stored messages and packets as
//      unnamed files, appends to packets at their offsets on descriptors
//      kept open), write-back started for all (sync_file_range), one data
//      sync each, the new names linked, one sync of each directory that got
//      a name;
//   4. the group's log lines in one write and one data sync of the log
//      (no message is marked before its words are on the disk);
//   5. the marks in the message file as the program makes them: the headers
//      read afresh a block of the program's read size (64 KiB) at a time,
//      from the first header not yet marked, the two marks applied in the
//      block, and one pwrite per block from its first to its last marked
//      header with the block's bytes (the records between as read); then
//      one data sync of the file;
//   6. the record's closing line, unsynced.
// At the end the flags and the record are removed (no sync: a flag of a run
// that is gone is stale to the next run whatever the disk kept).
//
// The batched floor as a program: the same replay in a process of its own,
// started by fork and exec as the program is and linked as it is (the C++
// runtime in), that reads what a program must read: the board's message
// file, whole, and the outputs to replay (from a file written once,
// untimed, standing in for making them). The in-process floor pays none of
// that; a run of the program cannot avoid it.
//
// The per-file floor is the one this benchmark had before: the same record
// and marks, but each output written and synced on its own, one after the
// other, with no flags.
//
// crashmail: the same messages as stored messages (the program's own
// FLAVOR MSG output of the same message file, copied in untimed) packed by
// `crashmail SCAN` into packets; it syncs nothing and marks each message
// sent before its packet is written.
//
// CPU: user and system time of the child (wait4) for the program, the
// floor as a program and crashmail, of this process for the other floors.
//
// System calls and data syncs per message: the program's counted with
// strace -f -c on one extra run (untimed), the floors' as they make them.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "commit/journal.h"
#include "formats.h"
#include "outbound/group_bound.h"
#include "platform/flags.h"
#include "support.h"

namespace {

const std::vector<std::string> kNine = {"1:234/1", "1:100/200", "1:234/567.5", "1:234/567.9",
                                        "2:250/7", "2:5020/1",  "2:5020/2",    "3:633/2",
                                        "3:633/260"};
const char* const kDirectories[] = {"outbound", "outbound.002", "outbound.003", "outbound/00EA0237.PNT",
                                    "netmail"};

std::vector<std::string> Nodes(int n) {
  std::vector<std::string> out;
  for (int i = 1; i <= n; ++i) out.push_back("1:100/" + std::to_string(i));
  return out;
}

void MakeTree(const std::string& root) {
  bench::MakeDir(root);
  for (const char* dir : kDirectories) bench::MakeDir(root + "/" + dir);
}

// What each message became, in the program's order: the file it went into
// and the bytes it added (a packet's first message: header, message).
struct Piece {
  std::string path;
  bool creates = false;
  std::string bytes;
};

// The outputs below `board` in the directories named "netmail" and
// "outbound*": every message 1..count must be in exactly one of them.
std::vector<Piece> ReadOutput(const std::string& board, int count) {
  std::vector<Piece> pieces(static_cast<size_t>(count));
  std::vector<bool> seen(static_cast<size_t>(count), false);
  for (const std::string& path : bench::FilesBelow(board)) {
    const std::string dir = bench::DirectoryOf(path);
    if (bench::EndsWithNoCase(path, ".bsy")) bench::Fail("a busy flag was left: " + path);
    const bool stored = bench::EndsWithNoCase(dir, "netmail");
    if (!stored && !bench::EndsWithNoCase(dir.substr(0, 8), "outbound")) continue;
    const std::string bytes = bench::ReadFile(board + "/" + path);
    if (stored) {
      long n = bench::MessageNumberIn(bytes);
      if (n < 1 || n > count || seen[static_cast<size_t>(n - 1)]) bench::Fail(path + ": no message, or one twice");
      seen[static_cast<size_t>(n - 1)] = true;
      pieces[static_cast<size_t>(n - 1)] = Piece{path, true, bytes};
      continue;
    }
    size_t at = testfmt::kPacketHeaderSize;
    bool first = true;
    while (at + 2 < bytes.size()) {
      size_t start = at;
      at += testfmt::kPackedFixedSize;
      for (int field = 0; field < 4; ++field) {
        size_t zero = bytes.find('\0', at);
        if (zero == std::string::npos) bench::Fail(path + ": not a packet");
        at = zero + 1;
      }
      long n = bench::MessageNumberIn(bytes.substr(start, at - start));
      if (n < 1 || n > count || seen[static_cast<size_t>(n - 1)]) bench::Fail(path + ": no message, or one twice");
      seen[static_cast<size_t>(n - 1)] = true;
      pieces[static_cast<size_t>(n - 1)] =
          Piece{path, first, (first ? bytes.substr(0, testfmt::kPacketHeaderSize) : "") + bytes.substr(start, at - start)};
      first = false;
    }
  }
  for (bool s : seen)
    if (!s) bench::Fail("a message is in no output");
  return pieces;
}

// The bytes of the program's log that name messages (its lines between
// the run's first and last), from the board of a run.
size_t MessageLogBytes(const std::string& board) {
  const std::string log = bench::ReadFile(board + "/PELIDOR.LOG");
  size_t bytes = 0;
  size_t at = 0;
  while (at < log.size()) {
    size_t end = log.find('\n', at);
    end = end == std::string::npos ? log.size() : end + 1;
    if (log.compare(at, 2, "  ") == 0) bytes += end - at;
    at = end;
  }
  return bytes;
}

// Stops the benchmark unless the floor's tree holds the same outputs as
// the program's board, each of the same size, and the same marked message
// file: a floor that wrote less would flatter the program.
void CheckSameOutputs(const std::string& board, const std::string& floorTree) {
  auto outputs = [](const std::string& root) {
    std::map<std::string, off_t> sizes;
    for (const std::string& path : bench::FilesBelow(root)) {
      const std::string dir = bench::DirectoryOf(path);
      if (!bench::EndsWithNoCase(dir, "netmail") && !bench::EndsWithNoCase(dir.substr(0, 8), "outbound")) continue;
      struct stat st {};
      if (stat((root + "/" + path).c_str(), &st) != 0) bench::Fail("cannot stat " + root + "/" + path);
      sizes[path] = st.st_size;
    }
    return sizes;
  };
  if (outputs(board) != outputs(floorTree))
    bench::Fail("the floor in " + floorTree + " did not write the outputs of " + board);
  if (bench::ReadFile(board + "/MSGS") != bench::ReadFile(floorTree + "/MSGS"))
    bench::Fail("the floor in " + floorTree + " did not mark the message file as " + board + " was");
}

// ---------------------------------------------------------------------------
// System calls the floors make, counted as they make them.

struct Calls {
  long all = 0;
  long syncs = 0;  // fsync and fdatasync
};
Calls calls;

int Open(const std::string& path, int flags) {
  ++calls.all;
  int fd = open(path.c_str(), flags, 0644);
  if (fd < 0) bench::Fail("floor: cannot open " + path);
  return fd;
}
void Write(int fd, const std::string& bytes) {
  ++calls.all;
  if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) bench::Fail("floor: write");
}
size_t Pread(int fd, std::string& into, off_t at) {
  ++calls.all;
  const ssize_t got = pread(fd, &into[0], into.size(), at);
  if (got < 0) bench::Fail("floor: pread");
  return static_cast<size_t>(got);
}
void Pwrite(int fd, std::string_view bytes, off_t at) {
  ++calls.all;
  if (pwrite(fd, bytes.data(), bytes.size(), at) != static_cast<ssize_t>(bytes.size())) bench::Fail("floor: pwrite");
}
void Sync(int fd) {
  ++calls.all;
  ++calls.syncs;
  if (fdatasync(fd) != 0) bench::Fail("floor: fdatasync");
}
void SyncDir(const std::string& dir) {
  int fd = Open(dir, O_RDONLY | O_DIRECTORY);
  ++calls.all;
  ++calls.syncs;
  if (fsync(fd) != 0) bench::Fail("floor: cannot sync " + dir);
  ++calls.all;
  close(fd);
}
void Close(int fd) {
  ++calls.all;
  close(fd);
}
// Starts writing a file's dirty pages back without waiting, so that the
// data syncs that follow find their writes under way together.
void StartWriteBack(int fd) {
#ifdef SYNC_FILE_RANGE_WRITE
  ++calls.all;
  if (sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE) != 0) bench::Fail("floor: sync_file_range");
#else
  (void)fd;
#endif
}

// A file that has no name yet in `dir`; Link gives it `path`.
struct Unnamed {
  int fd = -1;
  std::string temp;  // where O_TMPFILE is missing: the temporary name
};
Unnamed CreateUnnamed(const std::string& dir) {
  Unnamed u;
#ifdef O_TMPFILE
  u.fd = Open(dir, O_WRONLY | O_TMPFILE);
#else
  static int serial = 0;
  u.temp = dir + "/.floor-" + std::to_string(++serial) + ".tmp";
  u.fd = Open(u.temp, O_WRONLY | O_CREAT | O_EXCL);
#endif
  return u;
}
void Link(const Unnamed& u, const std::string& path) {
  ++calls.all;
#ifdef O_TMPFILE
  const std::string self = "/proc/self/fd/" + std::to_string(u.fd);
  if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0)
    bench::Fail("floor: cannot link " + path);
#else
  if (link(u.temp.c_str(), path.c_str()) != 0 || unlink(u.temp.c_str()) != 0) bench::Fail("floor: cannot link " + path);
  ++calls.all;
#endif
}

bool IsPacket(const std::string& path) { return bench::DirectoryOf(path).find("netmail") == std::string::npos; }

// The busy flag of the node whose packet is `packet`: the same name with
// the extension "bsy".
std::string FlagOf(const std::string& packet) {
  size_t dot = packet.rfind('.');
  return packet.substr(0, dot) + ".bsy";
}

// The program's grouping, replayed: the first message of each group.
std::vector<size_t> GroupStarts(const std::vector<Piece>& pieces) {
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  const pel::GroupLimits limits =
      pel::GroupLimitsFor(files.rlim_cur == RLIM_INFINITY ? UINT64_MAX : static_cast<uint64_t>(files.rlim_cur));
  std::vector<size_t> starts;
  std::set<std::string> packets;  // held open from their first group on
  pel::GroupLoad load;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (load.messages == 0) starts.push_back(i);
    const Piece& p = pieces[i];
    ++load.messages;
    load.pendingBytes += p.bytes.size();
    if (IsPacket(p.path) && packets.insert(p.path).second) ++load.openPackets;
    if (pel::GroupIsFull(load, limits)) {
      load = pel::GroupLoad{};
      load.openPackets = packets.size();
    }
  }
  starts.push_back(pieces.size());
  return starts;
}

// The record's block for messages [g, last) of `pieces`, as the program
// writes it: one line per message naming its output, one per flag taken.
std::string RecordBlock(uint64_t seq, const std::vector<Piece>& pieces, size_t g, size_t last,
                        const std::map<std::string, off_t>& length, const std::vector<std::string>& flags) {
  pel::JournalGroup group;
  group.seq = seq;
  std::map<std::string, uint64_t> offset;
  for (size_t i = g; i < last; ++i) {
    const Piece& p = pieces[i];
    pel::JournalEntry e;
    e.record = static_cast<int16_t>(2 + 2 * i);
    e.number = testfmt::RightAligned(std::to_string((i + 1) % 10000), 4);  // as the header holds it
    e.serial = 0x6b1f0000u + static_cast<uint32_t>(i);
    // The message's own bytes: a packet's header is not the message's.
    e.length = p.bytes.size() - (IsPacket(p.path) && p.creates ? testfmt::kPacketHeaderSize : 0);
    e.digest = 0x9e3779b97f4a7c15ull * (i + 1);
    if (IsPacket(p.path)) {
      e.output = pel::JournalEntry::kPacket;
      e.path = p.path;
      auto known = length.find(p.path);
      e.existed = known != length.end();
      if (e.existed) {
        e.device = 2049;
        e.inode = 1048576 + i;
        e.before = 0x51ed270b27f0c3a1ull;
      }
      if (offset.count(p.path) == 0)
        offset[p.path] = e.existed ? static_cast<uint64_t>(known->second) - 2 : testfmt::kPacketHeaderSize;
      e.offset = offset[p.path];
      offset[p.path] += e.length;
    } else {
      e.output = pel::JournalEntry::kStored;
      e.path = bench::DirectoryOf(p.path);
      e.floor = static_cast<int>(i + 2);
    }
    group.entries.push_back(e);
  }
  group.flags = flags;
  return pel::EncodeGroup(group);
}

// What both floors need besides the pieces.
struct Replay {
  std::vector<Piece> pieces;
  std::vector<size_t> starts;  // GroupStarts
  size_t logBytes = 0;         // the log lines naming messages, in all
  std::string messageFile;
  bool flags = false;          // packets: the nodes' busy flags are taken
};

// The log's bytes for messages [g, last): an equal share each.
std::string LogShare(const Replay& r, size_t g, size_t last) {
  const size_t n = r.pieces.size();
  return std::string(r.logBytes * last / n - r.logBytes * g / n, 'l');
}

// Marks messages [g, last) of the message file (message i's header at
// record 2 + 2i) as the program does: a block of its read size read from
// the first header not yet marked, the export mark and the subject's star
// put in the block, and one write from the first to the last header marked
// in it, with the block's bytes.
void MarkGroup(int base, size_t g, size_t last) {
  constexpr size_t kReadBlock = 65536;  // the program's block read ahead (platform/files_common.cc)
  constexpr size_t kRecord = 128;
  static std::string block(kReadBlock, '\0');
  auto headerAt = [](size_t i) { return kRecord * (1 + 2 * i); };
  for (size_t i = g; i < last;) {
    const size_t from = headerAt(i);
    const size_t held = Pread(base, block, static_cast<off_t>(from)) / kRecord * kRecord;
    if (held == 0) bench::Fail("floor: a header past the end of the message file");
    size_t end = 0;
    for (; i < last && headerAt(i) + kRecord <= from + held; ++i) {
      char* header = &block[headerAt(i) - from];
      header[63] = '.';  // the export mark
      size_t n = 25;     // the subject's text, then its star
      while (n > 0 && header[75 + n - 1] == ' ') --n;
      if (n < 25) header[75 + n] = '*';
      end = headerAt(i) + kRecord - from;
    }
    Pwrite(base, std::string_view(block).substr(0, end), static_cast<off_t>(from));
  }
}

// The end of group `s` (messages [g, last)) after its outputs, the same in
// both floors: the directories given outputs synced, then the log's share
// and its sync, the marks and their sync, and the record's done line.
void EndGroup(const std::string& root, const std::set<std::string>& dirs, const Replay& r, size_t s, size_t g,
              size_t last, int log, int base, int record) {
  for (const std::string& dir : dirs) SyncDir(root + "/" + dir);
  // 4. The log.
  Write(log, LogShare(r, g, last));
  Sync(log);
  // 5. The marks.
  MarkGroup(base, g, last);
  Sync(base);
  // 6. The group is done.
  Write(record, pel::EncodeDone(s + 1));
}

// The batched floor over the replay, into the empty tree `root`.
void BatchedFloor(const std::string& root, const Replay& r) {
  bench::WriteFile(root + "/MSGS", r.messageFile);
  const std::string end(2, '\0');
  const std::string flagText = pel::OwnFlagText();
  int base = Open(root + "/MSGS", O_RDWR);
  int log = Open(root + "/LOG", O_WRONLY | O_CREAT | O_APPEND);
  int record = -1;
  std::map<std::string, int> packets;     // kept open for appends
  std::map<std::string, off_t> length;    // their lengths
  std::vector<std::string> flagsTaken;
  std::set<std::string> flagged;
  for (size_t s = 0; s + 1 < r.starts.size(); ++s) {
    const size_t g = r.starts[s], last = r.starts[s + 1];
    // 1. The flags of the nodes the group touches and does not hold yet.
    std::vector<std::string> newFlags;
    if (r.flags) {
      for (size_t i = g; i < last; ++i) {
        const std::string flag = FlagOf(r.pieces[i].path);
        if (flagged.insert(flag).second) newFlags.push_back(flag);
      }
      std::vector<Unnamed> files;
      for (const std::string& flag : newFlags) {
        files.push_back(CreateUnnamed(root + "/" + bench::DirectoryOf(flag)));
        Write(files.back().fd, flagText);
      }
      for (const Unnamed& u : files) StartWriteBack(u.fd);
      for (const Unnamed& u : files) Sync(u.fd);
      for (size_t k = 0; k < files.size(); ++k) {
        Link(files[k], root + "/" + newFlags[k]);
        Close(files[k].fd);
        flagsTaken.push_back(newFlags[k]);
      }
    }
    // 2. The record.
    std::string block = RecordBlock(s + 1, r.pieces, g, last, length, newFlags);
    const bool newRecord = record < 0;
    if (newRecord) {
      record = Open(root + "/RECORD", O_WRONLY | O_CREAT | O_EXCL | O_APPEND);
      block = pel::EncodeJournalStart() + block;
    }
    Write(record, block);
    Sync(record);
    if (newRecord) SyncDir(root);
    // 3. The outputs: written, write-back started, synced, named.
    std::vector<std::string> order;
    std::map<std::string, std::string> added;
    for (size_t i = g; i < last; ++i) {
      const Piece& p = r.pieces[i];
      if (added.count(p.path) == 0) order.push_back(p.path);
      added[p.path] += p.bytes;
    }
    std::vector<int> written;
    std::vector<std::pair<Unnamed, std::string>> toName;
    for (const std::string& path : order) {
      const bool packet = IsPacket(path);
      const std::string bytes = added[path] + (packet ? end : "");
      auto held = packets.find(path);
      if (held == packets.end()) {
        Unnamed u = CreateUnnamed(root + "/" + bench::DirectoryOf(path));
        Write(u.fd, bytes);
        toName.emplace_back(u, path);
        written.push_back(u.fd);
        if (packet) {
          packets[path] = u.fd;
          length[path] = static_cast<off_t>(bytes.size());
        }
      } else {
        Pwrite(held->second, bytes, length[path] - 2);
        length[path] += static_cast<off_t>(bytes.size()) - 2;
        written.push_back(held->second);
      }
    }
    for (int fd : written) StartWriteBack(fd);
    for (int fd : written) Sync(fd);
    std::set<std::string> dirs;
    for (const auto& named : toName) {
      Link(named.first, root + "/" + named.second);
      if (!IsPacket(named.second)) Close(named.first.fd);
      dirs.insert(bench::DirectoryOf(named.second));
    }
    EndGroup(root, dirs, r, s, g, last, log, base, record);
  }
  for (auto& entry : packets) Close(entry.second);
  for (const std::string& flag : flagsTaken) {
    ++calls.all;
    unlink((root + "/" + flag).c_str());
  }
  if (record >= 0) {
    Close(record);
    ++calls.all;
    unlink((root + "/RECORD").c_str());
  }
  Close(base);
  Close(log);
}

// The per-file floor: the same record, log and marks, each output written
// and synced on its own, one after the other; no flags.
void PerFileFloor(const std::string& root, const Replay& r) {
  bench::WriteFile(root + "/MSGS", r.messageFile);
  int base = Open(root + "/MSGS", O_RDWR);
  int record = Open(root + "/RECORD", O_WRONLY | O_CREAT | O_APPEND);
  int log = Open(root + "/LOG", O_WRONLY | O_CREAT | O_APPEND);
  std::map<std::string, int> open;
  std::map<std::string, off_t> length;
  const std::string end(2, '\0');
  for (size_t s = 0; s + 1 < r.starts.size(); ++s) {
    const size_t g = r.starts[s], last = r.starts[s + 1];
    Write(record, (s == 0 ? pel::EncodeJournalStart() : "") +
                      RecordBlock(s + 1, r.pieces, g, last, length, std::vector<std::string>()));
    Sync(record);
    std::vector<std::string> order;
    std::map<std::string, std::string> added;
    std::map<std::string, bool> creates;
    for (size_t i = g; i < last; ++i) {
      const Piece& p = r.pieces[i];
      if (added.count(p.path) == 0) {
        order.push_back(p.path);
        creates[p.path] = p.creates;
      }
      added[p.path] += p.bytes;
    }
    std::set<std::string> dirs;
    for (const std::string& path : order) {
      const bool packet = IsPacket(path);
      const std::string bytes = added[path] + (packet ? end : "");
      if (creates[path]) {
        int fd = Open(root + "/" + path, O_WRONLY | O_CREAT | O_EXCL);
        Write(fd, bytes);
        Sync(fd);
        if (packet) {
          open[path] = fd;
          length[path] = static_cast<off_t>(bytes.size());
        } else {
          Close(fd);
        }
        dirs.insert(bench::DirectoryOf(path));
      } else {
        Pwrite(open[path], bytes, length[path] - 2);
        length[path] += static_cast<off_t>(bytes.size()) - 2;
        Sync(open[path]);
      }
    }
    EndGroup(root, dirs, r, s, g, last, log, base, record);
  }
  for (auto& entry : open) Close(entry.second);
  Close(base);
  Close(record);
  Close(log);
}

// ---------------------------------------------------------------------------
// The batched floor run as a program

// The replay in a file of its own, for the floor run as a program: every
// field as a decimal length or value on a line of its own, then the bytes.
void PutText(std::string& out, const std::string& text) {
  out += std::to_string(text.size());
  out += '\n';
  out += text;
}
std::string ReplayFileText(const Replay& r) {
  std::string out;
  out += std::to_string(r.pieces.size()) + "\n";
  for (const Piece& p : r.pieces) {
    PutText(out, p.path);
    out += p.creates ? "1\n" : "0\n";
    PutText(out, p.bytes);
  }
  out += std::to_string(r.starts.size()) + "\n";
  for (size_t start : r.starts) out += std::to_string(start) + "\n";
  out += std::to_string(r.logBytes) + "\n";
  out += r.flags ? "1\n" : "0\n";
  return out;
}

struct ReplayReader {
  const std::string& text;
  size_t at = 0;
  size_t Number() {
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) bench::Fail("floor program: the replay file is cut short");
    const size_t n = std::stoul(text.substr(at, end - at));
    at = end + 1;
    return n;
  }
  std::string Text() {
    const size_t n = Number();
    if (at + n > text.size()) bench::Fail("floor program: the replay file is cut short");
    std::string t = text.substr(at, n);
    at += n;
    return t;
  }
};
Replay ReplayFromText(const std::string& text) {
  ReplayReader in{text};
  Replay r;
  r.pieces.resize(in.Number());
  for (Piece& p : r.pieces) {
    p.path = in.Text();
    p.creates = in.Number() != 0;
    p.bytes = in.Text();
  }
  r.starts.resize(in.Number());
  for (size_t& start : r.starts) start = in.Number();
  r.logBytes = in.Number();
  r.flags = in.Number() != 0;
  return r;
}

// The child's side: the batched floor in a process of its own, started as
// the program is (this benchmark links the C++ runtime in, as the program
// does), reading its input as a program must: the message file its board
// holds, whole, and the outputs to replay (standing in for making them).
int FloorProgram(const std::string& root, const std::string& replayFile) {
  Replay r = ReplayFromText(bench::ReadFile(replayFile));
  r.messageFile = bench::ReadFile(root + "/MSGS");
  BatchedFloor(root, r);
  return 0;
}

// ---------------------------------------------------------------------------
// crashmail

bool HaveProgram(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// A crashmail setup in `dir` whose netmail area (stored/) holds `stored`,
// the program's stored messages of the same message file; netmail to every
// zone goes direct, from the AKA of its zone.
void CrashmailBoard(const std::string& dir, const std::map<std::string, std::string>& stored) {
  bench::MakeDir(dir);
  for (const char* sub : {"stored", "outbound", "inbound", "temp", "packets", "bad"}) bench::MakeDir(dir + "/" + sub);
  for (const auto& file : stored) bench::WriteFile(dir + "/stored/" + file.first, file.second);
  const std::string lines[] = {
      "SYSOP \"Bench Sysop\"",
      "LOGFILE \"" + dir + "/crashmail.log\"",
      "LOGLEVEL 1",
      "INBOUND \"" + dir + "/inbound\"",
      "OUTBOUND \"" + dir + "/outbound\"",
      "TEMPDIR \"" + dir + "/temp\"",
      "CREATEPKTDIR \"" + dir + "/packets\"",
      "PACKETDIR \"" + dir + "/outbound\"",
      "STATSFILE \"" + dir + "/crashmail.stats\"",
      "DUPEFILE \"" + dir + "/crashmail.dupes\" 200",
      "DEFAULTZONE 1",
      "AKA 1:234/567",
      "DOMAIN \"FidoNet\"",
      "AKA 2:250/1",
      "DOMAIN \"FidoNet\"",
      "AKA 3:633/100",
      "DOMAIN \"FidoNet\"",
      "ROUTE \"1:*/*.*\" \"*:*/*.*\" 1:234/567",
      "ROUTE \"2:*/*.*\" \"*:*/*.*\" 2:250/1",
      "ROUTE \"3:*/*.*\" \"*:*/*.*\" 3:633/100",
      "NETMAIL \"NETMAIL\" 1:234/567 MSG \"" + dir + "/stored\"",
      "AREA \"BAD\" 1:234/567 MSG \"" + dir + "/bad\"",
  };
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  bench::WriteFile(dir + "/crashmail.prefs", text);
}

// ---------------------------------------------------------------------------
// Counting the program's system calls

struct Counted {
  long all = -1;
  long syncs = -1;
};

// System calls of one run of the program, and its fsync and fdatasync
// calls, counted by strace; -1 when strace is missing or failed.
Counted ProgramCalls(const std::string& program, const std::string& board) {
  Counted counted;
  if (!HaveProgram("strace")) return counted;
  const std::string summary = board + ".strace";
  const std::string command = "cd '" + board + "' && strace -f -c -o '" + summary + "' '" + program +
                              "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return counted;
  const std::string text = bench::ReadFile(summary);
  // Rows: % time, seconds, usecs/call, calls, [errors,] name; the last row
  // "total".
  long syncs = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::vector<std::string> fields;
    std::string field;
    for (size_t i = at; i <= end; ++i) {
      if (i == end || text[i] == ' ') {
        if (!field.empty()) fields.push_back(field);
        field.clear();
      } else {
        field += text[i];
      }
    }
    at = end + 1;
    if (fields.size() < 5 || fields[0].find_first_not_of("0123456789.") != std::string::npos) continue;
    const std::string& name = fields.back();
    const long n = std::atol(fields[3].c_str());
    if (name == "total") counted.all = n;
    if (name == "fsync" || name == "fdatasync") syncs += n;
  }
  counted.syncs = syncs;
  return counted;
}

struct Case {
  const char* name;
  const char* flavor;
  std::vector<std::string> destinations;
  bool packets;
  int count = 0;
};

// Times of one side over the rounds: elapsed and CPU seconds.
struct Side {
  std::vector<double> time, cpu;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--floor-program") return FloorProgram(argv[2], argv[3]);
  char self[4096];
  const ssize_t selfLength = readlink("/proc/self/exe", self, sizeof self - 1);
  if (selfLength <= 0) bench::Fail("cannot find this benchmark's own program");
  self[selfLength] = '\0';
  const bench::Arguments args = bench::ParseArguments(argc, argv, PELIDOR_BINARY, {2000});
  bench::TempDir temp;  // every run's directory stays until the end
  const bool crashmail = HaveProgram("crashmail");
  const Case kinds[] = {
      {"packets, 9 destinations", "OUT", kNine, true},
      {"stored messages, 9 destinations", "MSG", kNine, false},
      {"packets, 500 nodes", "OUT", Nodes(500), true},
  };
  std::vector<Case> cases;
  for (int size : args.sizes)
    for (const Case& kind : kinds) {
      cases.push_back(kind);
      cases.back().count = size;
    }
  std::printf("export_groups: whole runs of %s exporting in groups (at most %zu messages),\n", args.program.c_str(),
              pel::kGroupMessagesMax);
  std::printf("against the batched floor (flags, record, outputs each in one round per group),\n");
  std::printf("the per-file floor (each output synced on its own), crashmail packing the same\n");
  std::printf("messages from stored messages (no syncs), and the same build closing a group\n");
  std::printf("after every message. Medians of alternating rounds; each ratio is the median\n");
  std::printf("of the rounds' ratios. Run directories are kept until the end.%s\n",
              crashmail ? "" : "\n(crashmail is not installed: its side is left out.)");
  int caseNumber = 0;
  for (const Case& c : cases) {
    ++caseNumber;
    const std::string messageFile = bench::MessageFile(c.count, c.destinations);
    const std::string prefix = temp.path + "/" + std::to_string(caseNumber) + "-";
    auto board = [&](const std::string& name, const char* flavor) {
      const std::string dir = prefix + name;
      MakeTree(dir);
      bench::WriteFile(dir + "/PELIDOR.CFG", bench::ConfigText(flavor));
      bench::WriteFile(dir + "/MSGS", messageFile);
      return dir;
    };
    // crashmail's input: the program's stored messages of the same file.
    std::map<std::string, std::string> stored;
    const bool withCrashmail = crashmail && c.packets;
    if (withCrashmail) {
      const std::string dir = board("stored", "MSG");
      if (bench::RunIn(args.program, dir) != 0) bench::Fail("the run making stored messages failed");
      for (const std::string& name : bench::FileNames(dir + "/netmail")) stored[name] = bench::ReadFile(dir + "/netmail/" + name);
      if (stored.size() != static_cast<size_t>(c.count)) bench::Fail("the run made the wrong number of stored messages");
    }

    const int rounds = 5;
    Replay replay;
    replay.messageFile = messageFile;
    replay.flags = c.packets;
    Side run, batched, perFile, program, cm, one, idle;
    const std::string replayFile = prefix + "replay";
    // The same configuration with a message file holding only its
    // checkpoint: what a run costs before it has any mail, so that the
    // program's CPU can be read without its start-up (the floors run in
    // this process and pay none).
    const std::string nothing = prefix + "nothing";
    MakeTree(nothing);
    bench::WriteFile(nothing + "/PELIDOR.CFG", bench::ConfigText(c.flavor));
    bench::WriteFile(nothing + "/MSGS", bench::CheckpointRecord(2, 2));
    Calls batchedCalls, perFileCalls;
    Counted counted;
    for (int round = 0; round < rounds; ++round) {
      const std::string tag = std::to_string(round);
      // The program.
      const std::string grouped = board("run-" + tag, c.flavor);
      double cpu = 0;
      double t0 = bench::Now();
      int code = bench::RunArgs({args.program}, grouped, &cpu);
      double t1 = bench::Now();
      if (code != 0) bench::Fail("the export run exited " + std::to_string(code));
      run.time.push_back(t1 - t0);
      run.cpu.push_back(cpu);
      std::vector<Piece> pieces = ReadOutput(grouped, c.count);
      if (round == 0) {
        replay.pieces = pieces;
        replay.starts = GroupStarts(pieces);
        replay.logBytes = MessageLogBytes(grouped);
        bench::WriteFile(replayFile, ReplayFileText(replay));
      }

      // The batched floor.
      const std::string batchedTree = prefix + "batched-" + tag;
      MakeTree(batchedTree);
      calls = Calls{};
      double c0 = bench::OwnCpu();
      double t2 = bench::Now();
      BatchedFloor(batchedTree, replay);
      double t3 = bench::Now();
      batched.cpu.push_back(bench::OwnCpu() - c0);
      batched.time.push_back(t3 - t2);
      batchedCalls = calls;
      if (round == 0) CheckSameOutputs(grouped, batchedTree);

      // The batched floor run as a program.
      const std::string programTree = prefix + "program-" + tag;
      MakeTree(programTree);
      bench::WriteFile(programTree + "/MSGS", messageFile);  // as the program's board has it
      double t12 = bench::Now();
      code = bench::RunArgs({self, "--floor-program", programTree, replayFile}, programTree, &cpu);
      double t13 = bench::Now();
      if (code != 0) bench::Fail("the floor program exited " + std::to_string(code));
      program.time.push_back(t13 - t12);
      program.cpu.push_back(cpu);
      if (round == 0) CheckSameOutputs(grouped, programTree);

      // The per-file floor.
      const std::string perFileTree = prefix + "perfile-" + tag;
      MakeTree(perFileTree);
      calls = Calls{};
      c0 = bench::OwnCpu();
      double t4 = bench::Now();
      PerFileFloor(perFileTree, replay);
      double t5 = bench::Now();
      perFile.cpu.push_back(bench::OwnCpu() - c0);
      perFile.time.push_back(t5 - t4);
      perFileCalls = calls;
      if (round == 0) CheckSameOutputs(grouped, perFileTree);

      // crashmail.
      if (withCrashmail) {
        const std::string dir = prefix + "crashmail-" + tag;
        CrashmailBoard(dir, stored);
        double t6 = bench::Now();
        code = bench::RunArgs({"crashmail", "SETTINGS", dir + "/crashmail.prefs", "SCAN"}, dir, &cpu);
        double t7 = bench::Now();
        if (code != 0) bench::Fail("crashmail exited " + std::to_string(code));
        ReadOutput(dir, c.count);  // every message packed once
        cm.time.push_back(t7 - t6);
        cm.cpu.push_back(cpu);
      }

      // Groups of one message.
      if (c.packets) {
        const std::string single = board("one-" + tag, c.flavor);
        setenv("PELIDOR_BENCH_GROUP_SIZE", "1", 1);
        double t8 = bench::Now();
        code = bench::RunArgs({args.program}, single, &cpu);
        double t9 = bench::Now();
        unsetenv("PELIDOR_BENCH_GROUP_SIZE");
        if (code != 0) bench::Fail("the run with groups of one exited " + std::to_string(code));
        one.time.push_back(t9 - t8);
        one.cpu.push_back(cpu);
      }

      // A run with nothing to do.
      double t10 = bench::Now();
      code = bench::RunArgs({args.program}, nothing, &cpu);
      double t11 = bench::Now();
      if (code != 0) bench::Fail("the run with nothing to do exited " + std::to_string(code));
      idle.time.push_back(t11 - t10);
      idle.cpu.push_back(cpu);
    }
    counted = ProgramCalls(args.program, board("calls", c.flavor));

    const double n = c.count;
    auto line = [&](const char* what, const Side& side) {
      double ms = bench::Median(side.time) * 1000;
      std::printf("  %-34s %9.1f ms %8.1f us/msg %7.1f us CPU/msg\n", what, ms, ms * 1000 / n,
                  bench::Median(side.cpu) * 1e6 / n);
    };
    auto ratio = [&](const char* what, const std::vector<double>& a, const std::vector<double>& b) {
      std::printf("  %-44s %7.2f x\n", what, bench::MedianRatio(a, b));
    };
    std::printf("\n%s, N = %d, %zu group(s), %d rounds\n", c.name, c.count, replay.starts.size() - 1, rounds);
    line("pelidor", run);
    line("batched floor", batched);
    line("batched floor as a program", program);
    line("per-file floor", perFile);
    if (withCrashmail) line("crashmail SCAN (no syncs)", cm);
    if (c.packets) line("pelidor, groups of one message", one);
    ratio("ratio pelidor / batched floor", run.time, batched.time);
    ratio("ratio pelidor / batched floor as a program", run.time, program.time);
    ratio("ratio floor as a program / batched floor", program.time, batched.time);
    ratio("ratio pelidor / per-file floor", run.time, perFile.time);
    ratio("ratio per-file floor / batched floor", perFile.time, batched.time);
    if (withCrashmail) ratio("ratio pelidor / crashmail", run.time, cm.time);
    if (c.packets) ratio("ratio groups of one / pelidor", one.time, run.time);
    ratio("CPU pelidor / batched floor", run.cpu, batched.cpu);
    ratio("CPU pelidor / batched floor as a program", run.cpu, program.cpu);
    ratio("CPU floor as a program / batched floor", program.cpu, batched.cpu);
    if (withCrashmail) ratio("CPU pelidor / crashmail", run.cpu, cm.cpu);
    // Each round's program CPU less the start-up measured in the same round.
    std::vector<double> lessStartUp;
    for (size_t i = 0; i < run.cpu.size(); ++i) lessStartUp.push_back(run.cpu[i] - idle.cpu[i]);
    const double startUp = bench::Median(idle.cpu);
    std::printf("  pelidor with nothing to do (start-up) %7.3f ms CPU/run %6.2f us CPU/msg over N\n", startUp * 1000,
                startUp * 1e6 / n);
    ratio("CPU pelidor less start-up / batched floor", lessStartUp, batched.cpu);
    auto each = [&](long v) { return v < 0 ? -1.0 : static_cast<double>(v) / n; };
    std::printf("  system calls, data syncs (fsync, fdatasync) in the run, and per message:\n");
    std::printf("    pelidor (whole process, strace)  %7ld calls %5.1f/msg %6ld syncs %6.3f/msg\n", counted.all,
                each(counted.all), counted.syncs, each(counted.syncs));
    std::printf("    batched floor                    %7ld calls %5.1f/msg %6ld syncs %6.3f/msg\n", batchedCalls.all,
                each(batchedCalls.all), batchedCalls.syncs, each(batchedCalls.syncs));
    std::printf("    per-file floor                   %7ld calls %5.1f/msg %6ld syncs %6.3f/msg\n", perFileCalls.all,
                each(perFileCalls.all), perFileCalls.syncs, each(perFileCalls.syncs));
    std::fflush(stdout);
  }
  return 0;
}
