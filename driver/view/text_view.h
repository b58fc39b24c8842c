// What tolvik-host shows a person on the terminal: the stream table, message
// boxes as they are shown and answered, the outcome of an edit as it happens
// (an EditObserver, so that a question follows what led to it), the store's
// listing, the walkthrough's steps and the one-line errors. Every text that
// comes from a file, an argument or a hook is shown through the host's
// QuoteText: quoted where it is one value or name, bare in table cells,
// inline in whole messages and file names, so that each byte shows and none
// acts on the terminal. Stateless functions writing to the stream they are
// given; the JSON forms are in outcome_json.h.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "edit/box_answerer.h"
#include "edit/edit_path.h"
#include "edit/hook_run.h"
#include "edit/status.h"
#include "edit/note.h"
#include "edit/stream_record.h"
#include "edit/stream_status.h"
#include "hostsdk/defprop.h"
#include "hostsdk/text_quote.h"
#include "view/outcome_json.h"

namespace tolvik_host {

// A file name or a whole message as a line of text shows it: what would act
// on a terminal escaped, quotes and backslashes as they are.
inline std::string InlineText(const std::string& text) {
  return hostsdk::QuoteText(text, hostsdk::QuoteForm::kInline);
}

// "tolvik-host: message" and a line feed.
void PrintError(std::ostream& err, const std::string& message);

// show: the table, then the stream's status lines, where any applies.
void PrintStreamTable(std::ostream& out, const StreamRecord& record);
void PrintStatus(std::ostream& out, const StreamStatus& status);

// Notes, one line each after indent and label ("note: ").
void PrintNotes(std::ostream& out, const std::vector<Note>& notes, const std::string& label, const std::string& indent);

// "N slots changed:" and each slot's name, its value, tag and facets before
// and after ("no slot changed").
void PrintChanges(std::ostream& out, const std::vector<SlotChange>& changes);

// A message box as it is shown, then its answer.
void PrintBoxShown(std::ostream& out, const ShownBox& box);
void PrintBoxAnswer(std::ostream& out, const ShownBox& box);

// set, call and convert as text: the person's edit or the conversion, the
// hook line before the call, (boxes follow live through the answerer), then
// the result, the changes, the trace and the notes.
class TextEditView : public EditObserver {
 public:
  explicit TextEditView(std::ostream& out) : out_(out) {}
  void Edited(const SlotChange& edit) override;
  void Converted(const UnitsConversion& conversion) override;
  void HookStarting(const std::string& hook, const std::string& slotName) override;
  void HookReturned(const HookReport& report) override;
  void NoHook(const std::string& slot) override;

 private:
  std::ostream& out_;
};
// A text as one word of a shell's command line: as it is when it needs no
// quotes, else in double quotes, else in single quotes.
std::string ShellWord(const std::string& text);
// The command line of the set that was meant when a value held its units:
// tolvik-host set PATH SLOT VALUE UNITS.
std::string MeantCommandText(const std::string& path, const std::string& slot, const MeantEntry& meant);

// The last line of a set, call or convert that saved.
void PrintSaved(std::ostream& out, const EditOutcome& outcome);

// defprop build, and how many of its findings it warned of.
void PrintStoreBuilt(std::ostream& out, const std::string& store, size_t objects, size_t warnings);

// The store builder's findings, one line each: "FILE:LINE: MESSAGE", after
// the program's name as an error ("tolvik-host: FILE:LINE: ...") or with
// "warning: " before the message as a warning.
enum class FindingForm { kFinding, kError, kWarning };
void PrintFindings(std::ostream& out, const std::vector<hostsdk::DefPropFinding>& findings, FindingForm form);
// defprop check's last line: "no findings in 3 source files", "2 findings in 1 source file".
void PrintFindingsSummary(std::ostream& out, size_t sources, size_t findings);
// Why a strict build built nothing.
std::string FindingsRefusal(const std::vector<hostsdk::DefPropFinding>& findings);

// The walkthrough.
void PrintDemoStart(std::ostream& out, const std::string& sample);
void PrintDemoStep(std::ostream& out, int number, const DemoStepText& step, const EditOutcome& outcome);
void PrintDemoEnd(std::ostream& out, const StreamRecord& final, const std::string* keptAt);

}  // namespace tolvik_host
