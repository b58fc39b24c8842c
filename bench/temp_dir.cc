/*
 * Makes a uniquely named directory with mkdtemp and deletes its whole tree on destruction, where
 * errors are dropped.
 */
#include "temp_dir.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>

namespace tolvik_bench {

namespace fs = std::filesystem;

TempDir::TempDir(const char* prefix, bool onMemory) {
  std::error_code ec;
  const fs::path base = onMemory && fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
  std::string pattern = (base / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp replaces the six X's in place, so pattern holds the real name afterwards.
  if (!mkdtemp(pattern.data())) {
    std::perror(pattern.c_str());
    std::abort();
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

}  // namespace tolvik_bench
