// The two parts of a value text as the host reads them (host/zev_slot.h):
// the value V before the first line feed and the units U after it, trimmed of
// the value-text blanks " \t\r\v\f". The line feed is no blank there, so units
// written "lb/h\n" keep their feed, as the host lists keep them when a hook
// writes a number over them. Every reader of value texts in the SDK and the
// host application splits them here. Stateless; thread-safe.
#pragma once

#include <string_view>

namespace hostsdk {

struct ValueTextParts {
  std::string_view value;  // V as it is (untrimmed)
  std::string_view units;  // U trimmed; empty without a line feed
  bool hasFeed = false;    // the text holds a line feed
};

// The parts of text; the views point into text.
ValueTextParts SplitValueText(std::string_view text);

}  // namespace hostsdk
