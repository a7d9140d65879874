#include "netmail/packet_walk.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "netmail/layout.h"
#include "platform/files.h"
#include "platform/os_error.h"

namespace pel {

namespace {

constexpr size_t kChunkSize = 65536;

// The bytes being walked: a text in memory, or a file read a chunk at a time.
struct WalkBytes {
  std::string_view memory;
  FileHandle file;  // open when the bytes are read from a file
  std::string_view path;
  size_t size = 0;  // for a file, lowered when it turns out shorter
  std::string chunk;
  size_t chunkStart = 0;
};

// Loads the chunk that starts at `at`; false when the file has no byte there.
bool LoadChunk(WalkBytes& b, size_t at) {
  int err = 0;
  b.chunk = ReadAt(b.file, at, std::min(kChunkSize, b.size - at), err);
  if (err != 0) RaiseOsError(err, "read", b.path);
  b.chunkStart = at;
  if (b.chunk.empty()) b.size = at;
  return !b.chunk.empty();
}

// The byte at `at`, or -1 past the end.
int ByteAt(WalkBytes& b, size_t at) {
  if (at >= b.size) return -1;
  if (!HandleOpen(b.file)) return static_cast<unsigned char>(b.memory[at]);
  bool inChunk = at >= b.chunkStart && at - b.chunkStart < b.chunk.size();
  if (!inChunk && !LoadChunk(b, at)) return -1;
  return static_cast<unsigned char>(b.chunk[at - b.chunkStart]);
}

// The little-endian word at `at`, or -1 when the bytes end before it does.
long WordAt(WalkBytes& b, size_t at) {
  int lo = ByteAt(b, at);
  int hi = ByteAt(b, at + 1);
  if (lo < 0 || hi < 0) return -1;
  return lo | (hi << 8);
}

PacketWalk Fail(size_t at, std::string reason) {
  PacketWalk w;
  w.failOffset = at;
  w.reason = std::move(reason);
  return w;
}

// Steps over the byte-0-ended text at `at` of at most `limit` bytes (0: no
// limit). Returns the offset after its byte 0, or fills `failure`.
size_t SkipText(WalkBytes& b, size_t at, size_t limit, const char* what, PacketWalk& failure) {
  for (size_t i = 0; limit == 0 || i < limit; ++i) {
    int c = ByteAt(b, at + i);
    if (c == 0) return at + i + 1;
    if (c < 0) {
      failure = Fail(b.size, std::string("cut short in the ") + what);
      return 0;
    }
  }
  failure = Fail(at + limit - 1, std::string(what) + " longer than " +
                                     std::to_string(limit - 1) + " bytes");
  return 0;
}

// Walks the packed message at `at`, whose type word is already checked.
// Returns the offset after it, or 0 with `failure` filled.
size_t SkipPackedMessage(WalkBytes& b, size_t at, PacketWalk& failure) {
  if (ByteAt(b, at + kPackedFixedSize - 1) < 0) {
    failure = Fail(b.size, "cut short in a message header");
    return 0;
  }
  struct Text {
    size_t limit;
    const char* what;
  };
  const Text texts[] = {{kPackedToLimit, "to-name"},
                        {kPackedFromLimit, "from-name"},
                        {kPackedSubjectLimit, "subject"},
                        {0, "message text"}};
  size_t next = at + kPackedFixedSize;
  for (const Text& t : texts) {
    next = SkipText(b, next, t.limit, t.what, failure);
    if (next == 0) return 0;
  }
  return next;
}

PacketWalk Walk(WalkBytes& b) {
  if (ByteAt(b, kPacketHeaderSize - 1) < 0) return Fail(b.size, "cut short in the packet header");
  size_t typeAt = PacketRow(PacketValue::kPacketType).offset;
  if (WordAt(b, typeAt) != 2) return Fail(typeAt, "not a type 2 packet");
  size_t at = kPacketHeaderSize;
  size_t messages = 0;
  for (;;) {
    if (ByteAt(b, at) < 0) return Fail(at, "no packet end");
    long type = WordAt(b, at);
    if (type < 0) return Fail(b.size, "cut short after a message");
    if (type == 0) break;
    if (type != 2) return Fail(at, "bad message type " + std::to_string(type));
    PacketWalk failure;
    at = SkipPackedMessage(b, at, failure);
    if (at == 0) return failure;
    ++messages;
  }
  if (ByteAt(b, at + 2) >= 0) return Fail(at + 2, "junk after the packet end");
  PacketWalk w;
  w.ok = true;
  w.messages = messages;
  return w;
}

}  // namespace

PacketWalk WalkPacket(std::string_view bytes) {
  WalkBytes b;
  b.memory = bytes;
  b.size = bytes.size();
  return Walk(b);
}

PacketWalk WalkPacketFile(const FileHandle& file, std::string_view path) {
  int err = 0;
  long long size = SizeOfOpenFile(file, err);
  if (size < 0) RaiseOsError(err, "read", path);
  WalkBytes b;
  b.file = file;
  b.path = path;
  b.size = static_cast<size_t>(size);
  return Walk(b);
}

}  // namespace pel
