// The files that an edit keeps beside a stream file, named in one place: the
// stream's lock file ".NAME.lock" (stream_lock.h), its history ".NAME.history"
// (history.h), and the temporary files ".NAME.tmp-XXXXXX" of its saves (the
// host SDK's atomic replacement), which the history's rewrites use too. All
// lie in the folder of the file itself, the path with its symbolic links
// resolved. Stateless; thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvik_host {

struct SideFiles {
  std::string dir;   // the file's directory
  std::string lock;     // the lock file's path
  std::string history;  // the history's path
};

// The side files of the stream file at file (links resolved).
SideFiles SideFilesOf(const std::string& file);

// The lock file's name beside the stream file name (a name in its folder).
std::string LockFileName(const std::string& name);

// The history file's name beside the stream file name.
std::string HistoryFileName(const std::string& name);

// Whether entry, a name in the stream's folder, is a temporary file of a
// save of the stream file name (a name in the same folder).
bool IsTempFileOf(const std::string& name, const std::string& entry);

// The same test for many entries, the stream's name taken apart once.
class TempFileNames {
 public:
  explicit TempFileNames(const std::string& name);
  bool Matches(std::string_view entry) const;

 private:
  std::string prefix_;
  size_t length_;
};

// The longest name that the side files of the stream file name have.
size_t LongestSideFileName(const std::string& name);

}  // namespace tolvik_host
