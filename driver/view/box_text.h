// The names that a message box and its answer are shown by, in the terminal
// and in JSON alike: the buttons of a box type, the answer's button, and how
// the answer came about. Stateless; thread-safe.
#pragma once

#include <string>
#include <vector>

#include "edit/box_answerer.h"

namespace tolvik_host {

// {"OK"}, {"Yes", "No"}, or {"type N"} for a type the host does not show.
std::vector<std::string> Buttons(unsigned type);
// "OK", "Yes", "No", or the number.
std::string AnswerName(int answer);
// How the answer came about, for a person ("given by --answer"); its key in
// JSON is AnswerSourceKey (edit/box_answerer.h).
const char* AnswerSourceText(AnswerSource source);

}  // namespace tolvik_host
