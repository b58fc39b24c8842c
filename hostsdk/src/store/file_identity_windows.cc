/*
 * Reads a file's volume, index, size and times from Windows and turns them into the FileId that
 * the connection cache compares. IdentifyFile makes two queries through one short-lived handle and
 * fills the result only when both succeed. FileClockNowNs uses the same tick conversion, so the
 * present moment can be compared directly with a file's stamps.
 */
#include <windows.h>

#include "hostsdk/windows_files.h"
#include "file_identity.h"

namespace hostsdk::defprop {
namespace {

// 100-nanosecond ticks since 1601 -> nanoseconds since 1970.
constexpr int64_t kTicksFrom1601To1970 = 116444736000000000;

// 116444736010000000 ticks lie 10000000 past the offset and give 1000000000 ns, one second into
// 1970.
int64_t Nanoseconds(int64_t ticks) { return (ticks - kTicksFrom1601To1970) * 100; }

int64_t Ticks(const FILETIME& t) {
  return static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}

}  // namespace

bool IdentifyFile(const std::string& path, FileId* id) {
  std::wstring wide;
  if (path.empty() || !windows::Utf8ToWide(path, &wide)) return false;
  // Attributes only, sharing everything: the look never stands in the way of
  // a reader, a writer or a replacement.
  HANDLE handle =
      CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO basic{};
  // The first query has no change time, hence the second.
  const bool read = GetFileInformationByHandle(handle, &info) &&
                    GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic);
  CloseHandle(handle);
  // Backup semantics let directories open too, so they are refused here, with *id untouched.
  if (!read || (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))) return false;
  *id = {info.dwVolumeSerialNumber, (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
         static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow),
         Nanoseconds(Ticks(info.ftLastWriteTime)), Nanoseconds(basic.ChangeTime.QuadPart)};
  return true;
}

extern const bool kOpenFilesCanBeReplaced = false;

int64_t FileClockNowNs() {
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  return Nanoseconds(Ticks(now));
}

}  // namespace hostsdk::defprop
