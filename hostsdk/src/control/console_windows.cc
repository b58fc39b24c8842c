/*
 * Tells whether a descriptor is a console, which GetConsoleMode's success on its handle shows.
 */
#include <io.h>
#include <windows.h>

#include "hostsdk/console.h"

namespace hostsdk {

bool IsConsole(int fd) {
  const intptr_t handle = _get_osfhandle(fd);
  DWORD mode = 0;
  return handle != -1 && GetConsoleMode(reinterpret_cast<HANDLE>(handle), &mode) != 0;
}

}  // namespace hostsdk
