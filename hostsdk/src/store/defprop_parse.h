// Internal helpers shared by the default property parser and builder.
#pragma once

#include <string>
#include <vector>

#include "hostsdk/defprop.h"

namespace hostsdk::defprop {

// Appends the text of each file to sources, named by its path.
Status ReadSources(const std::vector<std::string>& sourcePaths, std::vector<DefPropSource>* sources);

}  // namespace hostsdk::defprop
