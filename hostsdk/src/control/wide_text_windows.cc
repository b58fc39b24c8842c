/*
 * Converts between UTF-8 and UTF-16 and words system error codes. Both conversions call the API
 * twice, first for the length and then to fill a text of that size; ErrorText uses WideToUtf8 for
 * the system's message.
 */
#include "control/wide_text.h"

#include <windows.h>

#include <string>

namespace hostsdk::windows {

bool Utf8ToWide(const std::string& text, std::wstring* wide) {
  wide->clear();
  // Must come first: the API returns 0 for a zero length, which would read as a failure below.
  if (text.empty()) return true;
  if (text.find('\0') != std::string::npos) return false;
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0);
  if (length <= 0) return false;
  wide->resize(static_cast<size_t>(length));
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide->data(), length);
  return true;
}

std::string WideToUtf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  // Without flags, unpaired surrogates become U+FFFD instead of failing the conversion.
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string text(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length, nullptr, nullptr);
  return text;
}

std::string ErrorText(unsigned long code) {
  wchar_t* message = nullptr;
  // The system allocates the message, hence the LocalFree below. Inserts are ignored because no
  // arguments are passed for them.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::wstring wide = length > 0 && message ? std::wstring(message, length) : std::wstring();
  if (message) LocalFree(message);
  // Code 5 thus reads "Access is denied (5)".
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ' || wide.back() == L'.'))
    wide.pop_back();
  const std::string text = WideToUtf8(wide);
  return (text.empty() ? "error" : text) + " (" + std::to_string(code) + ")";
}

}  // namespace hostsdk::windows
