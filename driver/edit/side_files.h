// The files that an edit keeps beside a stream file, named in one place: the
// stream's lock file ".NAME.lock" (stream_lock.h), and the temporary files
// ".NAME.tmp-XXXXXX" of its saves (the host SDK's atomic replacement). Both
// lie in the directory of the file itself, the path with its symbolic links
// resolved. Stateless; thread-safe.
#pragma once

#include <string>

namespace tolvik_host {

struct SideFiles {
  std::string dir;   // the file's directory
  std::string lock;  // the lock file's path
};

// The side files of the stream file at file (links resolved).
SideFiles SideFilesOf(const std::string& file);

// Whether name, an entry of the file's directory, is a temporary file of a
// save of file.
bool IsTempFileOf(const std::string& file, const std::string& name);

}  // namespace tolvik_host
