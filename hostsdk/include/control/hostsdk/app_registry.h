// The application objects that the class library has set up: one for each
// loaded module built on it, registered when the object is constructed and
// removed when it is destroyed. Thread-safe.
#pragma once

#include <vector>

class CWinApp;

namespace hostsdk {

std::vector<const CWinApp*> RegisteredApps();

// The class library's side: an application object's construction and
// destruction.
void RegisterApp(const CWinApp* app);
void UnregisterApp(const CWinApp* app);

}  // namespace hostsdk
