// A file name as JSON can hold it. JSON holds only Unicode: a name that is
// valid UTF-8 is given as it is; any other with each backslash doubled and
// each byte outside a valid UTF-8 sequence written as the four characters
// \xHH, so that it reads back exactly. Stateless; thread-safe.
#pragma once

#include <string>

namespace tolvik_host {

// The name as JSON gives it; escaped says whether it had to be escaped.
std::string JsonPathText(const std::string& path, bool& escaped);

}  // namespace tolvik_host
