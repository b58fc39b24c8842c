// The seam to the operating system (os_files.h) on Windows. A folder held
// open is a directory handle, and names in it are opened, renamed and removed
// relative to that handle (the system's relative open,
// hostsdk/windows_files.h), so that the folder is followed wherever it is
// moved. A file's status comes from its handle: its identity is the volume's
// serial number and the file's identifier, its links the system's count, its
// mode the read-only attribute (0444 or 0666; folders 0777). Windows has no
// numeric owners and groups here: every file counts as the user's own, the
// user is never the super user, and a new version takes the access rules
// that its folder gives. The lock file's lock is a
// byte-range lock (LockFileEx) on a byte far beyond the record that the lock
// file holds, so that the holder's note stays readable to a waiter (a
// Windows lock also keeps other handles from reading what it covers); a
// waiter polls, as on a file system without change notices. An append
// file's handle has append access alone, and each write asks for the end of
// the file; a rename that replaces nothing is the handle's rename without
// the replacement flag, relative to the other folder's handle.
//
// Descriptors are the handles themselves, in an int: Windows keeps handles
// within 32 bits (64-bit code may truncate and sign-extend them).
#include <windows.h>
#include <winternl.h>
// os::RemoveDirectory is this file's; windows.h's is RemoveDirectoryW.
#undef RemoveDirectory

#include <algorithm>
#include <cstring>
#include <random>

#include "edit/os_files.h"
#include "hostsdk/windows_files.h"

namespace tolvik_host::os {
namespace {

namespace windows = hostsdk::windows;

// The user and group that every file and the process have.
constexpr unsigned kUser = 1;
constexpr unsigned kGroup = 1;

// The locked byte: beyond any record of the lock file.
constexpr unsigned long long kLockOffset = 1ull << 62;

// 100-nanosecond ticks since 1601 -> nanoseconds since 1970.
constexpr int64_t kTicksFrom1601To1970 = 116444736000000000;

int64_t Nanoseconds(int64_t ticks) { return (ticks - kTicksFrom1601To1970) * 100; }
int64_t Nanoseconds(const LARGE_INTEGER& ticks) { return Nanoseconds(static_cast<int64_t>(ticks.QuadPart)); }
int64_t Nanoseconds(const FILETIME& time) {
  return Nanoseconds(static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime));
}

HANDLE AsHandle(int fd) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd)); }
int AsFd(HANDLE handle) { return static_cast<int>(reinterpret_cast<intptr_t>(handle)); }

// The kind of failure that a GetLastError code tells, with its reason.
Status SystemFailure(DWORD error) {
  std::string reason = windows::ReasonText(error);
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_DIRECTORY:
      return Status::NotFound(std::move(reason));
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_PRIVILEGE_NOT_HELD:
      return Status::Denied(std::move(reason));
    default:
      return Status::Io(std::move(reason));
  }
}

Status LastFailure() { return SystemFailure(GetLastError()); }

