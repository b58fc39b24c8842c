// Atomic replacement of a file on Windows (hostsdk/atomic_file.h). The
// temporary file is written through a handle and flushed. A target named by
// its path is then replaced with MoveFileExW, returning only once the move is
// on the disk (write-through); one named in a folder held open is replaced by
// renaming the temporary file's handle into that folder (relative to the
// folder's handle, hostsdk/windows_files.h), after which the folder's handle
// is flushed. A new file that must replace none (noReplace) is moved or
// renamed without the replacement of an existing one. Paths are UTF-8,
// given to the system as UTF-16.
#include <windows.h>
#include <winternl.h>

#include <chrono>
#include <random>

#include "hostsdk/atomic_file.h"
#include "hostsdk/windows_files.h"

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

// Whether a failed replacement means that a process holds the target open.
bool HeldOpen(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION;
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

size_t TempFileNameLength(const std::string& name) { return TempFilePrefix(name).size() + kRandomChars; }

Status AtomicFile::Fail(const std::string& message) {
  Abandon();
  return Status::Io(message);
}

Status AtomicFile::Create(const std::string& target, const AtomicFileOptions& options) {
  return Open(DirectoryOf(target), -1, target, options);
}

Status AtomicFile::CreateIn(intptr_t folder, const std::string& name, const AtomicFileOptions& options) {
  return Open(".", folder, name, options);
}

Status AtomicFile::Open(const std::string& dir, intptr_t folder, const std::string& name,
                        const AtomicFileOptions& options) {
  Abandon();
  target_ = name;
  dir_ = dir;
  options_ = options;
  folder_ = folder;
  synced_ = replaced_ = false;
  const std::string where = folder < 0 ? dir_ : std::string("its folder");
  const std::string prefix = TempFilePrefix(options.tempFor.empty() ? name : options.tempFor);
  std::wstring wide;
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    const std::string temp = folder < 0 ? dir_ + "/" + prefix + RandomChars() : prefix + RandomChars();
    HANDLE handle = INVALID_HANDLE_VALUE;
    DWORD error = 0;
    if (folder < 0) {
      if (!windows::Utf8ToWide(temp, &wide))
        return Status::InvalidInput("cannot create a file in " + where + ": not a UTF-8 path");
      // Shared for reading and writing: the store's builder has SQLite write
      // the file by its path while this handle holds it, and SQLite shares
      // no deletion, so this handle may not delete (MoveFileExW renames it).
      handle = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
      if (handle == INVALID_HANDLE_VALUE) error = GetLastError();
    } else {
      windows::Handle opened = nullptr;
      error = windows::OpenIn(AsHandle(folder), temp, GENERIC_READ | GENERIC_WRITE | DELETE, FILE_CREATE,
                              FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, &opened);
      if (error == 0) handle = opened;
    }
    if (handle != INVALID_HANDLE_VALUE) {
      file_ = reinterpret_cast<intptr_t>(handle);
      temp_ = temp;
      return {};
    }
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
      return Status::Io("cannot create a file in " + where + ": " + windows::ReasonText(error));
  }
  return Status::Io("cannot create a file in " + where + ": every name tried is taken");
}

Status AtomicFile::Write(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(AsHandle(file_), bytes.data() + done, chunk, &written, nullptr))
      return Fail("cannot write: " + windows::ReasonText(GetLastError()));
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
      return Fail("cannot write: " + windows::ReasonText(GetLastError()));
    done += written;
  }
  return {};
}

Status AtomicFile::Sync() {
  if (file_ == -1) return Status::Internal("no file to commit");
  // The mode, owner and group have no counterpart here (atomic_file.h).
  if (!FlushFileBuffers(AsHandle(file_))) return Fail("cannot sync: " + windows::ReasonText(GetLastError()));
  synced_ = true;
  return {};
}

Status AtomicFile::Keep(const AtomicFileOptions& options) {
  if (file_ == -1) return Status::Internal("no file to commit");
  options_ = options;
  return {};
}

Status AtomicFile::Replace() {
  if (file_ == -1) return Status::Internal("no file to commit");
  if (!synced_) {
    Status s = Sync();
    if (!s.ok()) return s;
  }
  // Windows replaces no file that a process holds open (without sharing its
  // deletion). A reader of this SDK holds a store only for a load
  // (object_store_cache.cc), so the replacement is tried again for a while
  // before the file counts as held.
  const auto deadline = std::chrono::steady_clock::now() + kHeldTargetPatience;
  DWORD error = 0;
  if (folder_ < 0) {
    const HANDLE handle = AsHandle(file_);
    file_ = -1;
    if (!CloseHandle(handle)) return Fail("cannot close: " + windows::ReasonText(GetLastError()));
    std::wstring from, to;
    if (!windows::Utf8ToWide(temp_, &from) || !windows::Utf8ToWide(target_, &to))
      return Fail("cannot rename into place: not a UTF-8 path");
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (options_.noReplace ? 0 : MOVEFILE_REPLACE_EXISTING);
    while (!MoveFileExW(from.c_str(), to.c_str(), flags)) {
      error = GetLastError();
      if (!HeldOpen(error) || std::chrono::steady_clock::now() >= deadline) break;
      Sleep(1);
      error = 0;
    }
  } else {
    while ((error = windows::RenameInto(AsHandle(file_), AsHandle(folder_), target_, !options_.noReplace)) != 0) {
      if (!HeldOpen(error) || std::chrono::steady_clock::now() >= deadline) break;
      Sleep(1);
    }
    if (error == 0) {
      const HANDLE handle = AsHandle(file_);
      file_ = -1;
      CloseHandle(handle);  // renamed and flushed: nothing of it is lost
    }
  }
  if (error != 0) {
    if (options_.noReplace && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)) {
      Abandon();
      return Status::Conflict("a file of that name exists, and it was left as it is");
    }
    if (HeldOpen(error)) {
      Abandon();
      return Status::Busy("cannot rename into place: the file is open in a process, and Windows replaces no open file (" +
                          windows::ErrorText(error) + ")");
    }
    return Fail("cannot rename into place: " + windows::ReasonText(error));
  }
  temp_.clear();
  replaced_ = true;
  if (folder_ >= 0 && !FlushFileBuffers(AsHandle(folder_)))
    return Status::Io("the sync of its folder failed after the rename: " + windows::ReasonText(GetLastError()));
  return {};
}

Status AtomicFile::Commit() {
  Status s = Replace();
  return replaced_ ? Status() : s;
}

void AtomicFile::Abandon() {
  if (file_ != -1) {
    // A temporary file still open is removed through its handle, which is
    // where it is whatever became of its folder's path.
    FILE_DISPOSITION_INFO remove{TRUE};
    const bool removed = !temp_.empty() && SetFileInformationByHandle(AsHandle(file_), FileDispositionInfo, &remove,
                                                                       sizeof remove);
    CloseHandle(AsHandle(file_));
    file_ = -1;
    if (removed) temp_.clear();
  }
  if (!temp_.empty()) {
    if (folder_ < 0) {
      std::wstring wide;
      if (windows::Utf8ToWide(temp_, &wide)) DeleteFileW(wide.c_str());
    } else {
      windows::Handle opened = nullptr;
      if (windows::OpenIn(AsHandle(folder_), temp_, DELETE, FILE_OPEN,
                          FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT | FILE_DELETE_ON_CLOSE, &opened) == 0)
        CloseHandle(opened);
    }
  }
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
