// The folder that the datasheet server serves: only the stream files directly
// inside it. A name is a file name ending in ".json", not hidden, with no
// slash, NUL or control character, valid UTF-8, at most 255 bytes; a symbolic
// link is followed only when the file it names lies directly inside the
// folder too. Names come from requests, so every one is checked here before
// any file is opened.
//
// The folder is held open from Open on (copies share it), and every name is
// resolved, opened and checked relative to it, once: a link is read and
// followed by hand, one step at a time, each step checked to stay directly in
// the folder, and the file reached is opened without following a link and
// checked to be the one found (edit/stream_file.h: OpenStreamFileIn). What a
// request reads is what was checked, and an edit is handed the file's name
// in the folder held, which the edit path opens the same way (edit_path.h:
// EditRequest::folder). A name that changes between its resolution and the
// open is resolved again (three times at most), never followed. Immutable
// after Open; thread-safe.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "edit/os_files.h"
#include "edit/status.h"

namespace tolvik_host {

// A stream file of the folder, as checked.
struct ServedFile {
  std::string path;      // the folder's path and the name asked for, which messages show
  std::string fileName;  // the name in the folder of the file itself, its links followed
  std::string filePath;  // the folder's path and fileName
  os::FileInfo info;     // the regular file reached
  os::InputFile input;   // that file, opened for reading (by OpenFile)
};

class ServedFolder {
 public:
  // dir must be a directory; it is kept as its real path, and held.
  static Status Open(const std::string& dir, ServedFolder& out);

  const std::string& dir() const { return dir_; }
  // The folder held, for the edit path to open the names in.
  const os::Folder& folder() const { return *folder_; }

  // Checks name and finds the file it leads to. Refused: a name that is no
  // stream file name or leads to no regular file (invalid input), no such
  // file (not found), a link that leads out of the folder (denied).
  Status Resolve(const std::string& name, ServedFile& file) const;
  // Resolve, and opens the file reached (file.input), checked to be it.
  Status OpenFile(const std::string& name, ServedFile& file) const;

  // Whether name may name a new stream file of the folder (a name that
  // Resolve would accept once it exists): invalid input otherwise.
  static Status CheckNewName(const std::string& name);

  // The names that Resolve accepts, sorted.
  std::vector<std::string> List() const;

  static constexpr size_t kMaxNameBytes = 255;

 private:
  std::string dir_;
  std::shared_ptr<const os::Folder> folder_;
  os::FileId id_;
};

}  // namespace tolvik_host
