#include "hooks/tolvik_app.h"

namespace tolvik {

CTolvikApp::CTolvikApp() : CWinApp(nullptr) {}
CTolvikApp::~CTolvikApp() = default;

BEGIN_MESSAGE_MAP(CTolvikApp, CWinApp)
END_MESSAGE_MAP()

// The module-level application object, constructed when the module is loaded
// and destroyed when it is unloaded.
CTolvikApp theApp;

}  // namespace tolvik
