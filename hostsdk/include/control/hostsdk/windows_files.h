// Windows only (control/windows_files_windows.cc): what the SDK and the host
// application share of the Windows API for files. UTF-8 texts and paths as
// the UTF-16 ones of the API; error codes as texts; and a name opened,
// renamed into or removed from a folder held open, relative to the folder's
// handle (the system's own relative open, NtCreateFile with a root
// directory, as openat is on POSIX), so that a folder renamed or moved
// meanwhile is followed. Keeps windows.h out of its users' headers (it and
// the platform's afx.h both define MB_OK and IDYES); no state, safe from any
// thread.
#pragma once

#include <string>

namespace hostsdk::windows {

// A HANDLE of the Windows API.
using Handle = void*;

// text as UTF-16; false (and *wide empty) when text is not valid UTF-8 or
// holds a zero byte.
bool Utf8ToWide(const std::string& text, std::wstring* wide);
std::string WideToUtf8(const std::wstring& wide);

// The system's English message for an error code of GetLastError, without
// its trailing full stop and line break, and the code.
std::string ErrorText(unsigned long code);
// Why a file operation failed, for a message: the C library's text for the
// failures that POSIX systems know too ("No such file or directory",
// "Permission denied", "File exists", ...), so that the messages read alike on
// both builds; the system's message (ErrorText) for the others.
std::string ReasonText(unsigned long code);

// Opens name, a plain name in the folder open as folder (no separator; ""
// for the folder itself), with the access, disposition (FILE_OPEN,
// FILE_CREATE, ...) and options (FILE_NON_DIRECTORY_FILE,
// FILE_OPEN_REPARSE_POINT, ...) of NtCreateFile, for synchronous use, shared
// for reading, writing and deletion. 0 and *opened, or the failure as an
// error code of GetLastError.
unsigned long OpenIn(Handle folder, const std::string& name, unsigned long access, unsigned long disposition,
                     unsigned long options, Handle* opened);

// Gives file (open with DELETE access) the name name in folder, replacing a
// file of that name when replace. 0, or an error code.
unsigned long RenameInto(Handle file, Handle folder, const std::string& name, bool replace);

}  // namespace hostsdk::windows
