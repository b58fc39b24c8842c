// A scripted user for message boxes: answers each box from a script (or a
// default) and records every box shown on this thread while it lives.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "hostsdk/message_boxes.h"

namespace tolvik_test {

struct ShownBox {
  std::string text;
  unsigned type;
  unsigned helpContext;
  int answer;
};

class ScriptedBoxes {
 public:
  // yesNoAnswer answers Yes/No boxes once the script is used up.
  explicit ScriptedBoxes(int yesNoAnswer = 7 /* IDNO */);
  ~ScriptedBoxes();

  void Script(std::initializer_list<int> answers) { script_.insert(script_.end(), answers); }
  const std::vector<ShownBox>& Shown() const { return shown_; }

 private:
  int Answer(const char* text, unsigned type, unsigned helpContext);

  int yesNoAnswer_;
  std::deque<int> script_;
  std::vector<ShownBox> shown_;
  hostsdk::ScopedMessageBoxHandler scope_;
};

}  // namespace tolvik_test
