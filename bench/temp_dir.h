// A private temporary directory of a benchmark, removed with its contents when
// the object goes: hold one in a function's static to keep it for the whole
// run (static objects are destroyed when main returns or exit is called).
#pragma once

#include <string>

namespace tolvik_bench {

class TempDir {
 public:
  // A new directory named prefix plus six random characters, on the memory
  // file system (/dev/shm) when onMemory and it exists, else in the system's
  // temporary directory; aborts the run when it cannot be made.
  explicit TempDir(const char* prefix, bool onMemory = false);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace tolvik_bench