bool Wide(const std::string& path, std::wstring& wide) { return windows::Utf8ToWide(path, &wide) && !wide.empty(); }

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens path with access, following a last symbolic link or not; directories
// too. INVALID_HANDLE_VALUE with the failure in error.
HANDLE OpenPath(const std::string& path, DWORD access, bool follow, DWORD& error) {
  std::wstring wide;
  if (!Wide(path, wide)) {
    error = ERROR_FILE_NOT_FOUND;  // no name that is not UTF-8 exists here
    return INVALID_HANDLE_VALUE;
  }
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  HANDLE handle = CreateFileW(wide.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
  error = handle == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  return handle;
}

// The status of what handle has open.
Status StatusOf(HANDLE handle, FileInfo& info) {
  info = FileInfo();
  const DWORD type = GetFileType(handle);
  if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
    info.kind = type == FILE_TYPE_CHAR ? FileKind::kCharDevice : FileKind::kFifo;
    info.mode = 0666;
    info.owner = kUser;
    info.group = kGroup;
    info.links = 1;
    return Status::Ok();
  }
  // The classes of information that need no name of the file: a file
  // opened in a folder that was moved since may have none that the system
  // still knows (Wine's).
  FILE_BASIC_INFO basic{};
  FILE_STANDARD_INFO standard{};
  FILE_ID_INFO identity{};
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
      !GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) ||
      !GetFileInformationByHandleEx(handle, FileIdInfo, &identity, sizeof identity))
    return LastFailure();
  const DWORD attributes = basic.FileAttributes;
  info.kind = FileKind::kRegular;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    // Symbolic links and junctions lead elsewhere; other reparse points
    // (files a service keeps elsewhere) read as what they hold.
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) &&
        (tag.ReparseTag == IO_REPARSE_TAG_SYMLINK || tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT))
      info.kind = FileKind::kLink;
  }
  if (info.kind == FileKind::kRegular && (attributes & FILE_ATTRIBUTE_DIRECTORY)) info.kind = FileKind::kDirectory;
  if (info.kind == FileKind::kRegular && (attributes & FILE_ATTRIBUTE_DEVICE)) info.kind = FileKind::kOther;
  info.size = static_cast<uint64_t>(standard.EndOfFile.QuadPart);
  info.links = standard.NumberOfLinks;
  // The read-only attribute is the write bits; a folder's means nothing.
  if (info.kind == FileKind::kDirectory)
    info.mode = 0777;
  else
    info.mode = (attributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  info.owner = kUser;
  info.group = kGroup;
  // The volume's serial number and the file's 128-bit identifier (NTFS's
  // file index in its low half, the high half zero), folded into 64 bits.
  uint64_t low = 0, high = 0;
  std::memcpy(&low, identity.FileId.Identifier, sizeof low);
  std::memcpy(&high, identity.FileId.Identifier + sizeof low, sizeof high);
  info.id = {identity.VolumeSerialNumber, low ^ high};
  info.modified = Nanoseconds(basic.LastWriteTime);
  info.changed = Nanoseconds(basic.ChangeTime);
  return Status::Ok();
}

// use's answer for what path names, opened for its attributes.
Status WithPathOpen(const std::string& path, bool follow, const std::function<Status(HANDLE)>& use) {
  DWORD error = 0;
  HANDLE handle = OpenPath(path, FILE_READ_ATTRIBUTES, follow, error);
  if (handle == INVALID_HANDLE_VALUE) return SystemFailure(error);
  const Status s = use(handle);
  CloseHandle(handle);
  return s;
}

Status StatusAtPath(const std::string& path, bool follow, FileInfo& info) {
  return WithPathOpen(path, follow, [&info](HANDLE handle) { return StatusOf(handle, info); });
}

