// The one JSON schema of the host application's results, shared by the
// command line's --json and the datasheet server's API, so that a script
// gets the same object from either: a stream (as `show --json` and
// GET /api/streams/NAME give it), an edit's outcome (as `--json set` and the
// page's edits give it), a message box waiting for its answer, a failure, the
// store's listing, the store built, and the walkthrough. Stateless functions
// building values; thread-safe.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "edit/edit_path.h"
#include "edit/note.h"
#include "edit/status.h"
#include "edit/stream_status.h"
#include "edit/stream_record.h"
#include "hostsdk/defprop.h"

namespace tolvik_host {

// A JSON object for scripts, indented, ending in a line feed. JSON holds only
// Unicode: a stray byte that is not UTF-8 (from a crafted store, say) is
// written U+FFFD rather than ending the program.
void PrintJson(std::ostream& out, const nlohmann::json& j);
// The same on one line, as an HTTP body.
std::string JsonBody(const nlohmann::json& j);

// A file name under key (path_text.h), with key + "_escaped" set to true
// when it had to be escaped.
void PutPath(nlohmann::json& j, const std::string& key, const std::string& path);

// {name, value, tag, facets}
nlohmann::json SlotJson(const SlotRecord& slot);
// Slots before and after: [{slot, index, before, after}], each a SlotJson or
// null (no slot).
nlohmann::json ChangesJson(const std::vector<SlotChange>& changes);
// {stream, slots}, each slot with shown_value, units, location and
// location_name beside its stored fields.
nlohmann::json StreamJson(const StreamRecord& record);
// The stream's status (stream_status.h): {mass_balance, unknown_units,
// defaulted_differ, component, lines}.
nlohmann::json StatusJson(const StreamStatus& status);
// [{slot (null for none), kind, text}]
nlohmann::json NotesJson(const std::vector<Note>& notes);

// The hook's part of an outcome: hook, slotName, result, messages, changes,
// notes, trace when recorded, the person's edit when there was one, and a
// conversion's slot, units and slots before and after.
nlohmann::json EditReportJson(const EditOutcome& outcome);
// The whole outcome, as `tolvik-host --json set` and `call` print it and the
// datasheet's edits answer it: the above with command, file and saved.
nlohmann::json OutcomeJson(const EditOutcome& outcome);

// A message box as it waits for its answer: {id, text, type, buttons}.
nlohmann::json WaitingBoxJson(uint64_t id, const std::string& text, unsigned type);

// A set refused because its value held its units: the entry meant, as an
// edit's body gives it ({slot, value, units}).
nlohmann::json MeantJson(const std::string& slot, const MeantEntry& meant);

// A refusal or failure: {"error": message}; a conflict adds "conflict": true.
nlohmann::json FailureJson(const Status& status);

// A number with its units as a person writes it ("25\nC" as "25 C").
std::string ValueWithUnits(const std::string& valueText);
// defprop build: the store, its objects and the findings it warned of.
nlohmann::json StoreBuiltJson(const std::string& store, size_t objects,
                              const std::vector<hostsdk::DefPropFinding>& warnings);
// defprop check: {sources, findings: [{file, line, message}]}
nlohmann::json FindingsJson(const std::vector<std::string>& sources,
                            const std::vector<hostsdk::DefPropFinding>& findings);

// The walkthrough.
struct DemoStepText {
  const char* title;
  const char* slot;
  const char* value;
  const char* note;  // what to look at afterwards
};
nlohmann::json DemoStepJson(const DemoStepText& step, const EditOutcome& outcome);
nlohmann::json DemoJson(nlohmann::json steps, const StreamRecord& final, const std::string* keptAt);

}  // namespace tolvik_host
