// What every front end of the host application sets up before its edits:
// the module loaded (the one the build produced, or another), the report
// core with or without a user instance, the install registry's system cache
// directory and the default property store in it, and the shipped sample
// streams. The settings are a plain value; the functions keep no state
// beyond the install registry's override, which ApplyCacheDir sets for the
// whole process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "edit/hook_module.h"
#include "edit/status.h"
#include "host/report_core.h"

namespace tolvik_host {

struct HostSettings {
  std::string modulePath;             // empty: the module that the build produced
  std::optional<std::string> cacheDir;  // the system cache directory; none: the registry's own
  bool userInstance = true;           // false: the report core has none
  uint32_t userInstanceNumber = 1;
};

// The module that the build produced.
const char* DefaultModulePath();
// The shipped sample stream, and the folder of the shipped sample streams.
const char* SampleStreamPath();
const char* SampleStreamsDir();

// The module that settings name, or the one that the build produced; a
// module that cannot be loaded or lacks a hook is invalid input.
Status OpenModule(const HostSettings& settings, HookModule& module);
// Whether settings load the module that the build produced.
bool IsBuiltModule(const HostSettings& settings);
// The report core that settings describe.
CGReportCore MakeReportCore(const HostSettings& settings);

// Makes settings.cacheDir, when given, the install registry's
// "SystemCacheDir" for this process.
void ApplyCacheDir(const HostSettings& settings);
// The store that the install registry names ("SystemCacheDir" + "/DefProp").
Status StorePath(std::string& store);
// The store file in the directory dir.
std::string StoreIn(const std::string& dir);

}  // namespace tolvik_host
