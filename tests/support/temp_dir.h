// A private temporary directory for one test, removed with its contents.
#pragma once

#include <cstddef>
#include <string>

namespace tolvik_test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Moves the file's last-write time the given seconds back; false on failure.
bool MoveModifiedTimeBack(const std::string& path, int seconds);

// The descriptors that the process has open (on Windows its handles).
size_t OpenDescriptorCount();

// The whole content of a file ("" when it cannot be read).
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);

}  // namespace tolvik_test
