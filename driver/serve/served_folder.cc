#include "serve/served_folder.h"

#include <algorithm>

#include "edit/stream_file.h"
#include "hostsdk/utf8.h"

namespace tolvik_host {
namespace {

// As many links in a row as the system itself follows.
constexpr int kMaxLinks = 40;
// How often a name that changes between its check and its open is checked again.
constexpr int kMaxTries = 3;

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

Status ServedFolder::CheckNewName(const std::string& name) {
  if (WellFormedName(name)) return Status::Ok();
  return Status::InvalidInput("\"" + name.substr(0, 300) +
                              "\" is no stream file name: NAME.json, with no slash or control character, not hidden");
}

namespace {

Status NoSuchFile() { return Status::NotFound("no stream file of that name in the folder"); }
Status LeadsOut() { return Status::Denied("the stream file leads out of the served folder"); }
Status NotRegular() { return Status::InvalidInput("not a regular file"); }

// The name, in folder, of the file that name leads to, following its links
// one by one: each must name a file of folder itself (a relative or absolute
// path whose directory is folder), never a file elsewhere.
Status FollowLinks(const os::Folder& folder, const os::FileId& id, std::string name, std::string& leaf,
                   os::FileInfo& info) {
  for (int links = 0;; ++links) {
    Status s = folder.InfoOf(name, info);
    if (!s.ok()) return s.code() == StatusCode::kNotFound ? NoSuchFile() : s;
    if (info.kind != os::FileKind::kLink) break;
    if (links == kMaxLinks) return NoSuchFile();  // a loop, as the system says
    std::string target;
    if (!(s = folder.ReadLink(name, target)).ok()) return s.code() == StatusCode::kNotFound ? NoSuchFile() : s;
    const size_t slash = target.rfind('/');
    if (slash != std::string::npos) {
      os::FileInfo dir;
      s = folder.DirectoryInfo(slash == 0 ? "/" : target.substr(0, slash), dir);
      if (!s.ok()) return s.code() == StatusCode::kNotFound ? NoSuchFile() : LeadsOut();
      if (dir.id != id) return LeadsOut();
      target.erase(0, slash + 1);
    }
    if (target == "..") return LeadsOut();
    if (target.empty() || target == ".") return NotRegular();
    name = std::move(target);
  }
  if (info.kind != os::FileKind::kRegular) return NotRegular();
  leaf = std::move(name);
  return Status::Ok();
}

}  // namespace

Status ServedFolder::Open(const std::string& dir, ServedFolder& out) {
  const Status refused = Status::InvalidInput(dir + ": not a directory that can be served");
  std::string real;
  auto folder = std::make_shared<os::Folder>();
  os::FileInfo info;
  if (!os::RealPath(dir, real).ok() || !folder->Open(real).ok() || !folder->Info(info).ok() ||
      info.kind != os::FileKind::kDirectory)
    return refused;
  out.dir_ = real;
  out.folder_ = std::move(folder);
  out.id_ = info.id;
  return Status::Ok();
}

Status ServedFolder::Resolve(const std::string& name, ServedFile& file) const {
  if (!WellFormedName(name))
    return Status::InvalidInput("not a stream file name: a name ending in \".json\" directly inside the folder");
  std::string leaf;
  const Status s = FollowLinks(*folder_, id_, name, leaf, file.info);
  if (!s.ok()) return s;
  file.path = dir_ + "/" + name;
  file.filePath = dir_ + "/" + leaf;
  file.fileName = std::move(leaf);
  return Status::Ok();
}

Status ServedFolder::OpenFile(const std::string& name, ServedFile& file) const {
  for (int tries = 0; tries < kMaxTries; ++tries) {
    Status s = Resolve(name, file);
    if (!s.ok()) return s;
    const os::FileId found = file.info.id;
    s = OpenStreamFileIn(*folder_, file.fileName, file.path, file.input, file.info, [&](const os::FileInfo& now) {
      return now.id == found ? Status::Ok() : Status::Conflict(file.path + ": changed while it was opened");
    });
    if (s.ok()) return s;
    // The file that was found, as it still is: the open's own failure.
    ServedFile again;
    if (Resolve(name, again).ok() && again.fileName == file.fileName && again.info.id == found) return s;
  }
  return Status::Conflict(file.path + ": cannot open: another program changed it each time it was checked (" +
                          std::to_string(kMaxTries) + " tries); nothing was read");
}

std::vector<std::string> ServedFolder::List() const {
  // An opening of its own: the walk through the names moves its position.
  os::Folder walk;
  std::vector<std::string> names;
  if (!folder_->Reopen(walk).ok()) return names;
  ServedFile file;
  walk.VisitNames([&](std::string_view name) {
    if (Resolve(std::string(name), file).ok()) names.emplace_back(name);
  });
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace tolvik_host
