// The driver reports through the host's one status type (hostsdk/status.h);
// this brings its name into the driver's namespace.
#pragma once

#include "hostsdk/status.h"

namespace tolvik_host {

using hostsdk::Status;

}  // namespace tolvik_host
