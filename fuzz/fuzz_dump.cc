// Runs the three readers of pelidor-dump over the fuzzer's bytes. Besides
// not crashing or reading outside the bytes, each reader must name only
// offsets inside the file, and may call a file clean only when its end is
// where the layout puts it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dump.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
  }
}

void CheckReport(const pel::DumpReport& report, size_t size) {
  Check(!report.listing.empty() && report.listing.back() == '\n',
        "listing not ended by a line end");
  for (const pel::Damage& d : report.damages) {
    Check(d.offset <= size, "damage named past the end of the file");
    Check(!d.what.empty(), "damage without words");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  pel::RecogniseKind(bytes, "00010002.out");
  pel::RecogniseKind(bytes, "");

  pel::DumpReport packet = pel::DumpPacket(bytes);
  CheckReport(packet, size);
  // A password is never shown, whatever the header holds.
  const std::string label = "\n  password      ";
  size_t shown = packet.listing.find(label);
  if (shown != std::string::npos) {
    size_t from = shown + label.size();
    std::string value = packet.listing.substr(from, packet.listing.find('\n', from) - from);
    Check(value == "********" || value == "(none)" || value == "?", "a password shown");
  }
  if (packet.damages.empty()) {
    Check(size >= 60 && bytes[size - 1] == '\0' && bytes[size - 2] == '\0',
          "clean packet without its packet end");
  }

  pel::DumpReport stored = pel::DumpStoredMessage(bytes);
  CheckReport(stored, size);
  if (stored.damages.empty()) {
    Check(size >= 191 && bytes.find('\0', 190) != std::string_view::npos,
          "clean stored message without its text's byte 0");
  }

  pel::DumpReport file = pel::DumpMessageFile(bytes);
  CheckReport(file, size);
  if (file.damages.empty()) Check(size >= 128, "clean message file without a checkpoint");

  // A message's text as a caller reads it: whole lines, and no byte a
  // terminal would act on but the line ends.
  const std::string seen = pel::MessageTextAsSeen(bytes);
  Check(seen.empty() || seen.back() == '\n', "text not ended by a line end");
  for (char c : seen) {
    auto b = static_cast<unsigned char>(c);
    Check(c == '\n' || (b >= 32 && b < 127), "text shows a control or high byte");
  }
  return 0;
}
