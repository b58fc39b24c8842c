// Stand-in host control of the modal message box: the host application (or a
// test) installs the handler that shows a box and returns the answer.
//
// The thread's own handler, when set, takes precedence over the process-wide
// one. With neither, a Yes/No box answers IDNO and an OK box IDOK.
#pragma once

#include <functional>

namespace hostsdk {

using MessageBoxHandler = std::function<int(const char* text, unsigned type, unsigned helpContext)>;

// Process-wide handler; an empty handler restores the default answers.
// Thread-safe.
void SetMessageBoxHandler(MessageBoxHandler handler);

// Installs handler for the calling thread for the scope's lifetime.
class ScopedMessageBoxHandler {
 public:
  explicit ScopedMessageBoxHandler(MessageBoxHandler handler);
  ~ScopedMessageBoxHandler();
  ScopedMessageBoxHandler(const ScopedMessageBoxHandler&) = delete;
  ScopedMessageBoxHandler& operator=(const ScopedMessageBoxHandler&) = delete;

 private:
  MessageBoxHandler previous_;
};

// The answer that the installed handler gives to a box, or the default answer
// when none is installed (what AfxMessageBox shows and returns). Thread-safe.
int AnswerMessageBox(const char* text, unsigned type, unsigned helpContext);

// The answer of a box that nobody answers: IDNO to a Yes/No box, IDOK to any
// other.
int DefaultMessageBoxAnswer(unsigned type);

}  // namespace hostsdk
