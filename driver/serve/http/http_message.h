// The request that the HTTP layer hands its handler and the answer that it
// takes back: plain values, so that the datasheet server and its routes see
// nothing of the HTTP library underneath.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvik_http {

using FieldList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;  // as sent: "GET", "POST"
  std::string target;  // as sent: "/api/edits/ab12?seen=3"
  std::string path;    // the target's path, percent-decoded: "/api/edits/ab12"
  FieldList query;     // the target's parameters, percent-decoded ("+" a blank)
  int version = 11;    // 10 or 11
  FieldList headers;   // as received, in order
  std::string body;    // whole, decoded from its chunks when it came chunked

  // The first header or parameter of that name (headers in any case), or "".
  std::string_view Header(std::string_view name) const;
  std::string_view Param(std::string_view name) const;
  size_t HeaderCount(std::string_view name) const;
};

struct HttpResponse {
  int status = 200;
  // Content-Length, Transfer-Encoding and Connection are the layer's own and
  // dropped here, as is any field with a line break or NUL in it.
  FieldList headers;
  std::string body;
  bool close = false;  // close the connection once this answer is sent
};

bool EqualsIgnoringCase(std::string_view a, std::string_view b);
// "%41b+c" gives "Ab+c", or "Ab c" when plusIsBlank (a query); a malformed
// escape stays as it was written.
std::string PercentDecode(std::string_view text, bool plusIsBlank);
// "a=1&b=%32" gives {{"a", "1"}, {"b", "2"}}; a name without "=" has "".
FieldList ParseQuery(std::string_view query);

}  // namespace tolvik_http
