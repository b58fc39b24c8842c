#include "served_folder.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

namespace tolvik_host {
namespace {

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Well-formed UTF-8 (no overlong forms, no surrogates), so that every name
// can be shown and sent as JSON.
bool ValidUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = text[i];
    size_t n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 4;
    if (n == 4 || i + n >= text.size()) return false;
    uint32_t cp = n == 0 ? c : c & (0x3f >> n);
    for (size_t k = 1; k <= n; ++k) {
      const unsigned char d = text[i + k];
      if ((d & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3f);
    }
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10ffff)) ||
        (cp >= 0xd800 && cp <= 0xdfff))
      return false;
    i += n + 1;
  }
  return true;
}

bool WellFormedName(const std::string& name) {
  if (name.empty() || name.size() > ServedFolder::kMaxNameBytes || name[0] == '.') return false;
  if (!EndsWith(name, ".json") || name.size() == 5) return false;
  for (unsigned char c : name)
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
  return ValidUtf8(name);
}

std::string RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

}  // namespace

Status ServedFolder::Open(const std::string& dir, ServedFolder& out) {
  std::string real = RealPath(dir);
  struct stat st;
  if (real.empty() || stat(real.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return Status::Error(dir + ": not a directory that can be served");
  out.dir_ = real;
  return Status::Ok();
}

ServedFolder::Refusal ServedFolder::Resolve(const std::string& name, std::string& path,
                                            std::string& message) const {
  if (!WellFormedName(name)) {
    message = "not a stream file name: a name ending in \".json\" directly inside the folder";
    return Refusal::kBadName;
  }
  const std::string inside = dir_ + "/" + name;
  std::string real = RealPath(inside);
  if (real.empty()) {
    message = "no stream file of that name in the folder";
    return Refusal::kNotFound;
  }
  // A link may name another file of the folder, never one elsewhere.
  if (real.size() <= dir_.size() + 1 || real.compare(0, dir_.size() + 1, dir_ + "/") != 0 ||
      real.find('/', dir_.size() + 1) != std::string::npos) {
    message = "the stream file leads out of the served folder";
    return Refusal::kOutside;
  }
  struct stat st;
  if (stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    message = "not a regular file";
    return Refusal::kBadName;
  }
  path = inside;
  return Refusal::kNone;
}

std::vector<std::string> ServedFolder::List() const {
  std::vector<std::string> names;
  DIR* d = opendir(dir_.c_str());
  if (!d) return names;
  while (struct dirent* e = readdir(d)) {
    std::string name = e->d_name, path, message;
    if (Resolve(name, path, message) == Refusal::kNone) names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace tolvik_host
