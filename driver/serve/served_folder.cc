#include "serve/served_folder.h"

#include <algorithm>

#include "edit/os_files.h"
#include "hostsdk/utf8.h"

namespace tolvik_host {
namespace {

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool WellFormedName(const std::string& name) {
  if (name.empty() || name.size() > ServedFolder::kMaxNameBytes || name[0] == '.') return false;
  if (!EndsWith(name, ".json") || name.size() == 5) return false;
  for (unsigned char c : name)
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
  // Every name can be shown and sent as JSON.
  return hostsdk::IsValidUtf8(name);
}

}  // namespace

Status ServedFolder::Open(const std::string& dir, ServedFolder& out) {
  std::string real;
  os::FileInfo info;
  if (!os::RealPath(dir, real).ok() || !os::Stat(real, info).ok() || info.kind != os::FileKind::kDirectory)
    return Status::InvalidInput(dir + ": not a directory that can be served");
  out.dir_ = real;
  return Status::Ok();
}

Status ServedFolder::Resolve(const std::string& name, std::string& path) const {
  if (!WellFormedName(name))
    return Status::InvalidInput("not a stream file name: a name ending in \".json\" directly inside the folder");
  const std::string inside = dir_ + "/" + name;
  std::string real;
  if (!os::RealPath(inside, real).ok()) return Status::NotFound("no stream file of that name in the folder");
  // A link may name another file of the folder, never one elsewhere.
  if (real.size() <= dir_.size() + 1 || real.compare(0, dir_.size() + 1, dir_ + "/") != 0 ||
      real.find('/', dir_.size() + 1) != std::string::npos)
    return Status::Denied("the stream file leads out of the served folder");
  os::FileInfo info;
  if (!os::Stat(real, info).ok() || info.kind != os::FileKind::kRegular)
    return Status::InvalidInput("not a regular file");
  path = inside;
  return Status::Ok();
}

std::vector<std::string> ServedFolder::List() const {
  std::vector<std::string> names;
  for (const std::string& name : os::DirectoryNames(dir_)) {
    std::string path;
    if (Resolve(name, path).ok()) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace tolvik_host
