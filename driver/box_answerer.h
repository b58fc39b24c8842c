// How the host answers the module's modal message boxes. A front end supplies
// a BoxAnswerer to the edit path: the console one answers from the --answer
// option, from a person at a terminal ("[y/N]"), or No when there is no
// terminal to ask, and shows an OK box and acknowledges it without input; a
// front end that asks the person itself (a web page) supplies a callback. Each
// box comes back with its answer and how it came about.
//
// Answerers do not own the streams or callbacks they are given; those must
// outlive them. Use from the thread that calls the hooks.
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
enum class AnswerSource {
  kOption, kTerminal, kNoTerminal, kScript, kAcknowledged, kCaller,
  // The datasheet: the person answered in the page; or, as the host answers
  // with no handler, nobody answered in time, the page had gone, or the
  // server was stopping.
  kPage, kUnanswered, kPageGone, kServerStopping,
};

struct ShownBox {
  std::string text;
  unsigned type = 0;
  int answer = 0;
  AnswerSource source = AnswerSource::kAcknowledged;
};

class BoxAnswerer {
 public:
  virtual ~BoxAnswerer() = default;
  // Shows the box as the front end shows boxes and returns it answered
  // (IDOK, IDYES or IDNO).
  virtual ShownBox Answer(const char* text, unsigned type) = 0;
};

// The command line's answerer.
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

// Answers through a function of the caller, which may block until the person
// answers elsewhere; the boxes are reported as answered by the caller.
class CallbackAnswerer : public BoxAnswerer {
 public:
  // ask receives the box (text and type) and returns IDOK, IDYES or IDNO.
  using AskFunction = std::function<int(const std::string& text, unsigned type)>;
  explicit CallbackAnswerer(AskFunction ask) : ask_(std::move(ask)) {}

  ShownBox Answer(const char* text, unsigned type) override;

 private:
  AskFunction ask_;
};

}  // namespace tolvik_host
