// The module loaded with LoadLibraryExW and its hooks resolved with
// GetProcAddress. The module's path is made absolute first, so that the DLLs
// it needs are searched for in its own folder before the system's
// (LOAD_WITH_ALTERED_SEARCH_PATH), as the real host loads it.
#include <windows.h>

#include "edit/hook_module.h"
#include "hostsdk/windows_files.h"

namespace tolvik_host {
namespace {

namespace windows = hostsdk::windows;

HMODULE AsModule(void* handle) { return static_cast<HMODULE>(handle); }

}  // namespace

HookModule::~HookModule() {
  if (handle_) FreeLibrary(AsModule(handle_));
}

Status HookModule::Open(const std::string& path) {
  std::wstring wide;
  if (path.empty() || !windows::Utf8ToWide(path, &wide))
    return Status::InvalidInput("cannot load the module " + path + ": not a UTF-8 path");
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0)
      return Status::InvalidInput("cannot load the module " + path + ": " + windows::ReasonText(GetLastError()));
    if (n < full.size()) {
      full.resize(n);
      break;
    }
    full.resize(n + 1);
  }
  HMODULE module = LoadLibraryExW(full.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module)
    return Status::InvalidInput("cannot load the module " + path + ": " + windows::ErrorText(GetLastError()));
  Hook found[kHookCount] = {};
  for (int i = 0; i < kHookCount; ++i) {
    found[i] = reinterpret_cast<Hook>(reinterpret_cast<void*>(GetProcAddress(module, kHooks[i].name)));
    if (!found[i]) {
      FreeLibrary(module);
      return Status::InvalidInput("the module " + path + " does not export the hook " + kHooks[i].name);
    }
  }
  if (handle_) FreeLibrary(AsModule(handle_));
  handle_ = module;
  for (int i = 0; i < kHookCount; ++i) hooks_[i] = found[i];
  return Status::Ok();
}

}  // namespace tolvik_host
