// Windows only (wide_text_windows.cc): the UTF-8 texts and paths of the SDK
// as the UTF-16 texts of the Windows API, and the API's error codes as texts.
// Keeps windows.h out of its users' headers; no state, safe from any thread.
#pragma once

#include <string>

namespace hostsdk::windows {

// text as UTF-16; false (and *wide empty) when text is not valid UTF-8 or
// holds a zero byte.
bool Utf8ToWide(const std::string& text, std::wstring* wide);
std::string WideToUtf8(const std::wstring& wide);

// The system's English message for an error code of GetLastError, without
// its trailing full stop and line break, and the code.
std::string ErrorText(unsigned long code);

}  // namespace hostsdk::windows
