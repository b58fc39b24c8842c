/*
 * Picks the answer to a message box: the calling thread's handler is asked first, then the
 * process-wide one, then a fixed default. ScopedMessageBoxHandler swaps the thread's handler for
 * its own lifetime. Threads share the process-wide handler alone, so the mutex guards just that
 * one.
 */
#include "hostsdk/message_boxes.h"

#include <mutex>

#include "control/thread_exit.h"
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
// The calling thread's own handler (control/thread_exit.h).
MessageBoxHandler& ThreadHandler() { return ThreadOwned<MessageBoxHandler>(); }

}  // namespace

void SetMessageBoxHandler(MessageBoxHandler handler) {
  std::lock_guard<std::mutex> lock(HandlerMutex());
  ProcessHandler() = std::move(handler);
}

// Keeps the displaced handler, so nested scopes must end in reverse order, on the thread that made
// them.
ScopedMessageBoxHandler::ScopedMessageBoxHandler(MessageBoxHandler handler) : previous_(std::move(ThreadHandler())) {
  ThreadHandler() = std::move(handler);
}

ScopedMessageBoxHandler::~ScopedMessageBoxHandler() { ThreadHandler() = std::move(previous_); }

int AnswerMessageBox(const char* text, unsigned type, unsigned helpContext) {
  const char* shown = text ? text : "";
  if (const MessageBoxHandler& own = ThreadHandler()) return own(shown, type, helpContext);
  // Copied under the lock and called outside it, so a handler may call SetMessageBoxHandler
  // without deadlock.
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
