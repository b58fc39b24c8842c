/*
 * Ties a scratch directory to the lifetime of a TempDir object: the constructor keeps the path
 * that MakeTempDir returns, and the destructor deletes the tree under it. Making the directory,
 * shifting a file's time and counting descriptors each have a Windows and a POSIX version, chosen
 * at compile time. The free functions share no state with TempDir and take whatever path they are
 * given.
 */
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include <filesystem>
#include <random>
#include <fstream>
#include <sstream>

namespace tolvik_test {

// A fresh directory in the system's temporary folder, named prefix and six
// more characters; "" when none can be made.
#ifdef _WIN32
// mkdtemp's work: a fresh name, created by this call alone. The path uses '/'.
static std::string MakeTempDir(const std::string& prefix) {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix;
    // The subtraction leaves out the terminating null, so the index runs from 0 to 61.
    for (int i = 0; i < 6; ++i) name += kChars[random() % (sizeof kChars - 1)];
    std::error_code ec;
    // False also when the name is already taken, so an existing directory is never adopted and the
    // next attempt draws another name.
    if (std::filesystem::create_directory(base / name, ec)) return (base / name).generic_string();
  }
  return {};
}

bool MoveModifiedTimeBack(const std::string& path, int seconds) {
  const std::wstring wide = std::filesystem::path(path).wstring();
  HANDLE file = CreateFileW(wide.c_str(), FILE_WRITE_ATTRIBUTES | FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  FILETIME written{};
  bool moved = GetFileTime(file, nullptr, nullptr, &written);
  if (moved) {
    ULARGE_INTEGER ticks{};
    ticks.LowPart = written.dwLowDateTime;
    ticks.HighPart = written.dwHighDateTime;
    // FILETIME counts 100 ns ticks: 60 seconds are 600,000,000. The 64-bit view carries the borrow
    // between the two halves.
    ticks.QuadPart -= static_cast<ULONGLONG>(seconds) * 10'000'000;
    written.dwLowDateTime = ticks.LowPart;
    written.dwHighDateTime = ticks.HighPart;
    moved = SetFileTime(file, nullptr, nullptr, &written);
  }
  CloseHandle(file);
  return moved;
}

size_t OpenDescriptorCount() {
  DWORD handles = 0;
  return GetProcessHandleCount(GetCurrentProcess(), &handles) ? handles : 0;
}
#else
static std::string MakeTempDir(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
  // mkdtemp overwrites the X's in place, so pattern then holds the real path.
  return mkdtemp(pattern.data()) ? pattern : std::string();
}

bool MoveModifiedTimeBack(const std::string& path, int seconds) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  // utimensat sets both times, so the access time is passed back as read.
  timespec times[2] = {st.st_atim, st.st_mtim};
  times[1].tv_sec -= seconds;
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

size_t OpenDescriptorCount() {
  size_t n = 0;
  // The count includes the descriptor the iterator itself holds on this directory; comparing two
  // calls cancels it out.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) n += !entry.path().empty();
  return n;
}
#endif

TempDir::TempDir() {
  path_ = MakeTempDir("tolvik-test-");
  EXPECT_FALSE(path_.empty()) << "cannot create a temporary directory";
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream body;
  // An empty file sets failbit on body, yet str() still gives "".
  body << in.rdbuf();
  return body.str();
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

}  // namespace tolvik_test
