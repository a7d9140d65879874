// One sentence in its two moods: what was done, and what a check says
// would be done ("" keeps that mood silent).
#pragma once

#include <string>

namespace pel {

struct Sentence {
  std::string done, would;
};

}  // namespace pel
