/*
 * A whole decimal from 1 to 4096 in PELIDOR_BENCH_GROUP_SIZE replaces `normal`; anything else,
 * such as "12x" or "0", keeps `normal`.
 */
#include <cstdlib>

#include "platform/durable.h"

namespace pel {

size_t GroupSizeFor(size_t normal) {
  const char* text = std::getenv("PELIDOR_BENCH_GROUP_SIZE");
  if (text == nullptr) return normal;
  char* end = nullptr;
  long n = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && n >= 1 && n <= 4096 ? static_cast<size_t>(n) : normal;
}

}  // namespace pel
