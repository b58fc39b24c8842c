/*
 * Turns a path's bytes into valid UTF-8, copying decoded sequences whole and spelling out other
 * bytes one at a time.
 */
#include "view/path_text.h"

#include <cstdio>

#include "hostsdk/utf8.h"

namespace tolvik_host {

std::string JsonPathText(const std::string& path, bool& escaped) {
  escaped = !hostsdk::IsValidUtf8(path);
  if (!escaped) return path;
  std::string text;
  for (size_t i = 0; i < path.size();) {
    uint32_t code = 0;
    const size_t length = hostsdk::DecodeUtf8(path, i, code);
    if (length == 0) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(path[i]));
      text += hex;
      ++i;
      continue;
    }
    // Without the doubling, a name that really holds \x41 would look like an escaped byte.
    if (code == '\\')
      text += "\\\\";
    else
      text.append(path, i, length);
    i += length;
  }
  return text;
}

}  // namespace tolvik_host
