// Routes requests to handlers by method and path: each pattern (ECMAScript
// std::regex) must match the whole percent-decoded path, and its groups are
// handed on. Routes are added before serving and then only read, so Dispatch
// may run on any number of threads at once.
#pragma once

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "http_server.h"

namespace tolvik_http {

class HttpRouter {
 public:
  using Route = std::function<void(const HttpRequest& request, const std::vector<std::string>& groups,
                                   HttpResponder responder)>;

  void Add(std::string method, const std::string& pattern, Route route);
  // Calls the first route that takes the request; false when none does.
  bool Dispatch(const HttpRequest& request, const HttpResponder& responder) const;

 private:
  struct Entry {
    std::string method;
    std::regex pattern;
    Route route;
  };
  std::vector<Entry> routes_;
};

}  // namespace tolvik_http
