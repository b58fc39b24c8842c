#include "hostsdk/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace hostsdk {
namespace {

constexpr size_t kRandomChars = 6;  // mkstemp's XXXXXX

std::string ErrnoText() { return std::strerror(errno); }

std::string BaseOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void SyncDirectory(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // best effort: the rename is already atomic for readers
  ::close(fd);
}

}  // namespace

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string TempFilePrefix(const std::string& target) { return "." + BaseOf(target) + ".tmp-"; }

bool IsTempFileOf(const std::string& target, const std::string& name) {
  const std::string prefix = TempFilePrefix(target);
  return name.size() == prefix.size() + kRandomChars && name.compare(0, prefix.size(), prefix) == 0;
}

Status AtomicFile::Fail(const std::string& message) {
  Abandon();
  return Status::Io(message);
}

Status AtomicFile::Create(const std::string& target, const AtomicFileOptions& options) {
  Abandon();
  target_ = target;
  dir_ = DirectoryOf(target);
  options_ = options;
  temp_ = dir_ + "/" + TempFilePrefix(target) + std::string(kRandomChars, 'X');
  file_ = ::mkostemp(temp_.data(), O_CLOEXEC);
  if (file_ < 0) {
    const std::string why = ErrnoText();
    temp_.clear();
    return Status::Io("cannot create a file in " + dir_ + ": " + why);
  }
  return {};
}

Status AtomicFile::Write(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(static_cast<int>(file_), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail("cannot write: " + ErrnoText());
    }
    done += static_cast<size_t>(n);
  }
  return {};
}

Status AtomicFile::WriteAt(unsigned long long offset, const void* bytes, size_t size) {
  const auto* data = static_cast<const char*>(bytes);
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::pwrite(static_cast<int>(file_), data + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail("cannot write: " + ErrnoText());
    }
    done += static_cast<size_t>(n);
  }
  return {};
}

Status AtomicFile::Commit() {
  if (file_ < 0) return Status::Internal("no file to commit");
  const int fd = static_cast<int>(file_);
  // Owner first: changing it clears set-user-ID and set-group-ID bits.
  if ((options_.owner || options_.group) &&
      ::fchown(fd, options_.owner.value_or(static_cast<uid_t>(-1)), options_.group.value_or(static_cast<gid_t>(-1))) != 0)
    return Fail("cannot keep the owner and group: " + ErrnoText());
  if (::fchmod(fd, options_.mode) != 0) return Fail("cannot set permissions: " + ErrnoText());
  if (::fsync(fd) != 0) return Fail("cannot sync: " + ErrnoText());
  file_ = -1;
  if (::close(fd) != 0) return Fail("cannot close: " + ErrnoText());
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return Fail("cannot rename into place: " + ErrnoText());
  temp_.clear();
  SyncDirectory(dir_);
  return {};
}

void AtomicFile::Abandon() {
  if (file_ >= 0) ::close(static_cast<int>(file_));
  file_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

Status WriteFileAtomically(const std::string& target, const std::string& bytes,
                                     const AtomicFileOptions& options) {
  AtomicFile file;
  Status s = file.Create(target, options);
  if (s.ok()) s = file.Write(bytes);
  if (s.ok()) s = file.Commit();
  return s;
}

}  // namespace hostsdk
