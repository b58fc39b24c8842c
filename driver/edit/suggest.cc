#include "edit/suggest.h"

#include <algorithm>

#include "hostsdk/closest_texts.h"

namespace tolvik_host {

// Not hostsdk::ClosestTexts: that ranks ties without case by their distance
// with case, which would put a short name before the one meant ("stream":
// NOTE before BASE STREAM). Names keep their ties in the candidates' order.
std::vector<std::string> ClosestNames(const std::string& name,
                                      const std::vector<std::string>& candidates, size_t count) {
  std::vector<std::pair<size_t, size_t>> ranked;  // distance, position
  for (size_t i = 0; i < candidates.size(); ++i) ranked.emplace_back(hostsdk::EditDistance(name, candidates[i]), i);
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
