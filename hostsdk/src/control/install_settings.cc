/*
 * Keeps process-wide directory overrides by key, guarded by one mutex.
 */
#include "hostsdk/install_settings.h"

#include <map>
#include <mutex>

namespace hostsdk {
namespace {

std::mutex& OverrideMutex() {
  static std::mutex mutex;
  return mutex;
}
std::map<std::string, std::string>& Overrides() {
  static std::map<std::string, std::string> overrides;
  return overrides;
}

}  // namespace

// A null directory removes the override, while an empty one is stored as a value; a null key is
// ignored.
void SetInstallDir(const char* key, const char* directory) {
  if (!key) return;
  std::lock_guard<std::mutex> lock(OverrideMutex());
  if (directory) {
    Overrides()[key] = directory;
  } else {
    Overrides().erase(key);
  }
}

std::optional<std::string> InstallDirOverride(const char* key) {
  if (!key) return std::nullopt;
  std::lock_guard<std::mutex> lock(OverrideMutex());
  auto it = Overrides().find(key);
  if (it == Overrides().end()) return std::nullopt;
  // Copied out while the lock is held, so later changes do not affect the caller's string.
  return it->second;
}

}  // namespace hostsdk
