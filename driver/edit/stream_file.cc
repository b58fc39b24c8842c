#include "edit/stream_file.h"

#include <cstdio>
#include <istream>
#include <memory>
#include <streambuf>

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

Status BecameALink(const std::string& path) {
  return Status::Denied(path + ": became a symbolic link after it was checked; nothing was done");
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
Status ResolveAndStat(const std::string& path, std::string& file, os::FileInfo& info, bool& exists,
                      bool followLinks = true) {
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
  if (!followLinks) return BecameALink(path);
  Status s = os::RealPath(path, file);
  if (s.ok()) s = os::Stat(file, info);
  return s.ok() ? s : CannotOpen(path, s, " (a symbolic link)");
}

// An opened file as a stream of characters read in blocks, stopping past
// limit bytes (over) or at a failure of the read (failure).
class BlockReader : public std::streambuf {
 public:
  BlockReader(os::InputFile& input, uint64_t limit) : input_(input), limit_(limit) {}
  bool over() const { return over_; }
  const Status& failure() const { return failure_; }

 protected:
  int_type underflow() override {
    if (over_ || !failure_.ok()) return traits_type::eof();
    size_t got = 0;
    failure_ = input_.Read(block_, sizeof block_, got);
    if (!failure_.ok() || got == 0) return traits_type::eof();
    total_ += got;
    if (total_ > limit_) {
      over_ = true;
      return traits_type::eof();
    }
    setg(block_, block_, block_ + got);
    return traits_type::to_int_type(block_[0]);
  }

 private:
  os::InputFile& input_;
  const uint64_t limit_;
  uint64_t total_ = 0;
  bool over_ = false;
  Status failure_;
  char block_[1 << 16];
};

Status GrewTooLarge(const std::string& path) {
  return Status::InvalidInput(path + ": grew beyond the " + std::to_string(kMaxStreamFileBytes >> 20) +
                              " MiB that a stream file may hold while being read");
}

}  // namespace

Status SummarizeOpenedStreamFile(os::InputFile& input, const std::string& path, StreamSummary& out) {
  Status s;
  os::FileInfo info;
  if (!(s = input.Info(info)).ok()) return s.Prefixed(path + ": cannot read: ");
  if (!(s = CheckReadable(path, info)).ok()) return s;
  auto reader = std::make_unique<BlockReader>(input, kMaxStreamFileBytes);
  std::istream in(reader.get());
  s = SummarizeStreamText(in, path, out);
  if (!reader->failure().ok()) return reader->failure().Prefixed(path + ": cannot read: ");
  if (reader->over()) return GrewTooLarge(path);
  return s;
}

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
  if (locked) {
    if (!(s = input.Info(info)).ok()) return s.Prefixed(path + ": cannot read: ");
    if (os::IdOf(info) != os::IdOf(locked->status))
      return Status::Busy(path + ": the file was replaced after it was locked (by a program that does not take the "
                                 "lock); nothing was done");
  }
  return LoadOpenedStreamFile(input, path, out);
}

Status LoadOpenedStreamFile(os::InputFile& input, const std::string& path, StreamRecord& out) {
  os::FileInfo info;
  Status s;
  if (!(s = input.Info(info)).ok()) return s.Prefixed(path + ": cannot read: ");
  if (!(s = CheckReadable(path, info)).ok()) return s;
  std::string text;
  text.reserve(static_cast<size_t>(info.size));
  bool over = false;
  if (!(s = input.ReadAll(kMaxStreamFileBytes, text, over)).ok()) return s.Prefixed(path + ": cannot read: ");
  if (over) return GrewTooLarge(path);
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
                         StreamLock& lock, LockedStreamFile& locked, const os::FileId* folder) {
  std::string& file = locked.file;
  os::FileInfo& info = locked.status;
  bool exists = false;
  Status s = ResolveAndStat(path, file, info, exists, folder == nullptr);
  if (!s.ok()) return s;
  if (!exists) return CannotOpen(path, os::MissingFile());
  if (folder) {
    os::FileInfo dir;
    if (!(s = os::Stat(hostsdk::DirectoryOf(file), dir)).ok()) return CannotOpen(path, s);
    if (os::IdOf(dir) != *folder)
      return Status::Denied(path + ": its folder was replaced after the file was checked; nothing was done");
  }
  if (!(s = CheckEditable(path, file, info)).ok()) return s;
  if (!(s = lock.Acquire(file, path, options, info, note)).ok()) return s;
  // A holder that this one waited for may have replaced the file.
  if (lock.waited()) {
    s = folder ? os::LinkStat(file, info) : os::Stat(file, info);
    if (!s.ok())
      s = CannotOpen(path, s);
    else if (info.kind == os::FileKind::kLink)
      s = BecameALink(path);
    else
      s = CheckEditable(path, file, info);
    if (!s.ok()) {
      lock.Release();
      return s;
    }
  }
  if (lock.stale()) RemoveLeftoverTempFiles(file);
  return Status::Ok();
}

}  // namespace tolvik_host
