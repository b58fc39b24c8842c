// Location markers as the host application reads and writes them: the number
// held in a slot's "Loc" facet (the codes: tolvik/store_conventions.h). The
// module writes 2001 (computed), 2005 (cleared) and 2006 (defaulted); the host
// marks a value that a person typed with its own code 2000, which the module
// never writes and treats like any marker other than 2006. Stateless
// functions; thread-compatible.
#pragma once

#include <string>

#include "edit/status.h"
#include "tolvik/store_conventions.h"

namespace tolvik_host {

struct LocMarker {
  enum class Kind { kNone, kNumber, kNotNumber };
  Kind kind = Kind::kNone;
  double number = 0;
  std::string text;  // the facet's value text
};

// The "Loc" facet of a facet blob, read through the host's facet library.
LocMarker ReadLoc(const std::string& blob);

// "computed", "cleared", "defaulted", "user"; empty for any other code.
std::string LocName(double code);

// The marker for a table: "2006 defaulted", "2003", "abc (not a number)", "".
std::string DescribeLoc(const LocMarker& marker);

// Marks blob user-entered (Loc=2000), keeping its other facets.
Status MarkUserEntered(std::string& blob);

// The shortest text that reads back to number.
std::string NumberText(double number);

}  // namespace tolvik_host
