#include "edit/stream_file.h"

#include <cstdio>

#include "edit/side_files.h"
#include "edit/stream_text.h"
#include "hostsdk/atomic_file.h"

namespace tolvik_host {
namespace {

std::string Octal(unsigned mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode & 07777);
  return text;
}

Status CannotOpen(const std::string& path, const Status& why, const char* after = "") {
  return Status::Error(why.code(), path + ": cannot open: " + why.message() + after);
}

// What every read of a stream file requires of it.
Status CheckReadable(const std::string& path, const os::FileInfo& info) {
  if (info.kind != os::FileKind::kRegular)
    return Status::InvalidInput(path + ": not a regular file (" + os::KindName(info.kind) +
                                "); a stream is a JSON file");
  if (info.size > kMaxStreamFileBytes)
    return Status::InvalidInput(path + ": " + std::to_string(info.size) + " bytes, more than the " +
                                std::to_string(kMaxStreamFileBytes >> 20) + " MiB that a stream file may hold");
  return Status::Ok();
}

// What an edit further requires: that the save can replace the file and keep
// it as it is kept.
Status CheckEditable(const std::string& path, const std::string& file, const os::FileInfo& info) {
  Status s = CheckReadable(path, info);
  if (!s.ok()) return s;
  // Messages are built only for a refusal: this runs on every edit.
  const auto refused = [&path](const std::string& why) { return Status::InvalidInput(path + ": cannot save: " + why); };
  const auto readOnly = [&info] { return "the file is read-only (mode " + Octal(info.mode) + ")"; };
  if (info.links > 1)
    return refused("the file has " + std::to_string(info.links) +
                   " hard links, and a save would leave the others with the old version; keep one link, "
                   "or use symbolic links");
  if (os::IsSuperUser()) {
    // Root may write any file with a write bit and any directory but one on
    // a read-only file system, which opening the lock file for writing tells.
    return (info.mode & 0222) == 0 ? refused(readOnly()) : Status::Ok();
  }
  bool readOnlyFileSystem = false;
  if (!os::CheckMayWrite(file, &readOnlyFileSystem).ok())
    return refused(readOnlyFileSystem ? "the file is on a read-only file system" : readOnly());
  if (info.owner != os::EffectiveUser()) return refused("the file belongs to another user, and a save would make it yours");
  if (!os::InEffectiveGroups(info.group))
    return refused("the file's group is not one of yours, and a save would change it");
  const std::string dir = hostsdk::DirectoryOf(file);
  if (Status writable = os::CheckMayWriteDirectory(dir); !writable.ok())
    return refused("its directory " + dir + " may not be written: " + writable.message());
  return Status::Ok();
}

// Removes what killed saves of file left: its temporary files. Only the lock
// holder calls this, and every save of file holds the lock, so no live save
// is writing any of them.
void RemoveLeftoverTempFiles(const std::string& file) {
  const std::string dir = SideFilesOf(file).dir;
  for (const std::string& name : os::DirectoryNames(dir))
    if (IsTempFileOf(file, name)) os::RemoveRegularFile(dir, name);
}

// The file that path names and its status; exists false for a new file.
// Only a symbolic link needs resolving: the save replaces the file in
// whichever directory path reaches it through, which is the file's own. (The
// status may be that of a version that a save has just replaced, whose link
// count is then 0: it was the file an instant ago, and saves keep its rules.)
Status ResolveAndStat(const std::string& path, std::string& file, os::FileInfo& info, bool& exists) {
  exists = true;
  if (Status s = os::LinkStat(path, info); !s.ok()) {
    if (s.code() != StatusCode::kNotFound) return CannotOpen(path, s);
    file = path;
    exists = false;
    return Status::Ok();
  }
  if (info.kind != os::FileKind::kLink) {
    file = path;
    return Status::Ok();
  }
  Status s = os::RealPath(path, file);
  if (s.ok()) s = os::Stat(file, info);
  return s.ok() ? s : CannotOpen(path, s, " (a symbolic link)");
}

}  // namespace

Status LoadStreamFile(const std::string& path, StreamRecord& out, const LockedStreamFile* locked) {
  // The type and size first, from the path, so that nothing is opened that
  // could block (a FIFO) or never end (a device); then again on the file
  // opened, which is what is read.
  os::FileInfo info;
  Status s;
  if (!locked) {
    if (!(s = os::Stat(path, info)).ok()) return CannotOpen(path, s);
    if (!(s = CheckReadable(path, info)).ok()) return s;
  }
  os::InputFile input;
  if (!(s = input.Open(locked ? locked->file : path)).ok()) return CannotOpen(path, s);
  if (!(s = input.Info(info)).ok()) return s.Prefixed(path + ": cannot read: ");
  if (!(s = CheckReadable(path, info)).ok()) return s;
  std::string text;
  text.reserve(static_cast<size_t>(info.size));
  bool over = false;
  if (!(s = input.ReadAll(kMaxStreamFileBytes, text, over)).ok()) return s.Prefixed(path + ": cannot read: ");
  if (over)
    return Status::InvalidInput(path + ": grew beyond the " + std::to_string(kMaxStreamFileBytes >> 20) +
                                " MiB that a stream file may hold while being read");
  return ParseStreamText(text, path, out);
}

Status SaveStreamFile(const std::string& path, const StreamRecord& record, const LockedStreamFile* locked) {
  std::string resolved;
  os::FileInfo resolvedStatus;
  bool exists = true;
  if (!locked) {
    Status s = ResolveAndStat(path, resolved, resolvedStatus, exists);
    if (!s.ok()) return s;
  }
  const std::string& file = locked ? locked->file : resolved;
  const os::FileInfo& info = locked ? locked->status : resolvedStatus;

  // Keep the permissions, owner and group of the file being replaced; a new
  // file gets the usual permissions under the umask.
  hostsdk::AtomicFileOptions options;
  if (exists) {
    if (info.links > 1) return CheckEditable(path, file, info);  // refused: it would split the links
    options.mode = info.mode;
    options.owner = info.owner;
    options.group = info.group;
  } else {
    options.mode = os::NewFileMode();
  }
  return hostsdk::WriteFileAtomically(file, StreamToText(record), options).Prefixed(path + ": cannot save: ");
}

Status LockStreamForEdit(const std::string& path, const std::string& note, const StreamLockOptions& options,
                         StreamLock& lock, LockedStreamFile& locked) {
  std::string& file = locked.file;
  os::FileInfo& info = locked.status;
  bool exists = false;
  Status s = ResolveAndStat(path, file, info, exists);
  if (!s.ok()) return s;
  if (!exists) return CannotOpen(path, os::MissingFile());
  if (!(s = CheckEditable(path, file, info)).ok()) return s;
  if (!(s = lock.Acquire(file, path, options, info, note)).ok()) return s;
  // A holder that this one waited for may have replaced the file.
  if (lock.waited()) {
    s = os::Stat(file, info);
    s = s.ok() ? CheckEditable(path, file, info) : CannotOpen(path, s);
    if (!s.ok()) {
      lock.Release();
      return s;
    }
  }
  if (lock.stale()) RemoveLeftoverTempFiles(file);
  return Status::Ok();
}

}  // namespace tolvik_host
