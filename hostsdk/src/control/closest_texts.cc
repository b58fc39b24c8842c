// Depends on the standard library alone: also compiled into the build's
// reduction of the units database, with the slot kinds.
#include "hostsdk/closest_texts.h"

#include <algorithm>
#include <cctype>
#include <tuple>

namespace hostsdk {

// Levenshtein distance in a single row: after pass i, row[j] is the cost of turning the first i
// characters of a into the first j of b. It compares bytes, so a multi-byte UTF-8 character counts
// as several.
size_t EditDistance(std::string_view a, std::string_view b, bool foldCase) {
  auto same = [foldCase](char x, char y) {
    if (!foldCase) return x == y;
    return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
  };
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      // row[j] still holds the previous pass, row[j - 1] already this one, and diagonal the value
      // overwritten a step earlier. "cat" and "cut" give 1.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same(a[i - 1], b[j - 1]) ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::vector<size_t> ClosestTexts(std::string_view text, std::span<const std::string_view> candidates, size_t count) {
  std::vector<std::tuple<size_t, size_t, size_t>> ranked;  // distance without case, with case, position
  for (size_t i = 0; i < candidates.size(); ++i) {
    ranked.emplace_back(EditDistance(text, candidates[i], true), EditDistance(text, candidates[i], false), i);
  }
  std::sort(ranked.begin(), ranked.end());
  std::vector<size_t> closest;
  for (size_t i = 0; i < ranked.size() && closest.size() < count; ++i) {
    // Sorted by distance without case, so the first one too far ends the search: with a best of 1,
    // distances up to 3 stay.
    if (i > 0 && std::get<0>(ranked[i]) > std::get<0>(ranked[0]) + 2) break;
    closest.push_back(std::get<2>(ranked[i]));
  }
  return closest;
}

}  // namespace hostsdk
