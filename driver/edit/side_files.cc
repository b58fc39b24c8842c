#include "edit/side_files.h"

#include <algorithm>

#include "hostsdk/atomic_file.h"

namespace tolvik_host {

std::string LockFileName(const std::string& name) { return "." + name + ".lock"; }

SideFiles SideFilesOf(const std::string& file) {
  SideFiles side;
  side.dir = hostsdk::DirectoryOf(file);
  const size_t slash = file.rfind('/');
  side.lock = (slash == std::string::npos ? "./" : file.substr(0, slash + 1)) +
              LockFileName(file.substr(slash == std::string::npos ? 0 : slash + 1));
  return side;
}

bool IsTempFileOf(const std::string& name, const std::string& entry) { return hostsdk::IsTempFileOf(name, entry); }

TempFileNames::TempFileNames(const std::string& name)
    : prefix_(hostsdk::TempFilePrefix(name)), length_(hostsdk::TempFileNameLength(name)) {}

bool TempFileNames::Matches(std::string_view entry) const {
  return entry.size() == length_ && entry.compare(0, prefix_.size(), prefix_) == 0;
}

size_t LongestSideFileName(const std::string& name) {
  return std::max(LockFileName(name).size(), hostsdk::TempFileNameLength(name));
}

}  // namespace tolvik_host
