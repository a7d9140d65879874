// Errors only a POSIX system gives: a full quota, and a write to /dev/full.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

#include "../support/caught.h"
#include "platform/files.h"
#include "platform/os_error.h"
#include "text/failure.h"

namespace pel {
namespace {

TEST(PlatformOsError, AFullQuotaIsADiskFull) {
  EXPECT_EQ(OsReasonText(EDQUOT), "disk full");
  Failure f = CaughtFailure([] { RaiseOsError(EDQUOT, "write", "/b/x"); });
  EXPECT_EQ(f.code, 61);
  EXPECT_EQ(f.what, "cannot write /b/x: disk full");
}

TEST(PlatformOsError, AWriteToAFullDeviceNamesIt) {
  OutputFile out;
  out.handle.fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(out.handle.fd, 0);
  out.path = "/dev/full";
  Failure f = CaughtFailure([&] { WriteOutput(out, "bytes"); });
  close(out.handle.fd);
  EXPECT_EQ(f.code, 61);
  EXPECT_EQ(f.what, "cannot write /dev/full: disk full");
}

}  // namespace
}  // namespace pel
