// The served folder's stream list as the page shows it: each file's name,
// its stream's name and the number of its slots, or that it cannot be read.
//
// An entry is kept while its file stays the same by device, inode, size and
// nanosecond modification and status-change times, so that a file is read
// once after each change however often the page loads; a file whose status
// changed within the last second is read again at each listing, as the file
// system's clock may not have moved on between two changes of it. The read
// keeps only the summary (stream_text.h), in memory bounded independently of
// the file's nesting, so one large or hostile file costs one read, not one
// per page load. Entries of files that have gone are dropped.
//
// Borrows the folder, which must outlive it. Thread-safe: listings follow
// one another, so a file that changed is read by the first of them only.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "edit/os_files.h"
#include "serve/served_folder.h"

namespace tolvik_host {

// Whether a and b are the same file as it was: device, inode, size, and
// modification and status-change times to the nanosecond.
bool SameFileState(const os::FileInfo& a, const os::FileInfo& b);
// Whether the file's status has not changed for longer than the file
// system's clock takes to move on, so that SameFileState tells a change.
bool StatusSettled(const os::FileInfo& info);

class StreamListing {
 public:
  explicit StreamListing(const ServedFolder& folder) : folder_(folder) {}

  // {"folder", "streams": [{"file", "stream", "slots"} or {"file", "error"}]}
  nlohmann::json List();

 private:
  struct Entry {
    os::FileInfo read;  // the file as it was read
    bool settled = false;  // its status had not changed for a while when it was read
    bool readable = false;
    std::string stream;
    size_t slots = 0;
  };

  const ServedFolder& folder_;
  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};

}  // namespace tolvik_host
