// Everything that tolvik-host prints, in one place: the stream table, message
// boxes as they are shown, the outcome of an edit as text for a person (live,
// as an EditObserver) and as JSON for scripts, the store listing, the
// walkthrough's steps and the one-line errors. Stateless functions writing to
// the stream they are given; the JSON forms are built here and nowhere else,
// so every front end that prints an edit's outcome prints the same object.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "box_answerer.h"
#include "edit_path.h"
#include "hook_run.h"
#include "hostsdk/defprop.h"
#include "hostsdk/text_quote.h"
#include "stream_file.h"

namespace tolvik_host {

// Every text from a file, an argument or a hook is printed through the
// host's QuoteText: quoted where it is one value or name, bare in table cells,
// inline in whole messages and file names.
using hostsdk::QuoteForm;
using hostsdk::QuoteText;

// A value text split as the host shows it: the value before the first line
// feed and the units after it (trimmed).
struct ShownValue {
  std::string value;
  std::string units;
};
ShownValue SplitValue(const std::string& valueText);

std::vector<std::string> Buttons(unsigned type);
std::string AnswerName(int answer);

// A JSON object for scripts, indented, ending in a line feed. JSON holds only
// Unicode: a stray byte that is not UTF-8 (from a crafted store, say) is
// written U+FFFD rather than ending the program.
void PrintJson(std::ostream& out, const nlohmann::json& j);

// A file name in JSON: as it is when it is UTF-8; otherwise, since a JSON text
// holds only Unicode, with each backslash doubled and each byte outside a
// valid UTF-8 sequence written \xHH (so it reads back exactly), and
// key + "_escaped" set to true.
void PutPath(nlohmann::json& j, const std::string& key, const std::string& path);

// A file name or a whole message as a line of text shows it: what would act
// on a terminal escaped, quotes and backslashes as they are.
inline std::string InlineText(const std::string& text) { return QuoteText(text, QuoteForm::kInline); }

// "tolvik-host: message" and a line feed.
void PrintError(std::ostream& err, const std::string& message);

// show
void PrintStreamTable(std::ostream& out, const StreamRecord& record);
nlohmann::json StreamJson(const StreamRecord& record);

// A message box as it is shown, then its answer.
void PrintBoxShown(std::ostream& out, const ShownBox& box);
void PrintBoxAnswer(std::ostream& out, const ShownBox& box);

// set and call as text: the person's edit, the hook line before the call,
// (boxes follow live through the answerer), then the result, the changes and
// the trace.
class TextEditView : public EditObserver {
 public:
  explicit TextEditView(std::ostream& out) : out_(out) {}
  void Edited(const SlotChange& edit) override;
  void HookStarting(const std::string& hook, const std::string& slotName) override;
  void HookReturned(const HookReport& report) override;
  void NoHook(const std::string& slot) override;

 private:
  std::ostream& out_;
};
// The last line of a set or call that saved.
void PrintSaved(std::ostream& out, const EditOutcome& outcome);

nlohmann::json SlotJson(const SlotRecord& slot);
// The hook's part of an outcome: hook, slotName, result, messages, changes,
// trace when recorded, and the person's edit when there was one.
nlohmann::json EditReportJson(const EditOutcome& outcome);
// The whole outcome, as `tolvik-host --json set` and `call` print it: the
// above with command, file and saved.
nlohmann::json OutcomeJson(const EditOutcome& outcome);

// components: the default property sets of a store with their phase case,
// and how many shared parents they inherit from.
struct ComponentSet {
  std::string name;       // the set's object name
  std::string component;  // the component it is named after
  hostsdk::PhaseCase phase = hostsdk::PhaseCase::kUnknown;
  std::string temperature, pressure;  // value texts ("25\nC"), as the set resolves them
  std::string source;                 // the set's "SOURCE" text
};
// One row a set: name, phase, state (temperature, pressure) and source.
void PrintComponents(std::ostream& out, bool json, const std::string& store,
                     const std::vector<ComponentSet>& sets, size_t parents);
// defprop build
void PrintStoreBuilt(std::ostream& out, bool json, const std::string& store, size_t objects);

// The walkthrough.
struct DemoStepText {
  const char* title;
  const char* slot;
  const char* value;
  const char* note;  // what to look at afterwards
};
void PrintDemoStart(std::ostream& out, const std::string& sample);
void PrintDemoStep(std::ostream& out, int number, const DemoStepText& step, const EditOutcome& outcome);
nlohmann::json DemoStepJson(const DemoStepText& step, const EditOutcome& outcome);
void PrintDemoEnd(std::ostream& out, const StreamRecord& final, const std::string* keptAt);
nlohmann::json DemoJson(nlohmann::json steps, const StreamRecord& final, const std::string* keptAt);

}  // namespace tolvik_host
