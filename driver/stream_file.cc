#include "stream_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace tolvik_host {
namespace {

std::string ErrnoText() { return std::strerror(errno); }

// Writes all of text to fd; false with errno set on a short or failed write.
bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

void SyncDirectory(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

Status LoadStreamFile(const std::string& path, StreamRecord& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Status::Error(path + ": cannot open: " + ErrnoText());
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return Status::Error(path + ": cannot read: " + ErrnoText());
  return ParseStreamText(text.str(), path, out);
}

Status SaveStreamFile(const std::string& path, const StreamRecord& record) {
  const std::string text = StreamToText(record);
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temp = dir + "/." + base + ".tmp-XXXXXX";

  int fd = ::mkstemp(temp.data());
  if (fd < 0) return Status::Error(path + ": cannot save: cannot create a file in " + dir + ": " + ErrnoText());

  // Keep the permissions of the file being replaced; a new file gets the
  // usual ones under the umask.
  struct stat st;
  mode_t mode;
  if (::stat(path.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }

  std::string failure;
  if (::fchmod(fd, mode) != 0) failure = "cannot set permissions: " + ErrnoText();
  if (failure.empty() && !WriteAll(fd, text)) failure = "cannot write: " + ErrnoText();
  if (failure.empty() && ::fsync(fd) != 0) failure = "cannot sync: " + ErrnoText();
  if (::close(fd) != 0 && failure.empty()) failure = "cannot close: " + ErrnoText();
  if (failure.empty() && ::rename(temp.c_str(), path.c_str()) != 0)
    failure = "cannot rename into place: " + ErrnoText();
  if (!failure.empty()) {
    ::unlink(temp.c_str());
    return Status::Error(path + ": cannot save: " + failure);
  }
  SyncDirectory(dir);
  return Status::Ok();
}

void ToHostStream(const StreamRecord& record, hostsdk::Stream& stream) {
  stream = hostsdk::Stream();
  for (const SlotRecord& slot : record.slots)
    stream.Add(slot.name.c_str(), slot.value.c_str(), slot.tag, slot.facets.c_str());
}

std::vector<SlotRecord> SlotsOf(const hostsdk::Stream& stream) {
  std::vector<SlotRecord> slots;
  const uint32_t n = stream.names.GetLength();
  slots.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    SlotRecord slot;
    slot.name = stream.names.GetTextAt(i);
    slot.value = stream.values.GetTextAt(i, &slot.tag);
    slot.facets = stream.facets.GetTextAt(i);
    slots.push_back(std::move(slot));
  }
  return slots;
}

}  // namespace tolvik_host
