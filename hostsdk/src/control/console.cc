/*
 * Tells whether a descriptor is a terminal; an invalid one gives false.
 */
#include "hostsdk/console.h"

#include <unistd.h>

namespace hostsdk {

bool IsConsole(int fd) { return isatty(fd) == 1; }

}  // namespace hostsdk