// The path that handle has open, as the system names it, without the "\\?\"
// that marks a path of any length.
Status FinalPath(HANDLE handle, std::string& path) {
  std::wstring wide(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(handle, wide.data(), static_cast<DWORD>(wide.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return LastFailure();
    if (n < wide.size()) {
      wide.resize(n);
      break;
    }
    wide.resize(n + 1);
  }
  if (wide.rfind(L"\\\\?\\UNC\\", 0) == 0)
    wide = L"\\\\" + wide.substr(8);
  else if (wide.rfind(L"\\\\?\\", 0) == 0)
    wide = wide.substr(4);
  path = windows::WideToUtf8(wide);
  return Status::Ok();
}

// name in folder opened with access, never through a symbolic link (one
// there is opened as the link).
DWORD OpenNameIn(int folder, const std::string& name, DWORD access, DWORD disposition, DWORD options, HANDLE& opened) {
  windows::Handle handle = nullptr;
  const DWORD error =
      windows::OpenIn(AsHandle(folder), name, access, disposition, options | FILE_OPEN_REPARSE_POINT, &handle);
  opened = error == 0 ? handle : INVALID_HANDLE_VALUE;
  return error;
}

// A folder's access: listed, looked into, new names added (and its handle
// flushed, which asks for that right), or where that is refused, the rest.
constexpr DWORD kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | FILE_ADD_FILE;
constexpr DWORD kFolderReadAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;

Status ReadAt(HANDLE handle, uint64_t offset, void* bytes, DWORD size, DWORD& done) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  done = 0;
  if (ReadFile(handle, bytes, size, &done, &at)) return Status::Ok();
  const DWORD error = GetLastError();
  return error == ERROR_HANDLE_EOF ? Status::Ok() : SystemFailure(error);
}

// Up to size bytes from where handle stands into buffer; got is 0 at the end.
Status ReadSome(HANDLE handle, char* buffer, size_t size, size_t& got) {
  got = 0;
  DWORD n = 0;
  if (!ReadFile(handle, buffer, static_cast<DWORD>(std::min<size_t>(size, 1u << 30)), &n, nullptr)) {
    const DWORD error = GetLastError();
    return error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE ? Status::Ok() : SystemFailure(error);
  }
  got = n;
  return Status::Ok();
}

// The user's temporary folder (TMP, TEMP, ...), without its last separator.
// It lies in the user's profile, so that what is made in it takes the user's
// access rules.
Status TemporaryFolder(std::string& base) {
  wchar_t temp[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  if (n == 0 || n > MAX_PATH) return LastFailure();
  base = windows::WideToUtf8(std::wstring(temp, n));
  if (!base.empty() && (base.back() == '\\' || base.back() == '/')) base.pop_back();
  return Status::Ok();
}

// Tries make on base\prefix followed by six random characters until it makes
// a name that did not exist (make gives false with ERROR_ALREADY_EXISTS or
// ERROR_FILE_EXISTS), or fails otherwise.
Status MakeUniqueIn(const std::string& base, const std::string& prefix,
                    const std::function<bool(const std::wstring&)>& make, std::string& made) {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  for (int tries = 0; tries < 100; ++tries) {
    std::string candidate = base + "\\" + prefix;
    for (int i = 0; i < 6; ++i) candidate += kChars[random() % (sizeof kChars - 1)];
    std::wstring wide;
    if (!Wide(candidate, wide)) return Status::Io("the temporary folder's path is not valid UTF-8");
    if (make(wide)) {
      made = candidate;
      return Status::Ok();
    }
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return SystemFailure(error);
  }
  return SystemFailure(ERROR_ALREADY_EXISTS);
}

}  // namespace

Status Stat(const std::string& path, FileInfo& info) { return StatusAtPath(path, true, info); }

Status LinkStat(const std::string& path, FileInfo& info) { return StatusAtPath(path, false, info); }

Status RealPath(const std::string& path, std::string& real) {
  return WithPathOpen(path, true, [&real](HANDLE handle) { return FinalPath(handle, real); });
}

Status MissingFile() { return SystemFailure(ERROR_FILE_NOT_FOUND); }

bool IsSuperUser() { return false; }

unsigned EffectiveUser() { return kUser; }

bool InEffectiveGroups(unsigned group) { return group == kGroup; }

std::string EffectiveUserName() {
  // A user name is at most 256 characters (UNLEN), and its end.
  wchar_t name[257];
  DWORD size = sizeof name / sizeof name[0];
  if (GetUserNameW(name, &size) && size > 1) return windows::WideToUtf8(std::wstring(name, size - 1));
  return std::to_string(EffectiveUser());
}

unsigned NewFileMode() { return 0666; }

size_t LongestName() { return 255; }

int64_t SystemStart() {
  // The milliseconds since the start, suspended time included.
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  return Nanoseconds(now) - static_cast<int64_t>(GetTickCount64()) * 1000000;
}

Status Folder::Open(const std::string& path) {
  Close();
  listed_ = false;
  DWORD error = 0;
  HANDLE handle = OpenPath(path, kFolderAccess, true, error);
  if (handle == INVALID_HANDLE_VALUE && error == ERROR_ACCESS_DENIED)
    handle = OpenPath(path, kFolderReadAccess, true, error);
  if (handle == INVALID_HANDLE_VALUE) return SystemFailure(error);
  FileInfo info;
  const Status s = StatusOf(handle, info);
  if (!s.ok() || info.kind != FileKind::kDirectory) {
    CloseHandle(handle);
    return s.ok() ? SystemFailure(ERROR_DIRECTORY) : s;
  }
  fd_ = AsFd(handle);
  return Status::Ok();
}

Status Folder::Reopen(Folder& copy) const {
  copy.Close();
  copy.listed_ = false;
  HANDLE handle = INVALID_HANDLE_VALUE;
  DWORD error = OpenNameIn(fd_, "", kFolderAccess, FILE_OPEN, FILE_DIRECTORY_FILE, handle);
  if (error == ERROR_ACCESS_DENIED) error = OpenNameIn(fd_, "", kFolderReadAccess, FILE_OPEN, FILE_DIRECTORY_FILE, handle);
  if (error != 0) return SystemFailure(error);
  copy.fd_ = AsFd(handle);
  return Status::Ok();
}

void Folder::Close() {
  if (fd_ >= 0) CloseHandle(AsHandle(fd_));
  fd_ = -1;
}

Status Folder::Info(FileInfo& info) const { return StatusOf(AsHandle(fd_), info); }

Status Folder::InfoOf(const std::string& name, FileInfo& info) const {
  HANDLE handle = INVALID_HANDLE_VALUE;
  const DWORD error = OpenNameIn(fd_, name, FILE_READ_ATTRIBUTES, FILE_OPEN, 0, handle);
  if (error != 0) return SystemFailure(error);
  const Status s = StatusOf(handle, info);
  CloseHandle(handle);
  return s;
}

Status Folder::ReadLink(const std::string& name, std::string& target) const {
  // Only the datasheet server reads what a link holds, and it is not part of
  // the Windows build.
  return Status::Io("reading symbolic links is not part of the Windows build");
}

Status Folder::DirectoryInfo(const std::string& path, FileInfo& info) const {
  // Only the datasheet server asks where a link leads, and it is not part
  // of the Windows build.
  return Status::Io("following symbolic links is not part of the Windows build");
}

Status Folder::CheckMayWrite(const std::string& name, bool* readOnlyFileSystem) const {
  if (readOnlyFileSystem) *readOnlyFileSystem = false;
  FileInfo info;
  Status s = InfoOf(name, info);
  if (!s.ok()) return s;
  if ((info.mode & 0200) == 0) return SystemFailure(ERROR_ACCESS_DENIED);
  // What the file's access rules allow: an opening for writing, which writes
  // nothing. A file that another process keeps from being written (sharing)
  // may still be replaced.
  HANDLE handle = INVALID_HANDLE_VALUE;
  const DWORD error = OpenNameIn(fd_, name, FILE_WRITE_DATA, FILE_OPEN, FILE_NON_DIRECTORY_FILE, handle);
  if (error == 0) {
    CloseHandle(handle);
    return Status::Ok();
  }
  if (error == ERROR_SHARING_VIOLATION) return Status::Ok();
  if (readOnlyFileSystem) *readOnlyFileSystem = error == ERROR_WRITE_PROTECT;
  return SystemFailure(error);
}

Status Folder::CheckMayChangeNames() const {
  // Told by the save's temporary file, which the edit creates in the folder
  // when it locks the stream, before the hook.
  return Status::Ok();
}

void Folder::VisitNames(const std::function<void(std::string_view name)>& visit) const {
  listed_ = true;
  // Listed through an opening of its own, which lists the folder as it is
  // now: Wine keeps a handle's first listing and restarts from that.
  HANDLE listing = INVALID_HANDLE_VALUE;
  if (OpenNameIn(fd_, "", kFolderReadAccess, FILE_OPEN, FILE_DIRECTORY_FILE, listing) != 0) listing = AsHandle(fd_);
  alignas(LONGLONG) unsigned char buffer[16384];
  FILE_INFO_BY_HANDLE_CLASS what = FileFullDirectoryRestartInfo;
  while (GetFileInformationByHandleEx(listing, what, buffer, sizeof buffer)) {
    what = FileFullDirectoryInfo;
    for (size_t at = 0;;) {
      const auto* entry = reinterpret_cast<const FILE_FULL_DIR_INFO*>(buffer + at);
      const std::string name =
          windows::WideToUtf8(std::wstring(entry->FileName, entry->FileNameLength / sizeof(wchar_t)));
      if (!name.empty() && name != "." && name != "..") visit(name);
      if (entry->NextEntryOffset == 0) break;
      at += entry->NextEntryOffset;
    }
  }
  if (listing != AsHandle(fd_)) CloseHandle(listing);
}

void Folder::RemoveRegularFile(const std::string& name) const {
  FileInfo info;
  if (!InfoOf(name, info).ok() || info.kind != FileKind::kRegular) return;
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (OpenNameIn(fd_, name, DELETE, FILE_OPEN, FILE_NON_DIRECTORY_FILE | FILE_DELETE_ON_CLOSE, handle) == 0)
    CloseHandle(handle);
}

Status Folder::RenameWithoutReplacing(const std::string& name, const Folder& to, const std::string& newName) const {
  // The name itself is opened (a link as the link), and renamed into the
  // other folder's handle without the replacement of what is there.
  HANDLE handle = INVALID_HANDLE_VALUE;
  DWORD error = OpenNameIn(fd_, name, DELETE, FILE_OPEN, 0, handle);
  if (error != 0) return SystemFailure(error);
  error = windows::RenameInto(handle, AsHandle(to.fd_), newName, false);
  CloseHandle(handle);
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return Status::Conflict(windows::ReasonText(error));
  return error == 0 ? Status::Ok() : SystemFailure(error);
}

Status Folder::Sync() const { return FlushFileBuffers(AsHandle(fd_)) ? Status::Ok() : LastFailure(); }

Status Folder::CurrentPath(std::string& path) const { return FinalPath(AsHandle(fd_), path); }

InputFile::~InputFile() { Close(); }

void InputFile::Close() {
  if (fd_ >= 0) CloseHandle(AsHandle(fd_));
  fd_ = -1;
}

Status InputFile::Open(const std::string& path) {
  Close();
  DWORD error = 0;
  HANDLE handle = OpenPath(path, GENERIC_READ, true, error);
  if (handle == INVALID_HANDLE_VALUE) return SystemFailure(error);
  fd_ = AsFd(handle);
  return Status::Ok();
}

Status InputFile::OpenIn(const Folder& folder, const std::string& name) {
  Close();
  HANDLE handle = INVALID_HANDLE_VALUE;
  const DWORD error = OpenNameIn(folder.fd_, name, GENERIC_READ, FILE_OPEN, FILE_NON_DIRECTORY_FILE, handle);
  if (error != 0) return SystemFailure(error);
  fd_ = AsFd(handle);
  return Status::Ok();
}

Status InputFile::Info(FileInfo& info) const { return StatusOf(AsHandle(fd_), info); }

Status InputFile::ReadAll(uint64_t maxBytes, std::string& text, bool& over) {
  over = false;
  char buffer[1 << 16];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(AsHandle(fd_), buffer, sizeof buffer, &n, nullptr)) {
      const DWORD error = GetLastError();
      if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return Status::Ok();
      return SystemFailure(error);
    }
    if (n == 0) return Status::Ok();
    text.append(buffer, n);
    if (text.size() > maxBytes) {
      over = true;
      return Status::Ok();
    }
  }
}

