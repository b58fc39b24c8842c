/*
 * Opens and renames files relative to an open folder handle through the native NT calls, so that
 * the folder's path is not resolved again. Names arrive as UTF-8 and pass NativeName before either
 * call; NT statuses are mapped to Windows error codes, with 0 for success. ReasonText and
 * ErrorText turn such codes into texts for people.
 */
#include "hostsdk/windows_files.h"

#include <windows.h>
#include <winternl.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace hostsdk::windows {

// Fails with an empty result on a zero byte or invalid UTF-8; an empty text succeeds.
bool Utf8ToWide(const std::string& text, std::wstring* wide) {
  wide->clear();
  if (text.empty()) return true;
  if (text.find('\0') != std::string::npos) return false;
  // Asks for the length only. The source length is passed explicitly, so the result counts no
  // terminator.
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0);
  if (length <= 0) return false;
  wide->resize(static_cast<size_t>(length));
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide->data(), length);
  return true;
}

std::string WideToUtf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  // UTF-8 output requires the last two arguments, the default character and its flag, to be null.
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string text(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length, nullptr, nullptr);
  return text;
}

// The system's message without its final full stop and line break, then the code: 5 gives "Access
// is denied (5)". If the system has no English message, the text is "error" and the code.
std::string ErrorText(unsigned long code) {
  wchar_t* message = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::wstring wide = length > 0 && message ? std::wstring(message, length) : std::wstring();
  // The buffer was allocated by FormatMessageW, so it is freed here once its text has been copied.
  if (message) LocalFree(message);
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ' || wide.back() == L'.'))
    wide.pop_back();
  const std::string text = WideToUtf8(wide);
  return (text.empty() ? "error" : text) + " (" + std::to_string(code) + ")";
}

// Several codes share one text, so the number is lost for those listed; other codes keep it
// through ErrorText.
std::string ReasonText(unsigned long code) {
  // The texts of glibc's strerror, which the POSIX build shows.
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      return "No such file or directory";
    case ERROR_ACCESS_DENIED:
      return "Permission denied";
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return "File exists";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return "No space left on device";
    case ERROR_WRITE_PROTECT:
      return "Read-only file system";
    case ERROR_DIRECTORY:
      return "Not a directory";
    case ERROR_DIR_NOT_EMPTY:
      return "Directory not empty";
    case ERROR_FILENAME_EXCED_RANGE:
      return "File name too long";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return "Cannot allocate memory";
    default:
      return ErrorText(code);
  }
}

namespace {

// name as the counted UTF-16 text of the native API; false when it is not
// UTF-8, holds a separator or is too long for a counted text.
bool NativeName(const std::string& name, std::wstring* wide) {
  // A separator would make the name a path below the folder instead of a single entry in it.
  if (name.find_first_of("/\\") != std::string::npos || !Utf8ToWide(name, wide)) return false;
  // The native length is a 16-bit count of bytes: 32767 units make 65534 bytes and pass, 32768
  // make 65536 and fail.
  return wide->size() * sizeof(wchar_t) < 0xffff;
}

}  // namespace

// Disposition and options are the native FILE_ values of NtCreateFile, not those of CreateFileW.
// On success the caller owns the handle in *opened; on failure it is null.
unsigned long OpenIn(Handle folder, const std::string& name, unsigned long access, unsigned long disposition,
                     unsigned long options, Handle* opened) {
  *opened = nullptr;
  std::wstring wide;
  if (!NativeName(name, &wide)) return ERROR_INVALID_NAME;
  UNICODE_STRING text;
  text.Buffer = wide.data();
  // Counted in bytes, without a terminator; the text borrows wide's buffer, which must outlive the
  // call.
  text.Length = static_cast<USHORT>(wide.size() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  // Names are compared as the folder's file system compares them.
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE handle = nullptr;
  // SYNCHRONIZE is added because synchronous I/O on the handle requires it. Sharing everything
  // lets others read, write, rename or delete the file while it is open.
  const NTSTATUS status =
      NtCreateFile(&handle, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, disposition,
                   options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (!NT_SUCCESS(status)) return RtlNtStatusToDosError(status);
  *opened = handle;
  return 0;
}

// The file must have been opened with DELETE access. Without replace, an existing target makes the
// call fail.
unsigned long RenameInto(Handle file, Handle folder, const std::string& name, bool replace) {
  std::wstring wide;
  if (!NativeName(name, &wide)) return ERROR_INVALID_NAME;
  // FILE_RENAME_INFORMATION (laid out as the API's FILE_RENAME_INFO): the
  // flag, the root folder, the name's length in bytes and the name, in one
  // block.
  const size_t nameOffset = offsetof(FILE_RENAME_INFO, FileName);
  // Zero-filled with room for one more unit, so the name is terminated, though FileNameLength
  // leaves the terminator out.
  std::vector<unsigned char> block(nameOffset + wide.size() * sizeof(wchar_t) + sizeof(wchar_t), 0);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(block.data());
  info->ReplaceIfExists = replace ? TRUE : FALSE;
  info->RootDirectory = folder;
  info->FileNameLength = static_cast<DWORD>(wide.size() * sizeof(wchar_t));
  std::memcpy(block.data() + nameOffset, wide.data(), wide.size() * sizeof(wchar_t));
  IO_STATUS_BLOCK io{};
  const NTSTATUS status = NtSetInformationFile(file, &io, info, static_cast<ULONG>(block.size()),
                                               FileRenameInformation);
  return NT_SUCCESS(status) ? 0 : RtlNtStatusToDosError(status);
}

}  // namespace hostsdk::windows
