// setenv and unsetenv, which the C runtime of Windows lacks, over its
// _putenv_s; the Windows build includes this first in the tests that set the
// environment. The runtime's environment is the one that getenv reads, in
// the tests and in the SDK alike.
#pragma once

#include <stdlib.h>

inline int setenv(const char* name, const char* value, int overwrite) {
  if (!overwrite && getenv(name) != nullptr) return 0;
  return _putenv_s(name, value) == 0 ? 0 : -1;
}

// _putenv_s with an empty value removes the variable.
inline int unsetenv(const char* name) { return _putenv_s(name, "") == 0 ? 0 : -1; }
