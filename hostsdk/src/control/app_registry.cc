/*
 * Keeps one process-wide list of application pointers behind a mutex; the list does not own what
 * they point to.
 */
#include "hostsdk/app_registry.h"

#include <algorithm>
#include <mutex>

namespace hostsdk {
namespace {

std::mutex& AppsMutex() {
  static std::mutex mutex;
  return mutex;
}
std::vector<const CWinApp*>& Apps() {
  static std::vector<const CWinApp*> apps;
  return apps;
}

}  // namespace

// Returns a copy made under the lock, so a caller can walk it while other threads register or
// unregister.
std::vector<const CWinApp*> RegisteredApps() {
  std::lock_guard<std::mutex> lock(AppsMutex());
  return Apps();
}

void RegisterApp(const CWinApp* app) {
  std::lock_guard<std::mutex> lock(AppsMutex());
  Apps().push_back(app);
}

void UnregisterApp(const CWinApp* app) {
  std::lock_guard<std::mutex> lock(AppsMutex());
  auto& apps = Apps();
  // Removes every entry equal to app, duplicates included; an unknown pointer changes nothing.
  apps.erase(std::remove(apps.begin(), apps.end(), app), apps.end());
}

}  // namespace hostsdk
