// The application objects that the class library has set up: one for each
// loaded module built on it, registered when the object is constructed and
// removed when it is destroyed. Thread-safe.
#pragma once

#include <vector>

class CWinApp;

namespace hostsdk {

std::vector<const CWinApp*> RegisteredApps();

}  // namespace hostsdk