Status InputFile::Read(char* buffer, size_t size, size_t& got) { return ReadSome(AsHandle(fd_), buffer, size, got); }

std::vector<std::string> DirectoryNames(const std::string& dir) {
  std::vector<std::string> names;
  std::wstring pattern;
  if (!Wide(dir + "\\*", pattern)) return names;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = windows::WideToUtf8(found.cFileName);
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

Status RemoveFile(const std::string& path) {
  std::wstring wide;
  if (!Wide(path, wide)) return MissingFile();
  return DeleteFileW(wide.c_str()) ? Status::Ok() : LastFailure();
}

Status RemoveDirectory(const std::string& dir) {
  std::wstring wide;
  if (!Wide(dir, wide)) return MissingFile();
  return RemoveDirectoryW(wide.c_str()) ? Status::Ok() : LastFailure();
}

Status MakeTemporaryDirectory(const std::string& prefix, std::string& dir) {
  std::string base;
  Status s = TemporaryFolder(base);
  if (!s.ok()) return s;
  return MakeUniqueIn(
      base, prefix, [](const std::wstring& path) { return CreateDirectoryW(path.c_str(), nullptr) != 0; }, dir);
}

ScratchFile::~ScratchFile() {
  if (fd_ >= 0) CloseHandle(AsHandle(fd_));
}

Status ScratchFile::Open() {
  if (fd_ >= 0) return Status::Ok();
  // Removed by the system when its one handle closes, however the process
  // ends; no other opening is shared with it meanwhile.
  std::string base, path;
  Status s = TemporaryFolder(base);
  if (!s.ok()) return s;
  HANDLE opened = INVALID_HANDLE_VALUE;
  s = MakeUniqueIn(
      base, ".tolvik-scratch-",
      [&](const std::wstring& name) {
        opened = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        return opened != INVALID_HANDLE_VALUE;
      },
      path);
  if (!s.ok()) return s;
  fd_ = AsFd(opened);
  return Status::Ok();
}

Status ScratchFile::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD n = 0;
    if (!WriteFile(AsHandle(fd_), bytes.data(), static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30)), &n,
                   nullptr))
      return LastFailure();
    bytes.remove_prefix(n);
  }
  return Status::Ok();
}

