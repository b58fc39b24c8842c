#include "host/afx.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "hostsdk/app_registry.h"
#include "hostsdk/message_boxes.h"
#include "hostsdk/trace.h"

namespace {

std::mutex& AppsMutex() {
  static std::mutex mutex;
  return mutex;
}
std::vector<const CWinApp*>& Apps() {
  static std::vector<const CWinApp*> apps;
  return apps;
}

std::mutex& HandlerMutex() {
  static std::mutex mutex;
  return mutex;
}
hostsdk::MessageBoxHandler& ProcessHandler() {
  static hostsdk::MessageBoxHandler handler;
  return handler;
}
thread_local hostsdk::MessageBoxHandler threadHandler;

const char* TypeName(unsigned type) { return type == MB_YESNO ? "MB_YESNO" : type == MB_OK ? "MB_OK" : "other"; }

const AFX_MSGMAP_ENTRY kNoEntries[] = {{0, nullptr}};

}  // namespace

int AfxMessageBox(const char* text, unsigned type, unsigned helpContext) {
  int answer = type == MB_YESNO ? IDNO : IDOK;
  if (threadHandler) {
    answer = threadHandler(text ? text : "", type, helpContext);
  } else {
    hostsdk::MessageBoxHandler handler;
    {
      std::lock_guard<std::mutex> lock(HandlerMutex());
      handler = ProcessHandler();
    }
    if (handler) answer = handler(text ? text : "", type, helpContext);
  }
  if (auto* trace = hostsdk::CurrentTrace()) {
    trace->Add("AfxMessageBox", hostsdk::TraceQuote(text) + " " + TypeName(type) + " help " +
                                    std::to_string(helpContext) + " -> " + std::to_string(answer));
  }
  return answer;
}

namespace hostsdk {

void SetMessageBoxHandler(MessageBoxHandler handler) {
  std::lock_guard<std::mutex> lock(HandlerMutex());
  ProcessHandler() = std::move(handler);
}

ScopedMessageBoxHandler::ScopedMessageBoxHandler(MessageBoxHandler handler) : previous_(std::move(threadHandler)) {
  threadHandler = std::move(handler);
}

ScopedMessageBoxHandler::~ScopedMessageBoxHandler() { threadHandler = std::move(previous_); }

std::vector<const CWinApp*> RegisteredApps() {
  std::lock_guard<std::mutex> lock(AppsMutex());
  return Apps();
}

}  // namespace hostsdk

CObject::~CObject() = default;

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
  static const AFX_MSGMAP map = {nullptr, kNoEntries};
  return &map;
}
const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

const AFX_MSGMAP* CWinThread::GetThisMessageMap() {
  static const AFX_MSGMAP map = {&CCmdTarget::GetThisMessageMap, kNoEntries};
  return &map;
}
const AFX_MSGMAP* CWinThread::GetMessageMap() const { return GetThisMessageMap(); }

const AFX_MSGMAP* CWinApp::GetThisMessageMap() {
  static const AFX_MSGMAP map = {&CWinThread::GetThisMessageMap, kNoEntries};
  return &map;
}
const AFX_MSGMAP* CWinApp::GetMessageMap() const { return GetThisMessageMap(); }

// The module set-up: the application object is known to the class library
// from its construction until its destruction.
CWinApp::CWinApp(const char* appName) : appName_(appName) {
  std::lock_guard<std::mutex> lock(AppsMutex());
  Apps().push_back(this);
}

CWinApp::~CWinApp() {
  std::lock_guard<std::mutex> lock(AppsMutex());
  auto& apps = Apps();
  apps.erase(std::remove(apps.begin(), apps.end(), this), apps.end());
}
