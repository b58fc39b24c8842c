// What the seam to the operating system (os_files.h) does alike on every
// system: the names of the kinds of file, a held folder's move, and a file's
// new version put in place whole by the host SDK's atomic file, through the
// folder held open.
#include "edit/os_files.h"
#include "hostsdk/atomic_file.h"

namespace tolvik_host::os {

const char* KindName(FileKind kind) {
  switch (kind) {
    case FileKind::kDirectory: return "a directory";
    case FileKind::kFifo: return "a FIFO";
    case FileKind::kCharDevice: return "a character device";
    case FileKind::kBlockDevice: return "a block device";
    case FileKind::kSocket: return "a socket";
    case FileKind::kLink: return "a symbolic link";
    case FileKind::kRegular: return "a regular file";
    case FileKind::kOther: break;
  }
  return "not a regular file";
}

Folder& Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    listed_ = other.listed_;
    other.fd_ = -1;
  }
  return *this;
}

struct ReplacementFile::Impl {
  hostsdk::AtomicFile file;
};

namespace {

hostsdk::AtomicFileOptions OptionsOf(const Keeping& keeping) {
  hostsdk::AtomicFileOptions options;
  options.mode = static_cast<mode_t>(keeping.mode);
  if (keeping.owner) options.owner = static_cast<hostsdk::FileUserId>(*keeping.owner);
  if (keeping.group) options.group = static_cast<hostsdk::FileGroupId>(*keeping.group);
  return options;
}

}  // namespace

ReplacementFile::ReplacementFile() : impl_(std::make_unique<Impl>()) {}
ReplacementFile::~ReplacementFile() = default;

Status ReplacementFile::Create(const Folder& folder, const std::string& name, const Keeping& keeping,
                               const std::string& tempFor, bool newFile) {
  hostsdk::AtomicFileOptions options = OptionsOf(keeping);
  options.tempFor = tempFor;
  options.noReplace = newFile;
  // The folder's descriptor, or on Windows its handle, as the atomic file
  // takes either.
  return impl_->file.CreateIn(folder.fd_, name, options);
}

Status ReplacementFile::Write(const std::string& bytes) { return impl_->file.Write(bytes); }
Status ReplacementFile::Sync() { return impl_->file.Sync(); }
Status ReplacementFile::Keep(const Keeping& keeping) { return impl_->file.Keep(OptionsOf(keeping)); }
Status ReplacementFile::Replace() { return impl_->file.Replace(); }
bool ReplacementFile::replaced() const { return impl_->file.replaced(); }
void ReplacementFile::Abandon() { impl_->file.Abandon(); }

}  // namespace tolvik_host::os