Status ScratchFile::Rewind() {
  LARGE_INTEGER start{};
  return SetFilePointerEx(AsHandle(fd_), start, nullptr, FILE_BEGIN) ? Status::Ok() : LastFailure();
}

Status ScratchFile::Read(char* buffer, size_t size, size_t& read) { return ReadSome(AsHandle(fd_), buffer, size, read); }

Status LockFile::Open(const Folder& folder, const std::string& name, const FileInfo& like, bool* readOnlyFileSystem) {
  Close();
  if (readOnlyFileSystem) *readOnlyFileSystem = false;
  created_ = false;
  DWORD error = 0;
  for (;;) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    error = OpenNameIn(folder.fd_, name, GENERIC_READ | GENERIC_WRITE, FILE_OPEN, FILE_NON_DIRECTORY_FILE, handle);
    if (error == 0) {
      fd_ = AsFd(handle);
      writable_ = true;
      return Status::Ok();
    }
    if (error == ERROR_ACCESS_DENIED) {
      writable_ = false;
      error = OpenNameIn(folder.fd_, name, GENERIC_READ, FILE_OPEN, FILE_NON_DIRECTORY_FILE, handle);
      if (error != 0) return SystemFailure(error);
      fd_ = AsFd(handle);
      return Status::Ok();
    }
    if (error != ERROR_FILE_NOT_FOUND) break;
    // A new lock file takes its folder's access rules (there are no owners
    // or modes to give it here).
    error = OpenNameIn(folder.fd_, name, GENERIC_READ | GENERIC_WRITE, FILE_CREATE, FILE_NON_DIRECTORY_FILE, handle);
    if (error == 0) {
      fd_ = AsFd(handle);
      writable_ = true;
      created_ = true;
      return Status::Ok();
    }
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;  // else created meanwhile: open it
  }
  if (readOnlyFileSystem) *readOnlyFileSystem = error == ERROR_WRITE_PROTECT;
  return SystemFailure(error);
}

