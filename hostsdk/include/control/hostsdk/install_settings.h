// Stand-in host control of the install registry.
//
// "SystemCacheDir" is, in order: the directory set with SetInstallDir, the
// environment variable TOLVIK_SYSTEM_CACHE_DIR, the store that the build
// produced. Thread-safe.
#pragma once

#include <optional>
#include <string>

namespace hostsdk {

// Overrides the directory of key for this process; null removes the override.
void SetInstallDir(const char* key, const char* directory);

// The directory set for key with SetInstallDir, if any (what the install
// registry answers first).
std::optional<std::string> InstallDirOverride(const char* key);

}  // namespace hostsdk
