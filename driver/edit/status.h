// The host application reports through the host's one status type
// (hostsdk/status.h): ok, or a failure of one kind with its message. This
// brings its names into the host application's namespace.
#pragma once

#include "hostsdk/status.h"

namespace tolvik_host {

using hostsdk::Status;
using hostsdk::StatusCode;

}  // namespace tolvik_host
