/*
 * Loads the built module with the platform's own loader and turns its exports into callable hooks.
 * Two sets of the same small functions, one on the Windows API and one on dlopen, keep the
 * platform out of the code below them. LoadModule runs Load on its first call, and Load opens the
 * module and looks up the table's hooks twice, once by index and once by named member.
 */
#include "support/module_loader.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tolvik_test {

// The host's way of loading a module and finding its exports: dlopen and
// dlsym, or on Windows LoadLibraryExW (the module's own folder searched for
// the DLLs it needs) and GetProcAddress.
#ifdef _WIN32
namespace {
std::wstring Wide(const char* path) {
  std::wstring wide;
  for (const char* c = path; *c; ++c) wide += static_cast<wchar_t>(static_cast<unsigned char>(*c));  // ASCII build paths
  return wide;
}
void* FindExport(void* handle, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle), name));
}
}  // namespace

void* OpenModule(const char* path, std::string* error) {
  HMODULE module = LoadLibraryExW(Wide(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) *error = "error " + std::to_string(GetLastError());
  return reinterpret_cast<void*>(module);
}
bool CloseModule(void* handle) { return FreeLibrary(reinterpret_cast<HMODULE>(handle)) != 0; }
bool ModuleIsLoaded(const char* path) {
  // The unchanged-refcount flag makes this a pure query: no reference is added, so asking does not
  // keep the module mapped.
  HMODULE module = nullptr;
  return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, Wide(path).c_str(), &module) != 0;
}
const void* ImageBaseOf(const void* address) {
  HMODULE module = nullptr;
  const DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
  // An HMODULE is the address at which the image is mapped, so it is returned as the base.
  return GetModuleHandleExW(flags, static_cast<LPCWSTR>(address), &module) ? module : nullptr;
}
#else
namespace {
void* FindExport(void* handle, const char* name) { return dlsym(handle, name); }
}  // namespace

void* OpenModule(const char* path, std::string* error) {
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!handle) *error = dlerror();
  return handle;
}
bool CloseModule(void* handle) { return dlclose(handle) == 0; }
bool ModuleIsLoaded(const char* path) { return dlopen(path, RTLD_NOW | RTLD_NOLOAD) != nullptr; }
const void* ImageBaseOf(const void* address) {
  Dl_info info{};
  return dladdr(address, &info) ? info.dli_fbase : nullptr;
}
#endif

Hook Module::Resolve(const char* name) const {
  // Without the null test, dlsym on glibc would take a null handle as RTLD_DEFAULT and search the
  // whole process.
  return handle ? reinterpret_cast<Hook>(FindExport(handle, name)) : nullptr;
}

static Module Load() {
  Module m;
  std::string error;
  m.handle = OpenModule(TOLVIK_MODULE_PATH, &error);
  if (!m.handle) {
    std::fprintf(stderr, "cannot load %s: %s\n", TOLVIK_MODULE_PATH, error.c_str());
    std::abort();
  }
  for (int i = 0; i < tolvik::kHookCount; ++i) {
    m.inTableOrder[i] = m.Resolve(tolvik::kHookTable[i].name);
    // One missing export ends the run here, naming the hook, before a test could call a null
    // pointer.
    if (!m.inTableOrder[i]) {
      std::fprintf(stderr, "%s does not export %s\n", TOLVIK_MODULE_PATH, tolvik::kHookTable[i].name);
      std::abort();
    }
  }
// #name spells the export exactly as the member, so the two cannot drift apart.
#define TOLVIK_TEST_RESOLVE(name, slot) m.name = m.Resolve(#name);
  TOLVIK_HOOK_TABLE(TOLVIK_TEST_RESOLVE)
#undef TOLVIK_TEST_RESOLVE
  return m;
}

const Module& LoadModule() {
  static const Module module = Load();
  return module;
}

}  // namespace tolvik_test