Status LockFile::Info(FileInfo& info) const { return StatusOf(AsHandle(fd_), info); }

Status LockFile::RestrictToOwner() {
  // No modes here: the lock file has the access rules of its folder.
  return Status::Ok();
}

bool LockFile::TryLock(Status& why) {
  why = Status::Ok();
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(kLockOffset);
  at.OffsetHigh = static_cast<DWORD>(kLockOffset >> 32);
  if (LockFileEx(AsHandle(fd_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) return true;
  const DWORD error = GetLastError();
  if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) why = SystemFailure(error);
  return false;
}

std::string LockFile::Read(size_t offset, size_t size) const {
  std::string bytes(size, '\0');
  DWORD done = 0;
  const Status s = ReadAt(AsHandle(fd_), offset, bytes.data(), static_cast<DWORD>(size), done);
  bytes.resize(s.ok() ? done : 0);
  return bytes;
}

bool LockFile::Write(size_t offset, const std::string& bytes) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
  DWORD done = 0;
  return WriteFile(AsHandle(fd_), bytes.data(), static_cast<DWORD>(bytes.size()), &done, &at) && done == bytes.size();
}

void LockFile::WaitForRelease(std::chrono::milliseconds wait) {
  // No notice of a holder's release: the first call returns at once, the
  // next ones sleep for the wait asked, after which the caller tries again.
  if (watch_ == -1) {
    watch_ = -2;
    return;
  }
  Sleep(static_cast<DWORD>(wait.count()));
}

