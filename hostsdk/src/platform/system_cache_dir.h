// The install registry's system cache directory as the SDK's own libraries
// read it, without the host call and so without its trace and record: for
// the property library, which looks up the components of the user's store.
#pragma once

#include <optional>
#include <string>

namespace hostsdk {

// "SystemCacheDir" as TevRegGetInstallDir answers it.
std::optional<std::string> SystemCacheDirectory();

}  // namespace hostsdk
