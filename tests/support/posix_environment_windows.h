// The POSIX calls of the tests that the C runtime of Windows lacks; the
// Windows build includes this first in the tests that use them. setenv and
// unsetenv go over its _putenv_s: the runtime's environment is the one that
// getenv reads, in the tests and in the SDK alike.
#pragma once

#include <stdlib.h>

inline int setenv(const char* name, const char* value, int overwrite) {
  if (!overwrite && getenv(name) != nullptr) return 0;
  return _putenv_s(name, value) == 0 ? 0 : -1;
}

// _putenv_s with an empty value removes the variable.
inline int unsetenv(const char* name) { return _putenv_s(name, "") == 0 ? 0 : -1; }

// No FIFOs here: the tests that make one are not run on Windows.
#include <cerrno>
inline int mkfifo(const char*, unsigned) {
  errno = ENOSYS;
  return -1;
}
