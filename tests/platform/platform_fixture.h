// The fixture the platform tests share: a scratch directory that is also
// the current directory, and small file helpers.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "../support/scratch.h"
#include "text/failure.h"

namespace pel {

class PlatformTest : public ::testing::Test {
 protected:
  static void Write(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static int CodeOf(void (*f)()) {
    try {
      f();
    } catch (const Failure& failure) {
      return failure.code;
    }
    return 0;
  }
  ScratchDir scratch_{true};
  const std::string dir_ = scratch_.path;
};

}  // namespace pel
