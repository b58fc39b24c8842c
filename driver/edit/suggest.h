// Suggestions for a mistyped name: the candidates closest to it by edit
// distance, ignoring case (the host SDK's hostsdk::EditDistance). Stateless;
// thread-safe.
#pragma once

#include <string>
#include <vector>

namespace tolvik_host {

// Up to count candidates, nearest first (ties in the candidates' order); the
// nearest always, the others only within two edits of it.
std::vector<std::string> ClosestNames(const std::string& name,
                                      const std::vector<std::string>& candidates, size_t count = 3);

}  // namespace tolvik_host
