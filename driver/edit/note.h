// A note of the host: a sentence for a person on what a hook call did not
// do, or on the stream as it stands, with the slot it concerns and a fixed
// key for scripts. A plain value.
#pragma once

#include <string>

namespace tolvik_host {

struct Note {
  std::string slot;  // the slot it concerns; empty: the call or the stream as a whole
  std::string kind;  // a fixed key ("no-set", "units-not-convertible", "mixed-units", ...)
  std::string text;  // a sentence for a person

  bool operator==(const Note&) const = default;
};

}  // namespace tolvik_host
