/*
 * Gives the class-library calls their host behaviour. A message box gets its answer from
 * hostsdk::AnswerMessageBox, and the answer is then noted in the current call record and trace,
 * where there are any. The message maps hold no handlers and serve to link each class to its base,
 * while the application object registers itself for as long as it lives.
 */
#include "host/afx.h"

#include <string>

#include "hostsdk/app_registry.h"
#include "hostsdk/call_record.h"
#include "hostsdk/message_boxes.h"
#include "hostsdk/trace.h"

namespace {

const char* TypeName(unsigned type) { return type == MB_YESNO ? "MB_YESNO" : type == MB_OK ? "MB_OK" : "other"; }

// Shared by all the maps below: a lone null entry, which is the end mark of an MFC message table.
const AFX_MSGMAP_ENTRY kNoEntries[] = {{0, nullptr}};

}  // namespace

int AfxMessageBox(const char* text, unsigned type, unsigned helpContext) {
  const int answer = hostsdk::AnswerMessageBox(text, type, helpContext);
  if (hostsdk::CallRecord* record = hostsdk::CurrentCallRecord()) {
    record->Add(hostsdk::RecordedOp::kMessageBox, answer, text ? text : "", {}, {}, type);
  }
  if (auto* trace = hostsdk::CurrentTrace()) {
    trace->Add("AfxMessageBox", hostsdk::TraceQuote(text) + " " + TypeName(type) + " help " +
                                    std::to_string(helpContext) + " -> " + std::to_string(answer));
  }
  return answer;
}

CObject::~CObject() = default;

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
  static const AFX_MSGMAP map = {nullptr, kNoEntries};
  return &map;
}
const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

const AFX_MSGMAP* CWinThread::GetThisMessageMap() {
  // The link to the base is a function, not a map, so a search goes from CWinApp through
  // CWinThread to CCmdTarget, whose null link ends it.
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
CWinApp::CWinApp(const char* appName) : appName_(appName) { hostsdk::RegisterApp(this); }

CWinApp::~CWinApp() { hostsdk::UnregisterApp(this); }