void LockFile::Close() {
  watch_ = -1;
  if (fd_ >= 0) CloseHandle(AsHandle(fd_));  // drops the lock
  fd_ = -1;
}

// Read for its last byte, and written only at its end: a handle with
// append access and no other write access writes nowhere else.
constexpr DWORD kAppendAccess = FILE_READ_DATA | FILE_READ_ATTRIBUTES | FILE_APPEND_DATA;

Status AppendFile::Open(const Folder& folder, const std::string& name, unsigned, unsigned) {
  // No owners or modes to give a new file here: it takes its folder's
  // access rules, as the lock file does.
  Close();
  created_ = false;
  for (;;) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    DWORD error = OpenNameIn(folder.fd_, name, kAppendAccess, FILE_OPEN, FILE_NON_DIRECTORY_FILE, handle);
    if (error == 0) {
      fd_ = AsFd(handle);
      return Status::Ok();
    }
    if (error != ERROR_FILE_NOT_FOUND) return SystemFailure(error);
    error = OpenNameIn(folder.fd_, name, kAppendAccess, FILE_CREATE, FILE_NON_DIRECTORY_FILE, handle);
    if (error == 0) {
      fd_ = AsFd(handle);
      created_ = true;
      return Status::Ok();
    }
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return SystemFailure(error);
    // else created meanwhile: open it
  }
}

Status AppendFile::Info(FileInfo& info) const { return StatusOf(AsHandle(fd_), info); }

Status AppendFile::RestrictToOwner() {
  // No modes here: the file has the access rules of its folder.
  return Status::Ok();
}

std::optional<char> AppendFile::LastByte() const {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(AsHandle(fd_), &size) || size.QuadPart == 0) return std::nullopt;
  char byte = 0;
  DWORD done = 0;
  const Status s = ReadAt(AsHandle(fd_), static_cast<uint64_t>(size.QuadPart) - 1, &byte, 1, done);
  return s.ok() && done == 1 ? std::optional<char>(byte) : std::nullopt;
}

Status AppendFile::Append(const std::string& bytes) {
  // One write at the file's end (both offsets all ones), then the flush.
  size_t done = 0;
  while (done < bytes.size()) {
    OVERLAPPED end{};
    end.Offset = end.OffsetHigh = 0xFFFFFFFF;
    DWORD written = 0;
    if (!WriteFile(AsHandle(fd_), bytes.data() + done, static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30)),
                   &written, &end))
      return LastFailure();
    done += written;
  }
  return FlushFileBuffers(AsHandle(fd_)) ? Status::Ok() : LastFailure();
}

void AppendFile::Close() {
  if (fd_ >= 0) CloseHandle(AsHandle(fd_));
  fd_ = -1;
}

}  // namespace tolvik_host::os
