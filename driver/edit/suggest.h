// Suggestions for a mistyped name: the candidates closest to it by edit
// distance, ignoring case. Stateless; thread-safe.
#pragma once

#include <string>
#include <vector>

namespace tolvik_host {

// Levenshtein distance between a and b, letters compared without case.
size_t EditDistance(const std::string& a, const std::string& b);

// Up to count candidates, nearest first (ties in the candidates' order); the
// nearest always, the others only within two edits of it.
std::vector<std::string> ClosestNames(const std::string& name,
                                      const std::vector<std::string>& candidates, size_t count = 3);

}  // namespace tolvik_host
