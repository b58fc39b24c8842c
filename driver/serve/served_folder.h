// The folder that the datasheet server serves: only the stream files directly
// inside it. A name is a file name ending in ".json", not hidden, with no
// slash or NUL; a symbolic link is followed only when the file it names lies
// directly inside the folder too. Names come from requests, so every one is
// checked here before any file is opened. Immutable after Open; thread-safe.
#pragma once

#include <string>
#include <vector>

#include "status.h"

namespace tolvik_host {

class ServedFolder {
 public:
  // Where a name was refused, as the answer to a request says it.
  enum class Refusal { kNone, kBadName, kNotFound, kOutside };

  // dir must be a directory; it is kept as its real path.
  static Status Open(const std::string& dir, ServedFolder& out);

  const std::string& dir() const { return dir_; }

  // The path of stream file name, or a refusal with its message.
  Refusal Resolve(const std::string& name, std::string& path, std::string& message) const;

  // The names that Resolve accepts, sorted.
  std::vector<std::string> List() const;

  static constexpr size_t kMaxNameBytes = 255;

 private:
  std::string dir_;
};

}  // namespace tolvik_host
