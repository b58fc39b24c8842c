// Console detection: the null device and files are no console (the C
// runtime of Windows calls NUL a terminal), and neither is a closed
// descriptor.
#include "hostsdk/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "support/temp_dir.h"

namespace {

#ifdef _WIN32
constexpr const char* kNullDevice = "NUL";
#else
constexpr const char* kNullDevice = "/dev/null";
#endif

TEST(Console, NullDeviceFilesAndClosedDescriptorsAreNoConsole) {
  tolvik_test::TempDir dir;
  tolvik_test::WriteFile(dir.File("plain"), "text");
  for (const std::string& path : {std::string(kNullDevice), dir.File("plain")}) {
    SCOPED_TRACE(path);
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(hostsdk::IsConsole(fd));
    close(fd);
    EXPECT_FALSE(hostsdk::IsConsole(fd));
  }
}

}  // namespace
