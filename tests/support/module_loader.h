// Loads the built module as the host does (dlopen, or LoadLibraryExW on
// Windows), and resolves every hook of the hook table by name. The module
// stays loaded for the process's lifetime.
#pragma once

#include <string>

#include "host/update_hook.h"
#include "tolvik/hook_table.h"

namespace tolvik_test {

using Hook = UpdateHook;

struct Module {
  void* handle = nullptr;
#define TOLVIK_TEST_HOOK_MEMBER(name, slot) Hook name = nullptr;
  TOLVIK_HOOK_TABLE(TOLVIK_TEST_HOOK_MEMBER)
#undef TOLVIK_TEST_HOOK_MEMBER
  // The same hooks in the order of the table (tolvik::kHookTable).
  Hook inTableOrder[tolvik::kHookCount] = {};

  // The hook exported under name, null when there is none.
  Hook Resolve(const char* name) const;
};

// The module at TOLVIK_MODULE_PATH, loaded once; aborts the test binary with a
// message when it cannot be loaded or lacks a hook.
const Module& LoadModule();

// The host's loader itself, for tests that load and unload a module: a
// handle, or null with *error set; true when closed; true when the module at
// path is mapped in this process.
void* OpenModule(const char* path, std::string* error);
bool CloseModule(void* handle);
bool ModuleIsLoaded(const char* path);
// The base address of the loaded image (the module, the SDK, the program)
// that holds address; null when none does.
const void* ImageBaseOf(const void* address);

}  // namespace tolvik_test
