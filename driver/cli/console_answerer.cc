/*
 * Settles each message box by the first source that applies: plain acknowledgement for any type
 * but MB_YESNO, then the queued script, the fixed mode, a person at the terminal, and at last No.
 * Ask does the reading for the terminal case and takes only a line whose first visible character
 * is y or Y as Yes.
 */
#include "cli/console_answerer.h"

#include <istream>
#include <ostream>

#include "host/afx.h"
#include "view/text_view.h"

namespace tolvik_host {

ConsoleAnswerer::ConsoleAnswerer(AnswerMode mode, bool terminal, std::istream& in, std::ostream* display,
                                 std::ostream& prompt)
    : mode_(mode), terminal_(terminal), in_(in), display_(display), prompt_(prompt) {}

bool ConsoleAnswerer::Ask(std::ostream& out) {
  out << "  Answer [y/N] " << std::flush;
  std::string line;
  if (!std::getline(in_, line)) {
    out << "\n";
    return false;  // end of input: the safe answer
  }
  size_t start = line.find_first_not_of(" \t\r");
  if (start == std::string::npos) return false;
  char c = line[start];
  return c == 'y' || c == 'Y';
}

ShownBox ConsoleAnswerer::Answer(const char* text, unsigned type) {
  ShownBox box;
  box.text = text ? text : "";
  box.type = type;

  if (type != MB_YESNO) {
    if (display_) PrintBoxShown(*display_, box);
    box.answer = IDOK;
    box.source = AnswerSource::kAcknowledged;
  } else if (!script_.empty()) {
    if (display_) PrintBoxShown(*display_, box);
    box.answer = script_.front() ? IDYES : IDNO;
    // Each entry serves one box; once the script is used up, later boxes fall through to the mode.
    script_.pop_front();
    box.source = AnswerSource::kScript;
  } else if (mode_ != AnswerMode::kAsk) {
    if (display_) PrintBoxShown(*display_, box);
    box.answer = mode_ == AnswerMode::kYes ? IDYES : IDNO;
    box.source = AnswerSource::kOption;
  } else if (terminal_) {
    // When display and prompt are the same stream, the box is printed once, by the next line.
    if (display_ && display_ != &prompt_) PrintBoxShown(*display_, box);
    PrintBoxShown(prompt_, box);
    box.answer = Ask(prompt_) ? IDYES : IDNO;
    box.source = AnswerSource::kTerminal;
  } else {
    if (display_) PrintBoxShown(*display_, box);
    box.answer = IDNO;
    box.source = AnswerSource::kNoTerminal;
  }
  if (display_) PrintBoxAnswer(*display_, box);
  return box;
}

}  // namespace tolvik_host
