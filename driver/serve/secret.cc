/*
 * Makes random hexadecimal tokens and compares a presented text with the secret.
 */
#include "serve/secret.h"

#include <sys/random.h>

#include <cerrno>
#include <vector>

namespace tolvik_host {

std::string RandomToken(size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  size_t got = 0;
  // getrandom may return fewer bytes than asked, so each pass continues at got.
  while (got < bytes) {
    ssize_t n = getrandom(raw.data() + got, bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return "";
    }
    got += static_cast<size_t>(n);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  token.reserve(2 * bytes);
  for (unsigned char c : raw) {
    // High half first: 0x3f gives "3f".
    token += kHex[c >> 4];
    token += kHex[c & 15];
  }
  return token;
}

bool SameSecret(std::string_view given, std::string_view secret) {
  // An empty secret matches nothing, not even an empty given.
  if (given.size() != secret.size() || secret.empty()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < secret.size(); ++i) diff |= static_cast<unsigned char>(given[i] ^ secret[i]);
  return diff == 0;
}

}  // namespace tolvik_host
