// How the host answers the module's modal message boxes. A front end supplies
// a BoxAnswerer to the edit path: the command line's answers from an option or
// a person at a terminal, the datasheet server's from the page, and a caller
// that asks the person itself supplies a callback. Each box comes back with
// its answer and how it came about.
//
// Answerers do not own the callbacks they are given; those must outlive them.
// Use from the thread that calls the hooks.
#pragma once

#include <functional>
#include <string>

namespace tolvik_host {

// How an answer came about, as the output reports it.
enum class AnswerSource {
  kOption, kTerminal, kNoTerminal, kScript, kAcknowledged, kCaller,
  // The datasheet: the person answered in the page; or, as the host answers
  // with no handler, nobody answered in time, the page had gone, or the
  // server was stopping.
  kPage, kUnanswered, kPageGone, kServerStopping,
};

// How an answer came about as JSON (an outcome, the history) names it:
// "option", "terminal", "page", "timeout", ...
const char* AnswerSourceKey(AnswerSource source);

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
