#include "edit/side_files.h"

#include "hostsdk/atomic_file.h"

namespace tolvik_host {

SideFiles SideFilesOf(const std::string& file) {
  SideFiles side;
  side.dir = hostsdk::DirectoryOf(file);
  const size_t slash = file.rfind('/');
  side.lock = (slash == std::string::npos ? "./" : file.substr(0, slash + 1)) + "." +
              file.substr(slash == std::string::npos ? 0 : slash + 1) + ".lock";
  return side;
}

bool IsTempFileOf(const std::string& file, const std::string& name) { return hostsdk::IsTempFileOf(file, name); }

}  // namespace tolvik_host
