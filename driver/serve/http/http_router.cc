/*
 * Keeps an ordered table of method, compiled pattern and handler, and runs the first entry that
 * fits the request.
 */
#include "http_router.h"

namespace tolvik_http {

void HttpRouter::Add(std::string method, const std::string& pattern, Route route) {
  routes_.push_back({std::move(method), std::regex(pattern, std::regex::ECMAScript), std::move(route)});
}

bool HttpRouter::Dispatch(const HttpRequest& request, const HttpResponder& responder) const {
  for (const Entry& entry : routes_) {
    std::smatch match;
    if (entry.method != request.method || !std::regex_match(request.path, match, entry.pattern)) continue;
    std::vector<std::string> groups;
    // Group 0 is the whole path and is left out. An optional group that took no part gives "", so
    // later groups keep their positions.
    for (size_t i = 1; i < match.size(); ++i) groups.push_back(match[i].str());
    entry.route(request, groups, responder);
    return true;
  }
  return false;
}

}  // namespace tolvik_http
