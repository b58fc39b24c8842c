/*
 * Turns message box types, answers and answer sources into display text by plain comparison, with
 * a numeric fallback for types and answers it has no name for.
 */
#include "view/box_text.h"

#include "host/afx.h"

namespace tolvik_host {

// The whole type is compared, not masked, so MB_YESNO combined with any style bit gets the "type
// N" label.
std::vector<std::string> Buttons(unsigned type) {
  if (type == MB_OK) return {"OK"};
  if (type == MB_YESNO) return {"Yes", "No"};
  return {"type " + std::to_string(type)};
}

std::string AnswerName(int answer) {
  if (answer == IDOK) return "OK";
  if (answer == IDYES) return "Yes";
  if (answer == IDNO) return "No";
  return std::to_string(answer);
}

const char* AnswerSourceText(AnswerSource source) {
  switch (source) {
    case AnswerSource::kOption: return "given by --answer";
    case AnswerSource::kTerminal: return "given at the terminal";
    case AnswerSource::kNoTerminal: return "no terminal to ask; use --answer yes|no";
    case AnswerSource::kScript: return "scripted";
    case AnswerSource::kAcknowledged: return "acknowledged";
    case AnswerSource::kCaller: return "given by the caller";
    case AnswerSource::kPage: return "given in the page";
    case AnswerSource::kUnanswered: return "nobody answered in time";
    case AnswerSource::kPageGone: return "the page had gone";
    case AnswerSource::kServerStopping: return "the server was stopping";
  }
  // Reached only when the value matches no case above.
  return "";
}

}  // namespace tolvik_host
