/*
 * Answers message boxes in place of a user, taking scripted answers first and falling back to a
 * default by box type.
 */
#include "support/scripted_boxes.h"

#include "host/afx.h"

namespace tolvik_test {

// scope_ is declared last, so the handler is installed after the members it uses and removed
// before they go.
ScriptedBoxes::ScriptedBoxes(int yesNoAnswer)
    : yesNoAnswer_(yesNoAnswer),
      scope_([this](const char* text, unsigned type, unsigned help) { return Answer(text, type, help); }) {}

ScriptedBoxes::~ScriptedBoxes() = default;

int ScriptedBoxes::Answer(const char* text, unsigned type, unsigned helpContext) {
  int answer = type == MB_YESNO ? yesNoAnswer_ : IDOK;
  if (!script_.empty()) {
    answer = script_.front();
    script_.pop_front();
  }
  shown_.push_back({text ? text : "", type, helpContext, answer});
  return answer;
}

}  // namespace tolvik_test
