// The folder that the datasheet server serves: only the stream files directly
// inside it. A name is a file name ending in ".json", not hidden, with no
// slash, NUL or control character, valid UTF-8, at most 255 bytes; a symbolic
// link is followed only when the file it names lies directly inside the
// folder too. Names come from requests, so every one is checked here before
// any file is opened. Immutable after Open; thread-safe.
#pragma once

#include <string>
#include <vector>

#include "edit/status.h"

namespace tolvik_host {

class ServedFolder {
 public:
  // dir must be a directory; it is kept as its real path.
  static Status Open(const std::string& dir, ServedFolder& out);

  const std::string& dir() const { return dir_; }

  // The path of stream file name. Refused: a name that is no stream file name
  // or names no regular file (invalid input), no such file (not found), a
  // link that leads out of the folder (denied).
  Status Resolve(const std::string& name, std::string& path) const;

  // The names that Resolve accepts, sorted.
  std::vector<std::string> List() const;

  static constexpr size_t kMaxNameBytes = 255;

 private:
  std::string dir_;
};

}  // namespace tolvik_host
