// Atomic replacement of a file on Windows (hostsdk/atomic_file.h): the
// temporary file is written through a handle, flushed, closed and moved over
// the target with MoveFileExW, replacing it and returning only once the move
// is on the disk (write-through). Paths are UTF-8, given to the system as
// UTF-16.
#include <windows.h>

#include <chrono>
#include <random>

#include "control/wide_text.h"
#include "hostsdk/atomic_file.h"

namespace hostsdk {
namespace {

constexpr size_t kRandomChars = 6;
constexpr int kCreateAttempts = 100;
constexpr std::chrono::milliseconds kHeldTargetPatience{2000};

HANDLE AsHandle(intptr_t file) { return reinterpret_cast<HANDLE>(file); }

size_t LastSeparator(const std::string& path) { return path.find_last_of("/\\"); }

std::string BaseOf(const std::string& path) {
  const size_t slash = LastSeparator(path);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string RandomChars() {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::minstd_rand generator{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, sizeof kChars - 2);
  std::string chars;
  for (size_t i = 0; i < kRandomChars; ++i) chars += kChars[pick(generator)];
  return chars;
}

}  // namespace

std::string DirectoryOf(const std::string& path) {
  const size_t slash = LastSeparator(path);
  if (slash == std::string::npos) return ".";
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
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
  std::wstring wide;
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    const std::string temp = dir_ + "/" + TempFilePrefix(target) + RandomChars();
    if (!windows::Utf8ToWide(temp, &wide))
      return Status::InvalidInput("cannot create a file in " + dir_ + ": not a UTF-8 path");
    // Shared for reading and writing: the store's builder has SQLite write
    // the file by its path while this handle holds it.
    HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      file_ = reinterpret_cast<intptr_t>(handle);
      temp_ = temp;
      return {};
    }
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
      return Status::Io("cannot create a file in " + dir_ + ": " + windows::ErrorText(error));
  }
  return Status::Io("cannot create a file in " + dir_ + ": every name tried is taken");
}

Status AtomicFile::Write(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(AsHandle(file_), bytes.data() + done, chunk, &written, nullptr))
      return Fail("cannot write: " + windows::ErrorText(GetLastError()));
    done += written;
  }
  return {};
}

Status AtomicFile::WriteAt(unsigned long long offset, const void* bytes, size_t size) {
  const auto* data = static_cast<const char*>(bytes);
  size_t done = 0;
  while (done < size) {
    OVERLAPPED at{};
    const unsigned long long position = offset + done;
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(AsHandle(file_), data + done, chunk, &written, &at))
      return Fail("cannot write: " + windows::ErrorText(GetLastError()));
    done += written;
  }
  return {};
}

Status AtomicFile::Commit() {
  if (file_ == -1) return Status::Internal("no file to commit");
  // The mode, owner and group have no counterpart here (atomic_file.h).
  if (!FlushFileBuffers(AsHandle(file_))) return Fail("cannot sync: " + windows::ErrorText(GetLastError()));
  const HANDLE handle = AsHandle(file_);
  file_ = -1;
  if (!CloseHandle(handle)) return Fail("cannot close: " + windows::ErrorText(GetLastError()));
  std::wstring from, to;
  if (!windows::Utf8ToWide(temp_, &from) || !windows::Utf8ToWide(target_, &to))
    return Fail("cannot rename into place: not a UTF-8 path");
  // Windows replaces no file that a process holds open. A reader of this
  // SDK holds a store only for a load (object_store_cache.cc), so the move
  // is tried again for a while before the file counts as held.
  const auto deadline = std::chrono::steady_clock::now() + kHeldTargetPatience;
  while (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    const bool held = error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION;
    if (held && std::chrono::steady_clock::now() < deadline) {
      Sleep(1);
      continue;
    }
    if (held) {
      Abandon();
      return Status::Busy("cannot rename into place: the file is open in a process, and Windows replaces no open file (" +
                          windows::ErrorText(error) + ")");
    }
    return Fail("cannot rename into place: " + windows::ErrorText(error));
  }
  temp_.clear();
  return {};
}

void AtomicFile::Abandon() {
  if (file_ != -1) CloseHandle(AsHandle(file_));
  file_ = -1;
  std::wstring wide;
  if (!temp_.empty() && windows::Utf8ToWide(temp_, &wide)) DeleteFileW(wide.c_str());
  temp_.clear();
}

Status WriteFileAtomically(const std::string& target, const std::string& bytes, const AtomicFileOptions& options) {
  AtomicFile file;
  Status s = file.Create(target, options);
  if (s.ok()) s = file.Write(bytes);
  if (s.ok()) s = file.Commit();
  return s;
}

}  // namespace hostsdk
