/*
 * Sorts inbound file names into packets and bundles, and picks and recognises the names a packet
 * is set aside under. Names are split at their last dot, so "a.b.pkt" has the stem "a.b". DirNames
 * keys each directory name by its lower-case form, and SetAsideName and SetAsideNamesTaken probe
 * it for the candidates "<stem>.<ext>", "<stem>-1.<ext>", "<stem>-2.<ext>" in turn.
 * IsSetAsideNameOf checks a single name against that same shape without consulting a directory.
 */
#include "fido/inbound_names.h"

#include "text/rules.h"

namespace pel {

namespace {

// The extension after the last ".", and whether there is a stem before it.
bool SplitName(std::string_view name, std::string_view& stem, std::string_view& extension) {
  size_t dot = name.rfind('.');
  // A name with no dot, or one whose only dot comes first such as ".pkt", has no stem and is
  // neither a packet nor a bundle.
  if (dot == std::string_view::npos || dot == 0) return false;
  stem = name.substr(0, dot);
  extension = name.substr(dot + 1);
  return true;
}

bool IsDigitOrLetter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

bool IsPacketName(std::string_view name) {
  std::string_view stem, extension;
  return SplitName(name, stem, extension) && EqualsNoCase(extension, "pkt");
}

bool IsBundleName(std::string_view name) {
  std::string_view stem, extension;
  if (!SplitName(name, stem, extension) || extension.size() != 3) return false;
  // For "0A1B.MO1" the extension is "MO1": the third character "1" passes this check, and "MO"
  // then matches "mo" in the loop below.
  if (!IsDigitOrLetter(extension[2])) return false;
  const std::string_view day = extension.substr(0, 2);
  for (const char* d : {"mo", "tu", "we", "th", "fr", "sa", "su"}) {
    if (EqualsNoCase(day, d)) return true;
  }
  return false;
}

std::string PacketStem(std::string_view packetName) {
  std::string_view stem, extension;
  // A name with no stem to split off is returned whole as its own stem.
  if (!SplitName(packetName, stem, extension)) return std::string(packetName);
  return std::string(stem);
}

DirNames DirNamesOf(const std::vector<std::string>& names) {
  DirNames out;
  out.byLowerCase.reserve(names.size());
  for (const std::string& name : names) AddDirName(out, name);
  return out;
}

// emplace leaves an existing key alone, so when two names differ only in letter case the one added
// first is the one kept as on disk.
void AddDirName(DirNames& names, const std::string& name) { names.byLowerCase.emplace(LowerAscii(name), name); }

bool HasDirName(const DirNames& names, std::string_view name) {
  return names.byLowerCase.count(LowerAscii(name)) != 0;
}

namespace {

// n 0 gives the plain name. With stem "0A1B" and tail ".bad", n 2 gives "0A1B-2.bad".
std::string AsideCandidate(const std::string& stem, const std::string& tail, long n) {
  return n == 0 ? stem + tail : stem + "-" + std::to_string(n) + tail;
}

bool PlainStem(std::string_view stem) {
  if (stem.empty() || stem.find("..") != std::string_view::npos) return false;
  for (char c : stem) {
    if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  return true;
}

}  // namespace

std::string SetAsideName(std::string_view packetName, std::string_view extension, const DirNames& existing) {
  const std::string stem = PacketStem(packetName);
  const std::string tail = "." + std::string(extension);
  long n = 0;
  while (HasDirName(existing, AsideCandidate(stem, tail, n))) ++n;
  return AsideCandidate(stem, tail, n);
}

std::vector<std::string> SetAsideNamesTaken(std::string_view packetName, std::string_view extension,
                                            const DirNames& existing) {
  const std::string stem = PacketStem(packetName);
  const std::string tail = "." + std::string(extension);
  std::vector<std::string> taken;
  for (long n = 0;; ++n) {
    // The walk stops at the first gap, so "x-2.bad" is not listed when "x-1.bad" is missing.
    const auto found = existing.byLowerCase.find(LowerAscii(AsideCandidate(stem, tail, n)));
    if (found == existing.byLowerCase.end()) return taken;
    taken.push_back(found->second);
  }
}

bool IsSetAsideNameOf(std::string_view name, std::string_view packetName, std::string_view extension) {
  const std::string stem = PacketStem(packetName);
  const std::string tail = "." + std::string(extension);
  // Unlike DirNames, the stem and the tail are compared here with letter case intact.
  if (!PlainStem(stem) || name.size() < stem.size() + tail.size() || name.substr(0, stem.size()) != stem ||
      name.substr(name.size() - tail.size()) != tail) {
    return false;
  }
  // Between the stem and the extension: nothing, or "-<n>".
  const std::string_view middle = name.substr(stem.size(), name.size() - stem.size() - tail.size());
  if (middle.empty()) return true;
  // "-0" and "-01" fail the leading-zero test. The size limit of 10 allows a dash and at most nine
  // digits, so "-12" passes.
  if (middle.size() < 2 || middle.size() > 10 || middle[0] != '-' || middle[1] == '0') return false;
  for (char c : middle.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace pel
