/*
 * Turns HostSettings into the module, report core and store path that an edit needs; ApplyCacheDir
 * must run before StorePath for a given cache directory to count, since StorePath asks the install
 * registry and not the settings.
 */
#include "edit/host_context.h"

#include "edit/os_files.h"

#include "host/install_registry.h"
#include "hostsdk/install_settings.h"
#include "tolvik/store_conventions.h"

namespace tolvik_host {

const char* DefaultModulePath() { return TOLVIK_HOST_MODULE_PATH; }
const char* SampleStreamPath() { return TOLVIK_HOST_SAMPLE_STREAMS "/sample-stream.json"; }
const char* SampleStreamsDir() { return TOLVIK_HOST_SAMPLE_STREAMS; }

Status OpenModule(const HostSettings& settings, HookModule& module) {
  return module.Open(settings.modulePath.empty() ? DefaultModulePath() : settings.modulePath);
}

// Compares resolved paths, so another spelling of the built module's path still matches; if either
// path cannot be resolved, the answer is false.
bool IsBuiltModule(const HostSettings& settings) {
  if (settings.modulePath.empty()) return true;
  std::string given, built;
  return os::RealPath(settings.modulePath, given).ok() && os::RealPath(DefaultModulePath(), built).ok() &&
         given == built;
}

CGReportCore MakeReportCore(const HostSettings& settings) {
  return settings.userInstance ? CGReportCore(settings.userInstanceNumber) : CGReportCore();
}

void ApplyCacheDir(const HostSettings& settings) {
  if (settings.cacheDir) hostsdk::SetInstallDir(tolvik::kSystemCacheDirKey, settings.cacheDir->c_str());
}

Status StorePath(std::string& store) {
  char buffer[4096];
  // On failure store keeps its former content, so callers must check the status before using it.
  if (!TevRegGetInstallDir(tolvik::kSystemCacheDirKey, buffer, sizeof buffer))
    return Status::InvalidInput(std::string("the install registry has no \"") + tolvik::kSystemCacheDirKey + "\"");
  store = StoreIn(buffer);
  return Status::Ok();
}

std::string StoreIn(const std::string& dir) { return dir + "/" + tolvik::kDefPropFileName; }

}  // namespace tolvik_host
