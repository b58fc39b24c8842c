/*
 * Builds the names of the files kept beside a stream file, and recognises its temporary files by
 * name alone, without touching the disk.
 */
#include "edit/side_files.h"

#include <algorithm>

#include "hostsdk/atomic_file.h"

namespace tolvik_host {

std::string LockFileName(const std::string& name) { return "." + name + ".lock"; }

std::string HistoryFileName(const std::string& name) { return "." + name + ".history"; }

// The folder part keeps its slash, so "/data/a.json" gives "/data/.a.json.lock", and a bare
// "a.json" gives "./.a.json.lock".
SideFiles SideFilesOf(const std::string& file) {
  SideFiles side;
  side.dir = hostsdk::DirectoryOf(file);
  const size_t slash = file.rfind('/');
  const std::string folder = slash == std::string::npos ? "./" : file.substr(0, slash + 1);
  const std::string name = file.substr(slash == std::string::npos ? 0 : slash + 1);
  side.lock = folder + LockFileName(name);
  side.history = folder + HistoryFileName(name);
  return side;
}

bool IsTempFileOf(const std::string& name, const std::string& entry) { return hostsdk::IsTempFileOf(name, entry); }

TempFileNames::TempFileNames(const std::string& name)
    : prefix_(hostsdk::TempFilePrefix(name)), length_(hostsdk::TempFileNameLength(name)) {}

// Compares length and prefix only; the characters after the prefix are not looked at.
bool TempFileNames::Matches(std::string_view entry) const {
  return entry.size() == length_ && entry.compare(0, prefix_.size(), prefix_) == 0;
}

// CheckEditable holds this against the system's name limit before the hook runs.
size_t LongestSideFileName(const std::string& name) {
  return std::max({LockFileName(name).size(), HistoryFileName(name).size(), hostsdk::TempFileNameLength(name)});
}

}  // namespace tolvik_host
