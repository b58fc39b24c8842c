// The module's application object: the one CWinApp that every module built on
// the platform's class library carries. It does nothing of the module's own.
#pragma once

#include "host/afx.h"

namespace tolvik {

class CTolvikApp : public CWinApp {
 public:
  CTolvikApp();
  ~CTolvikApp() override;

  DECLARE_MESSAGE_MAP()
};

}  // namespace tolvik
