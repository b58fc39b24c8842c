// What the stream lock's tests hand the lock, as the edit path does: a
// stream file's status and how long to wait.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "edit/os_files.h"
#include "edit/stream_lock.h"

namespace tolvik_test {

// The status of a stream file, as the edit path hands it to the lock.
inline tolvik_host::os::FileInfo InfoOf(const std::string& file) {
  tolvik_host::os::FileInfo info;
  EXPECT_TRUE(tolvik_host::os::Stat(file, info).ok()) << file;
  return info;
}

inline tolvik_host::StreamLockOptions Waiting(std::chrono::milliseconds wait) {
  tolvik_host::StreamLockOptions options;
  options.wait = wait;
  return options;
}

}  // namespace tolvik_test
