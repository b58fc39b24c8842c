#include "edit/box_answerer.h"

namespace tolvik_host {

ShownBox CallbackAnswerer::Answer(const char* text, unsigned type) {
  ShownBox box;
  box.text = text ? text : "";
  box.type = type;
  box.answer = ask_(box.text, type);
  box.source = AnswerSource::kCaller;
  return box;
}

}  // namespace tolvik_host
