// Test helper: the failure a call raises, or code 0 with "nothing raised".
#pragma once

#include <functional>

#include "text/failure.h"

namespace pel {

inline Failure CaughtFailure(const std::function<void()>& f) {
  try {
    f();
  } catch (const Failure& failure) {
    return failure;
  }
  return Failure{static_cast<ErrorCode>(0), "nothing raised"};
}

}  // namespace pel
