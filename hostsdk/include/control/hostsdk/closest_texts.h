// The closest of some candidate texts to a mistyped one, by edit distance:
// for the host's suggestions (the closest spellings of units, of slot names).
// Pure functions; thread-safe.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hostsdk {

// Levenshtein distance between a and b; ASCII letters compared without case
// when foldCase.
size_t EditDistance(std::string_view a, std::string_view b, bool foldCase = true);

// The positions in candidates of up to count of them, nearest to text first:
// by distance without case, then with case, then in the candidates' order.
// The nearest always; the others only within two edits of it, so that a slip
// is not answered with unrelated texts.
std::vector<size_t> ClosestTexts(std::string_view text, std::span<const std::string_view> candidates, size_t count);

// "a, b or c": suggestions as a message names them.
template <typename Texts>
std::string AlternativesText(const Texts& texts) {
  std::string out;
  size_t i = 0;
  for (const auto& text : texts) {
    if (i > 0) out += i + 1 == std::size(texts) ? " or " : ", ";
    out += text;
    ++i;
  }
  return out;
}

}  // namespace hostsdk
