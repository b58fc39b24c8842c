#include "edit/suggest.h"

#include <algorithm>
#include <cctype>

namespace tolvik_host {

size_t EditDistance(const std::string& a, const std::string& b) {
  auto fold = [](char c) { return std::toupper(static_cast<unsigned char>(c)); };
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t above = row[j];
      size_t cost = fold(a[i - 1]) == fold(b[j - 1]) ? 0 : 1;
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + cost});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::vector<std::string> ClosestNames(const std::string& name,
                                      const std::vector<std::string>& candidates, size_t count) {
  std::vector<std::pair<size_t, size_t>> ranked;  // distance, position
  for (size_t i = 0; i < candidates.size(); ++i) ranked.emplace_back(EditDistance(name, candidates[i]), i);
  std::stable_sort(ranked.begin(), ranked.end());
  std::vector<std::string> out;
  // The nearest always; others only when about as near, so that a typo is not
  // answered with unrelated names.
  for (size_t i = 0; i < ranked.size() && i < count; ++i) {
    if (i > 0 && ranked[i].first > ranked[0].first + 2) break;
    out.push_back(candidates[ranked[i].second]);
  }
  return out;
}

}  // namespace tolvik_host
