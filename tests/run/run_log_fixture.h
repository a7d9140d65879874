// The fixture the run-log tests share: a scratch directory that is also the
// current directory, and PELIDOR.LOG's bytes written and read there.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "../support/scratch.h"

namespace pel {

class RunLogFile : public ::testing::Test {
 protected:
  static void Write(const std::string& bytes) {
    std::ofstream("PELIDOR.LOG", std::ios::binary | std::ios::trunc) << bytes;
  }
  static std::string Read() {
    std::ifstream in("PELIDOR.LOG", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ScratchDir scratch_{true};
  const std::string dir_ = scratch_.path;
};

}  // namespace pel
