/*
 * Builds JSON values from edit outcomes, stream status, store builds and the demo, and turns such
 * values into text. The larger builders rest on the smaller: SlotJson serves streams, changes and
 * edits, while EditReportJson is the common part that OutcomeJson and DemoStepJson extend with
 * their own keys. A field without a value comes out as null in some places and as an absent key in
 * others, and readers of the output depend on which. The functions share no state.
 */
#include "view/outcome_json.h"

#include "edit/loc_codes.h"
#include "hostsdk/value_text.h"
#include "view/box_text.h"
#include "view/path_text.h"

namespace tolvik_host {

using nlohmann::json;

// ComponentsListing writes this same layout by hand, so a change to the indent, the UTF-8 setting
// or the error handler has to be made there too.
void PrintJson(std::ostream& out, const json& j) {
  out << j.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
}

std::string JsonBody(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// The flag's key is added only when escaping took place, so its absence means the path is literal.
// A null j becomes an object on the first assignment.
void PutPath(json& j, const std::string& key, const std::string& path) {
  bool escaped = false;
  j[key] = JsonPathText(path, escaped);
  if (escaped) j[key + "_escaped"] = true;
}

json SlotJson(const SlotRecord& slot) {
  return {{"name", slot.name}, {"value", slot.value}, {"tag", slot.tag}, {"facets", slot.facets}};
}

json StreamJson(const StreamRecord& record) {
  json slots = json::array();
  for (const SlotRecord& slot : record.slots) {
    json j = SlotJson(slot);
    // The stored text stays under "value"; the split adds to it, so "25\nC" also gives shown_value
    // "25" and units "C".
    const hostsdk::ValueTextParts shown = hostsdk::SplitValueText(slot.value);
    j["shown_value"] = std::string(shown.value);
    j["units"] = std::string(shown.units);
    LocMarker loc = ReadLoc(slot.facets);
    // "location" is present in all three cases, as a number, the unparsed text or null;
    // "location_name" exists only beside a number.
    if (loc.kind == LocMarker::Kind::kNumber) {
      j["location"] = loc.number;
      j["location_name"] = LocName(loc.number);
    } else if (loc.kind == LocMarker::Kind::kNotNumber) {
      j["location"] = loc.text;
    } else {
      j["location"] = nullptr;
    }
    slots.push_back(std::move(j));
  }
  return {{"stream", record.stream}, {"slots", std::move(slots)}};
}

json NotesJson(const std::vector<Note>& notes) {
  json list = json::array();
  for (const Note& note : notes)
    list.push_back({{"slot", note.slot.empty() ? json(nullptr) : json(note.slot)}, {"kind", note.kind}, {"text", note.text}});
  return list;
}

json StatusJson(const StreamStatus& status) {
  const FlowBalance& b = status.balance;
  // Stays null when there is no total to balance against.
  json balance = nullptr;
  if (b.hasTotal) {
    json flows = json::array();
    for (const MassFlowEntry& f : b.flows)
      flows.push_back({{"slot", f.slot}, {"value", f.value}, {"units", f.units}, {"flow", f.flow},
                       {"in_total_units", b.converted ? json(f.inTotalUnits) : json(nullptr)}});
    // The order of the tests matters: inBalance counts only once the flows are converted and
    // judged. With converted true and judged false the state is "no phase flows", whatever
    // inBalance holds.
    const char* state = !b.converted ? "not in one unit" : !b.judged ? "no phase flows" : b.inBalance ? "in balance"
                                                                                                        : "out of balance";
    // The sum and the difference need one common unit, so they are null unless converted; the
    // total is given either way.
    balance = {{"state", state},
               {"units", b.units},
               {"mixed_units", b.mixedUnits},
               {"phase_sum", b.converted ? json(b.phaseSum) : json(nullptr)},
               {"total", b.total},
               {"difference", b.converted ? json(b.difference) : json(nullptr)},
               {"flows", std::move(flows)}};
  }
  json unknown = json::array();
  for (const UnknownUnits& u : status.unknownUnits) unknown.push_back({{"slot", u.slot}, {"units", u.units}});
  json differ = json::array();
  for (const DefaultedDiffers& d : status.defaultedDiffer)
    differ.push_back({{"slot", d.slot}, {"value", d.value}, {"from_set", d.fromSet ? json(*d.fromSet) : json(nullptr)}});
  // Null when the status has no component, which differs from a component with in_store false.
  json component = nullptr;
  if (status.component) {
    const NamedComponent& c = *status.component;
    component = {{"name", c.name}, {"set", c.set}, {"in_store", c.inStore}, {"store_readable", c.storeReadable},
                 {"closest", c.closest}};
  }
  json j = {{"mass_balance", std::move(balance)},
            {"unknown_units", std::move(unknown)},
            {"defaulted_differ", std::move(differ)},
            {"component", std::move(component)},
            {"lines", NotesJson(status.lines)}};
  PutPath(j, "store", status.store);
  return j;
}
json ChangesJson(const std::vector<SlotChange>& changes) {
  json list = json::array();
  for (const SlotChange& change : changes) {
    // At least one side must be present, because before is dereferenced whenever after is missing.
    // A removed slot has only before and takes its name from there; a renamed one is listed under
    // its new name.
    const SlotRecord& any = change.after ? *change.after : *change.before;
    list.push_back({{"slot", any.name},
                    {"index", change.index},
                    {"before", change.before ? SlotJson(*change.before) : json(nullptr)},
                    {"after", change.after ? SlotJson(*change.after) : json(nullptr)}});
  }
  return list;
}

json EditReportJson(const EditOutcome& outcome) {
  json j;
  // Without a report the lists are still present but empty, so a script can loop over them
  // untested; slotName and trace are left out.
  if (outcome.report) {
    const HookReport& report = *outcome.report;
    json messages = json::array();
    for (const ShownBox& box : report.boxes)
      messages.push_back({{"text", box.text},
                          {"type", box.type},
                          {"buttons", Buttons(box.type)},
                          {"answer", AnswerName(box.answer)},
                          {"answered_by", AnswerSourceKey(box.source)}});
    j = {{"hook", report.hook},
         {"slotName", report.slotName},
         {"result", report.result},
         {"messages", std::move(messages)},
         {"changes", ChangesJson(report.changes)},
         {"notes", NotesJson(report.notes)}};
    // An absent trace means that none was recorded, while an empty array means that nothing
    // happened during the recording.
    if (report.traced) {
      json trace = json::array();
      for (const hostsdk::TraceEvent& e : report.trace) trace.push_back({{"op", e.op}, {"detail", e.detail}});
      j["trace"] = std::move(trace);
    }
  } else {
    j = {{"hook", nullptr},
         {"result", nullptr},
         {"messages", json::array()},
         {"changes", json::array()},
         {"notes", json::array()}};
  }
  // An edit must carry both its before and its after record, as both are dereferenced here
  // untested.
  if (outcome.edit) {
    j["edit"] = {{"slot", outcome.edit->after->name},
                 {"before", SlotJson(*outcome.edit->before)},
                 {"after", SlotJson(*outcome.edit->after)}};
  }
  if (outcome.conversion) {
    j["conversion"] = {{"slot", outcome.conversion->slot},
                       {"units", outcome.conversion->units},
                       {"slots", ChangesJson(outcome.conversion->slots)}};
  }
  return j;
}

// Adds the command's own keys to the shared report. nlohmann's default object sorts its keys, so
// the order of these assignments does not show in the output.
json OutcomeJson(const EditOutcome& outcome) {
  json j = EditReportJson(outcome);
  j["command"] = outcome.command;
  PutPath(j, "file", outcome.file);
  j["saved"] = outcome.saved;
  j["durable"] = outcome.durable;
  if (outcome.movedTo) PutPath(j, "moved_to", *outcome.movedTo);
  if (!outcome.historyEntry.empty()) j["history_entry"] = outcome.historyEntry;
  return j;
}

json WaitingBoxJson(uint64_t id, const std::string& text, unsigned type) {
  return {{"id", id}, {"text", text}, {"type", type}, {"buttons", Buttons(type)}};
}

json MeantJson(const std::string& slot, const MeantEntry& meant) {
  return {{"slot", slot}, {"value", meant.value}, {"units", meant.units}};
}

json FailureJson(const Status& status) {
  json j = {{"error", status.message()}};
  if (status.code() == StatusCode::kConflict) j["conflict"] = true;
  return j;
}

// The blank goes in only when there are units, so a bare "25" stays "25" with nothing trailing.
std::string ValueWithUnits(const std::string& valueText) {
  const hostsdk::ValueTextParts shown = hostsdk::SplitValueText(valueText);
  return shown.units.empty() ? std::string(shown.value) : std::string(shown.value) + " " + std::string(shown.units);
}

namespace {

json FindingList(const std::vector<hostsdk::DefPropFinding>& findings) {
  json list = json::array();
  for (const hostsdk::DefPropFinding& f : findings) {
    json j = {{"line", f.line}, {"message", f.message}};
    PutPath(j, "file", f.source);
    list.push_back(std::move(j));
  }
  return list;
}

}  // namespace

json StoreBuiltJson(const std::string& store, size_t objects, const std::vector<hostsdk::DefPropFinding>& warnings) {
  json j = {{"objects", objects}, {"warnings", FindingList(warnings)}};
  PutPath(j, "store", store);
  return j;
}

json FindingsJson(const std::vector<std::string>& sources, const std::vector<hostsdk::DefPropFinding>& findings) {
  json files = json::array();
  for (const std::string& source : sources) {
    // An array element has no key to hang an "_escaped" flag on, so the result is dropped here;
    // the findings' own "file" entries do carry it.
    bool escaped = false;
    files.push_back(JsonPathText(source, escaped));
  }
  return {{"sources", std::move(files)}, {"findings", FindingList(findings)}};
}

// Built on the report rather than on OutcomeJson, so a step has no command, file or saved keys.
json DemoStepJson(const DemoStepText& step, const EditOutcome& outcome) {
  json j = EditReportJson(outcome);
  j["step"] = step.title;
  return j;
}

json DemoJson(json steps, const StreamRecord& final, const std::string* keptAt) {
  json j = {{"command", "demo"}, {"steps", std::move(steps)}, {"final", StreamJson(final)}};
  // A null keptAt leaves the "file" key out altogether.
  if (keptAt) PutPath(j, "file", *keptAt);
  return j;
}

}  // namespace tolvik_host
