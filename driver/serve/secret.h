// The per-run secret of the datasheet server: random bytes from the kernel as
// lower-case hexadecimal, and a comparison that takes the same time wherever
// two texts differ, so that timing does not tell how much of a guess was
// right. Stateless; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace tolvik_host {

// bytes random bytes as 2 * bytes hexadecimal digits; empty when the kernel
// gives no randomness.
std::string RandomToken(size_t bytes);

bool SameSecret(std::string_view given, std::string_view secret);

}  // namespace tolvik_host
