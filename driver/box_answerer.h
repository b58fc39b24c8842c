// Answers the module's modal message boxes for the host application: from the
// --answer option, from a person at a terminal ("[y/N]"), or No when there is
// no terminal to ask; an OK box is shown and acknowledged without input. A
// demo can script the Yes/No answers. Each box is recorded with its answer.
//
// The answerer does not own its streams; they must outlive it. Use from the
// thread that calls the hooks.
#pragma once

#include <deque>
#include <functional>
#include <iosfwd>
#include <string>

namespace tolvik_host {

enum class AnswerMode {
  kYes,  // --answer yes
  kNo,   // --answer no
  kAsk,  // ask on a terminal; with none, answer No
};

// How an answer came about, as the output reports it.
enum class AnswerSource { kOption, kTerminal, kNoTerminal, kScript, kAcknowledged };

struct ShownBox {
  std::string text;
  unsigned type = 0;
  int answer = 0;
  AnswerSource source = AnswerSource::kAcknowledged;
};

class BoxAnswerer {
 public:
  // display, when not null, receives each box as it is shown and its answer.
  // A box that asks the person is shown on prompt, where the person looks
  // (the terminal), and the answer read from in.
  BoxAnswerer(AnswerMode mode, bool terminal, std::istream& in, std::ostream* display,
              std::ostream& prompt);

  // Yes/No answers to give first, before the mode applies (the demo's script).
  void Script(std::deque<bool> yesAnswers) { script_ = std::move(yesAnswers); }

  // Called with true before a person is asked, false once answered (the
  // stream lock's holder says meanwhile that a question is waiting).
  void OnAsk(std::function<void(bool asking)> onAsk) { onAsk_ = std::move(onAsk); }

  ShownBox Answer(const char* text, unsigned type);

 private:
  bool Ask(std::ostream& out);

  AnswerMode mode_;
  bool terminal_;
  std::istream& in_;
  std::ostream* display_;
  std::ostream& prompt_;
  std::deque<bool> script_;
  std::function<void(bool)> onAsk_;
};

}  // namespace tolvik_host
