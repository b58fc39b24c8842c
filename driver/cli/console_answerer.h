// The command line's answers to the module's message boxes: from the
// --answer option, from a person at a terminal ("[y/N]"), or No when there is
// no terminal to ask; an OK box is shown and acknowledged without input. The
// answerer does not own the streams it is given; those must outlive it. Use
// from the thread that calls the hooks.
#pragma once

#include <deque>
#include <iosfwd>

#include "edit/box_answerer.h"

namespace tolvik_host {

enum class AnswerMode {
  kYes,  // --answer yes
  kNo,   // --answer no
  kAsk,  // ask on a terminal; with none, answer No
};

class ConsoleAnswerer : public BoxAnswerer {
 public:
  // display, when not null, receives each box as it is shown and its answer.
  // A box that asks the person is shown on prompt, where the person looks
  // (the terminal), and the answer read from in.
  ConsoleAnswerer(AnswerMode mode, bool terminal, std::istream& in, std::ostream* display,
                  std::ostream& prompt);

  // Yes/No answers to give first, before the mode applies (the demo's script).
  void Script(std::deque<bool> yesAnswers) { script_ = std::move(yesAnswers); }

  ShownBox Answer(const char* text, unsigned type) override;

 private:
  bool Ask(std::ostream& out);

  AnswerMode mode_;
  bool terminal_;
  std::istream& in_;
  std::ostream* display_;
  std::ostream& prompt_;
  std::deque<bool> script_;
};

}  // namespace tolvik_host
