#include "hostsdk/message_boxes.h"

#include <mutex>

#include "host/afx.h"

namespace hostsdk {
namespace {

std::mutex& HandlerMutex() {
  static std::mutex mutex;
  return mutex;
}
MessageBoxHandler& ProcessHandler() {
  static MessageBoxHandler handler;
  return handler;
}
thread_local MessageBoxHandler threadHandler;

}  // namespace

void SetMessageBoxHandler(MessageBoxHandler handler) {
  std::lock_guard<std::mutex> lock(HandlerMutex());
  ProcessHandler() = std::move(handler);
}

ScopedMessageBoxHandler::ScopedMessageBoxHandler(MessageBoxHandler handler) : previous_(std::move(threadHandler)) {
  threadHandler = std::move(handler);
}

ScopedMessageBoxHandler::~ScopedMessageBoxHandler() { threadHandler = std::move(previous_); }

int AnswerMessageBox(const char* text, unsigned type, unsigned helpContext) {
  const char* shown = text ? text : "";
  if (threadHandler) return threadHandler(shown, type, helpContext);
  MessageBoxHandler handler;
  {
    std::lock_guard<std::mutex> lock(HandlerMutex());
    handler = ProcessHandler();
  }
  if (handler) return handler(shown, type, helpContext);
  return DefaultMessageBoxAnswer(type);
}

int DefaultMessageBoxAnswer(unsigned type) { return type == MB_YESNO ? IDNO : IDOK; }

}  // namespace hostsdk
