/*
 * Puts a box to the caller's function, and gives each answer source the fixed name that JSON
 * output uses.
 */
#include "edit/box_answerer.h"

namespace tolvik_host {

ShownBox CallbackAnswerer::Answer(const char* text, unsigned type) {
  ShownBox box;
  // A null text becomes an empty one, so ask_ can rely on a string.
  box.text = text ? text : "";
  box.type = type;
  box.answer = ask_(box.text, type);
  box.source = AnswerSource::kCaller;
  return box;
}

const char* AnswerSourceKey(AnswerSource source) {
  switch (source) {
    case AnswerSource::kOption: return "option";
    case AnswerSource::kTerminal: return "terminal";
    case AnswerSource::kNoTerminal: return "no-terminal";
    case AnswerSource::kScript: return "script";
    case AnswerSource::kAcknowledged: return "acknowledged";
    case AnswerSource::kCaller: return "caller";
    case AnswerSource::kPage: return "page";
    case AnswerSource::kUnanswered: return "timeout";
    case AnswerSource::kPageGone: return "page-gone";
    case AnswerSource::kServerStopping: return "shutdown";
  }
  // Reached only by a value outside the enumeration; a new source needs its own case above.
  return "";
}

}  // namespace tolvik_host
