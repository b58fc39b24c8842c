/*
 * Turns streams, hook reports, component lists and walkthrough steps into text for a person or
 * JSON for a program. Both forms are built from the same records: SplitValue parts a number from
 * its units, ReadLoc finds the location in the facets, and text output goes through quoting
 * helpers so that odd bytes cannot upset the layout. EditReportJson is the common base that
 * OutcomeJson and DemoStepJson extend, and PrintJson writes the finished object. TextEditView
 * prints an edit piece by piece as its events arrive, while the other functions print a finished
 * result in one go. Nothing is kept between calls apart from the stream that a TextEditView writes
 * to.
 */
#include "printing.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "host/afx.h"
#include "hostsdk/defprop.h"
#include "loc_codes.h"

namespace tolvik_host {
namespace {

// Strips blanks at both ends and leaves inner ones: " C\r" has its first and last non-blank at
// index 1 and gives "C".
std::string Trim(const std::string& text) {
  const char* blanks = " \t\r\n\v\f";
  size_t begin = text.find_first_not_of(blanks);
  // Text of blanks alone, or none, has no first character to keep; without this return, substr
  // would be called with npos and throw.
  if (begin == std::string::npos) return "";
  size_t end = text.find_last_not_of(blanks);
  return text.substr(begin, end - begin + 1);
}

// A table cell: every byte shows, without quotes around it.
std::string Cell(const std::string& text) { return QuoteText(text, QuoteForm::kBare); }

}  // namespace

// Stores a file path under key so that no byte is lost, although JSON text must be UTF-8 and a
// path need not be. A reader has to undo the escapes only when key + "_escaped" is present.
void PutPath(nlohmann::json& j, const std::string& key, const std::string& path) {
  // A valid path is stored as it is, with its backslashes single; only the flag below tells the
  // two forms apart.
  if (hostsdk::IsValidUtf8(path)) {
    j[key] = path;
    return;
  }
  std::string escaped;
  for (size_t i = 0; i < path.size();) {
    // Tries 1, 2, 3 and then 4 bytes, the longest UTF-8 character, until the piece is valid by
    // itself. A length of 5 means that no character starts here.
    size_t length = 1;
    while (length <= 4 && !hostsdk::IsValidUtf8(std::string_view(path).substr(i, length))) ++length;
    // Only one byte is escaped before the search starts again at the next, so a valid character
    // after a bad byte survives. A path that ends in the cut-off bytes E2 82 gets \xE2 and then
    // \x82.
    if (length > 4 || i + length > path.size()) {
      char hex[8];
      // Without the cast a byte of 80 or above could be sign-extended, and FF would print as
      // FFFFFFFF.
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(path[i]));
      escaped += hex;
      length = 1;
    } else if (path[i] == '\\') {
      // Doubled so that a backslash that is really in the name cannot be mistaken for the start of
      // an escaped byte.
      escaped += "\\\\";
    } else {
      escaped.append(path, i, length);
    }
    i += length;
  }
  j[key] = escaped;
  j[key + "_escaped"] = true;
}

namespace {

// Wording for people, put in parentheses after the answer. The switch has no default, so a
// compiler can warn when a new AnswerSource lacks a case here.
std::string SourceText(AnswerSource source) {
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
  return "";
}

// The machine-readable counterpart of SourceText, written as "answered_by". Programs may compare
// these words, so changing one changes the JSON format; note that kUnanswered is "timeout" and
// kServerStopping is "shutdown".
const char* SourceKey(AnswerSource source) {
  switch (source) {
    case AnswerSource::kOption: return "option";
    case AnswerSource::kTerminal: return "terminal";
    case AnswerSource::kNoTerminal: return "no-terminal";
    case AnswerSource::kScript: return "script";
    case AnswerSource::kAcknowledged: return "acknowledged";
    case AnswerSource::kCaller: return "caller";
    case AnswerSource::kPage: return "page";
    case AnswerSource::kUnanswered: return "timeout";
    case AnswerSource::kPageGone: return "page-gone";
    case AnswerSource::kServerStopping: return "shutdown";
  }
  return "";
}

// Shows the value whole, with the line feed between number and units still in it, unlike Shown,
// which joins the two for reading.
std::string SlotState(const SlotRecord& slot) {
  return "value " + QuoteText(slot.value) + ", tag " + std::to_string(slot.tag) + ", facets " +
         QuoteText(slot.facets);
}

void PrintChanges(std::ostream& out, const std::vector<SlotChange>& changes) {
  if (changes.empty()) {
    out << "no slot changed\n";
    return;
  }
  out << changes.size() << (changes.size() == 1 ? " slot changed:\n" : " slots changed:\n");
  for (const SlotChange& change : changes) {
    // A slot that was added has no before and one that was removed has no after, so the name comes
    // from whichever side exists. A change must have at least one of them.
    const SlotRecord& any = change.after ? *change.after : *change.before;
    out << "  " << Cell(any.name) << "\n";
    out << "    before: " << (change.before ? SlotState(*change.before) : "(no slot)") << "\n";
    out << "    after:  " << (change.after ? SlotState(*change.after) : "(no slot)") << "\n";
  }
}

// The recorded host calls, numbered, each line after indent.
void PrintTrace(std::ostream& out, const HookReport& report, const std::string& indent) {
  out << indent << "trace (" << report.trace.size()
      << (report.trace.size() == 1 ? " host call):\n" : " host calls):\n");
  // Numbers start at 1, and a call without detail gets no blank after its name, so no line ends in
  // one.
  for (size_t i = 0; i < report.trace.size(); ++i)
    out << indent << "  " << (i + 1) << ". " << report.trace[i].op << (report.trace[i].detail.empty() ? "" : " ")
        << InlineText(report.trace[i].detail) << "\n";
}

// A value as the walkthrough's table shows it: "(none)" for no value, units
// after a blank, control characters escaped.
std::string Shown(const SlotRecord& slot) {
  ShownValue v = SplitValue(slot.value);
  // Only an empty number becomes "(none)"; units are still added, so "\nC" shows as "(none) C".
  std::string value = v.value.empty() ? "(none)" : v.value;
  if (!v.units.empty()) value += " " + v.units;
  return Cell(value);
}

// Prints one line per change, for the walkthrough. It reads both before and after of each change,
// so it is meant for slots that exist on both sides; PrintChanges handles added and removed ones.
void PrintCompactChanges(std::ostream& out, const std::vector<SlotChange>& changes) {
  if (changes.empty()) {
    out << "    nothing changed\n";
    return;
  }
  // The starting widths are the lengths of the headings SLOT, BEFORE and AFTER, so a column is
  // never narrower than its title.
  size_t wName = 4, wBefore = 6, wAfter = 5;
  for (const SlotChange& c : changes) {
    wName = std::max(wName, Cell(c.after->name).size());
    wBefore = std::max(wBefore, Shown(*c.before).size());
    wAfter = std::max(wAfter, Shown(*c.after).size());
  }
  // The subtraction is unsigned, so s must not be longer than w. That holds because the widths
  // were measured on the very texts that are padded, and it must stay so if a column's text
  // changes.
  auto pad = [](const std::string& s, size_t w) { return s + std::string(w - s.size() + 2, ' '); };
  out << "    " << pad("SLOT", wName) << pad("BEFORE", wBefore) << pad("AFTER", wAfter) << "TAG   LOCATION\n";
  for (const SlotChange& c : changes) {
    std::string tag = std::to_string(c.after->tag);
    // The tag column is 6 wide, like "TAG   " in the heading: a tag of 4 characters gets 2 blanks.
    // A tag of 6 or more gets a single blank, which shifts the line but keeps the columns apart.
    out << "    " << pad(Cell(c.after->name), wName) << pad(Shown(*c.before), wBefore)
        << pad(Shown(*c.after), wAfter) << tag << std::string(tag.size() < 6 ? 6 - tag.size() : 1, ' ')
        << Cell(DescribeLoc(ReadLoc(c.after->facets))) << "\n";
  }
}

}  // namespace

// Splits at the first line feed: "25\n C " gives "25" and "C". The number part is not trimmed, the
// units are, and text without a line feed is all value with empty units.
ShownValue SplitValue(const std::string& valueText) {
  size_t lf = valueText.find('\n');
  if (lf == std::string::npos) return {valueText, ""};
  return {valueText.substr(0, lf), Trim(valueText.substr(lf + 1))};
}

// Compares the whole type, not its button bits, so a type with any further flag set is shown by
// its number.
std::vector<std::string> Buttons(unsigned type) {
  if (type == MB_OK) return {"OK"};
  if (type == MB_YESNO) return {"Yes", "No"};
  return {"type " + std::to_string(type)};
}

// An answer other than OK, Yes or No is shown as its number instead of being hidden.
std::string AnswerName(int answer) {
  if (answer == IDOK) return "OK";
  if (answer == IDYES) return "Yes";
  if (answer == IDNO) return "No";
  return std::to_string(answer);
}

namespace {

// Rows of cells as aligned columns: every column but the last padded to its
// widest cell and two blanks, trailing blanks dropped.
void PrintColumns(std::ostream& out, const std::vector<std::vector<std::string>>& rows) {
  // The first pass measures and the second prints, since the width of a column is known only after
  // its last row. Rows may differ in length; the list of widths grows to the longest and never
  // shrinks.
  std::vector<size_t> width;
  for (const auto& row : rows) {
    width.resize(std::max(width.size(), row.size()), 0);
    for (size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
  }
  for (const auto& row : rows) {
    std::string line;
    for (size_t c = 0; c < row.size(); ++c) {
      line += row[c];
      // Fills up to the widest cell plus 2: "SLOT" above "PRESSURE" gets 8 - 4 + 2 = 6 blanks. The
      // width is at least the size of each cell in its column, so the unsigned difference cannot
      // wrap.
      if (c + 1 < row.size()) line += std::string(width[c] - row[c].size() + 2, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << "\n";
  }
}

// A number with its units as a person writes it ("25\nC" as "25 C").
std::string ValueWithUnits(const std::string& valueText) {
  // Returns the text unescaped, because the JSON list needs it raw; the table passes it through
  // Cell.
  ShownValue shown = SplitValue(valueText);
  return shown.units.empty() ? shown.value : shown.value + " " + shown.units;
}

}  // namespace

void PrintStreamTable(std::ostream& out, const StreamRecord& record) {
  // The headings are an ordinary first row, so they count in the column widths.
  std::vector<std::vector<std::string>> rows = {{"SLOT", "VALUE", "UNITS", "TAG", "LOCATION"}};
  for (const SlotRecord& slot : record.slots) {
    ShownValue shown = SplitValue(slot.value);
    rows.push_back({Cell(slot.name), Cell(shown.value), Cell(shown.units), std::to_string(slot.tag),
                    Cell(DescribeLoc(ReadLoc(slot.facets)))});
  }
  out << "stream " << Cell(record.stream) << " (" << record.slots.size()
      << (record.slots.size() == 1 ? " slot)\n" : " slots)\n");
  PrintColumns(out, rows);
}

// The slot exactly as stored, with number and units in one "value". StreamJson adds the split
// form, while changes and edits carry just these four fields.
nlohmann::json SlotJson(const SlotRecord& slot) {
  return {{"name", slot.name}, {"value", slot.value}, {"tag", slot.tag}, {"facets", slot.facets}};
}

nlohmann::json StreamJson(const StreamRecord& record) {
  nlohmann::json slots = nlohmann::json::array();
  for (const SlotRecord& slot : record.slots) {
    nlohmann::json j = SlotJson(slot);
    ShownValue shown = SplitValue(slot.value);
    j["shown_value"] = shown.value;
    j["units"] = shown.units;
    // "location" is a number, a text or null, depending on what the facets hold, and
    // "location_name" appears only with a number. Readers must therefore check the type before
    // using it.
    LocMarker loc = ReadLoc(slot.facets);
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

void PrintBoxShown(std::ostream& out, const ShownBox& box) {
  std::string buttons;
  for (const std::string& b : Buttons(box.type)) buttons += (buttons.empty() ? "" : "/") + b;
  // Flushed because the answer may be a person's: the question must be on the screen before
  // anything waits for it.
  out << "message box [" << buttons << "]: " << QuoteText(box.text) << "\n" << std::flush;
}

// Kept apart from PrintBoxShown so that the question can be printed before an answer exists; call
// it once box.answer and box.source are set.
void PrintBoxAnswer(std::ostream& out, const ShownBox& box) {
  out << "  answer: " << AnswerName(box.answer) << " (" << SourceText(box.source) << ")\n";
}

void PrintJson(std::ostream& out, const nlohmann::json& j) {
  // By default dump throws on bytes that are not UTF-8, which slot texts may contain. With the
  // replace handler each bad sequence becomes U+FFFD and the object is still written; paths keep
  // their bytes because PutPath has escaped them before.
  out << j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

void PrintError(std::ostream& err, const std::string& message) {
  err << "tolvik-host: " << InlineText(message) << "\n";
}

void TextEditView::Edited(const SlotChange& edit) {
  // The words in parentheses are fixed text and not read from the edit; the facets actually stored
  // are in the "after" line. Both sides of the edit must be present.
  out_ << "edit " << Cell(edit.after->name) << " (user-entered, Loc=2000)\n";
  out_ << "    before: " << SlotState(*edit.before) << "\n";
  out_ << "    after:  " << SlotState(*edit.after) << "\n";
}

void TextEditView::HookStarting(const std::string& hook, const std::string& slotName) {
  // Flushed so that the line is out before the hook runs, which may ask a question or take its
  // time.
  out_ << "hook " << hook << " (slotName " << QuoteText(slotName) << ")\n" << std::flush;
}

void TextEditView::HookReturned(const HookReport& report) {
  // Only the absence of boxes is noted here; this method does not print the ones that were shown.
  if (report.boxes.empty()) out_ << "no message box\n";
  out_ << "result " << report.result << "\n";
  PrintChanges(out_, report.changes);
  // The hint is for an untraced run in which the hook reported 0 and changed nothing. With a trace
  // it is left out, since the host calls printed below show how far the hook came.
  if (report.hook == "PFCUpdate" && report.result == 0 && report.changes.empty() && !report.traced) {
    // The hook itself says nothing about why it stopped; point at the causes.
    out_ << "PFCUpdate stops with no change when a TEMPERATURE or PRESSURE that you gave (a number with\n"
            "units, not marked defaulted) blocks the defaults, when the store has no set named after the\n"
            "component with \""
         << hostsdk::DefaultSetName("")
         << "\", or when the report core has no user instance; --trace shows\n"
            "which step it was.\n";
  }
  // Depends on whether tracing was on, not on whether calls were recorded, so a traced hook
  // without any prints "trace (0 host calls):".
  if (report.traced) PrintTrace(out_, report, "");
}

void TextEditView::NoHook(const std::string& slot) {
  out_ << "slot " << QuoteText(slot) << " has no hook; the value is stored only\n";
}

// Does not look at outcome.saved, so the caller must print this only after a save that succeeded.
void PrintSaved(std::ostream& out, const EditOutcome& outcome) { out << "saved " << InlineText(outcome.file) << "\n"; }

// Gives the same "hook", "result", "messages" and "changes" keys with or without a hook call, so a
// reader need not test for them. A null result means that no hook ran, as opposed to a hook that
// returned 0.
nlohmann::json EditReportJson(const EditOutcome& outcome) {
  nlohmann::json j;
  if (outcome.report) {
    const HookReport& report = *outcome.report;
    nlohmann::json messages = nlohmann::json::array();
    for (const ShownBox& box : report.boxes)
      messages.push_back({{"text", box.text},
                          {"type", box.type},
                          {"buttons", Buttons(box.type)},
                          {"answer", AnswerName(box.answer)},
                          {"answered_by", SourceKey(box.source)}});
    nlohmann::json changes = nlohmann::json::array();
    for (const SlotChange& change : report.changes) {
      // Same choice as in PrintChanges; the missing side of an added or removed slot is written as
      // null below.
      const SlotRecord& any = change.after ? *change.after : *change.before;
      changes.push_back({{"slot", any.name},
                         {"index", change.index},
                         {"before", change.before ? SlotJson(*change.before) : nlohmann::json(nullptr)},
                         {"after", change.after ? SlotJson(*change.after) : nlohmann::json(nullptr)}});
    }
    j = {{"hook", report.hook},
         {"slotName", report.slotName},
         {"result", report.result},
         {"messages", std::move(messages)},
         {"changes", std::move(changes)}};
    // The "trace" key exists only when tracing was on; an empty array then means that the hook
    // made no recorded host call.
    if (report.traced) {
      nlohmann::json trace = nlohmann::json::array();
      for (const hostsdk::TraceEvent& e : report.trace) trace.push_back({{"op", e.op}, {"detail", e.detail}});
      j["trace"] = std::move(trace);
    }
  } else {
    j = {{"hook", nullptr},
         {"result", nullptr},
         {"messages", nlohmann::json::array()},
         {"changes", nlohmann::json::array()}};
  }
  // Must follow the branches above, because each of them assigns a whole new object to j and would
  // drop an "edit" set earlier.
  if (outcome.edit) {
    j["edit"] = {{"slot", outcome.edit->after->name},
                 {"before", SlotJson(*outcome.edit->before)},
                 {"after", SlotJson(*outcome.edit->after)}};
  }
  return j;
}

nlohmann::json OutcomeJson(const EditOutcome& outcome) {
  nlohmann::json j = EditReportJson(outcome);
  j["command"] = outcome.command;
  // May add "file_escaped" beside "file".
  PutPath(j, "file", outcome.file);
  j["saved"] = outcome.saved;
  return j;
}

// The JSON form also carries "component", which the table leaves out, and holds the texts raw
// where the table escapes them. An empty list still prints a complete object or the heading row.
void PrintComponents(std::ostream& out, bool json, const std::string& store,
                     const std::vector<ComponentSet>& sets, size_t parents) {
  if (json) {
    nlohmann::json list = nlohmann::json::array();
    for (const ComponentSet& e : sets)
      list.push_back({{"name", e.name},
                      {"component", e.component},
                      {"phase", hostsdk::PhaseCaseName(e.phase)},
                      {"temperature", ValueWithUnits(e.temperature)},
                      {"pressure", ValueWithUnits(e.pressure)},
                      {"source", e.source}});
    nlohmann::json j = {{"sets", std::move(list)}, {"parents", parents}};
    PutPath(j, "store", store);
    PrintJson(out, j);
    return;
  }
  out << "store " << InlineText(store) << " (default property sets: " << sets.size() << ", shared parents: " << parents
      << ")\n";
  std::vector<std::vector<std::string>> rows = {{"NAME", "PHASE", "TEMPERATURE", "PRESSURE", "SOURCE"}};
  for (const ComponentSet& e : sets)
    rows.push_back({Cell(e.name), hostsdk::PhaseCaseName(e.phase), Cell(ValueWithUnits(e.temperature)),
                    Cell(ValueWithUnits(e.pressure)), Cell(e.source)});
  PrintColumns(out, rows);
}

void PrintStoreBuilt(std::ostream& out, bool json, const std::string& store, size_t objects) {
  if (json) {
    nlohmann::json j = {{"objects", objects}};
    PutPath(j, "store", store);
    PrintJson(out, j);
  } else {
    out << "built " << InlineText(store) << " (" << objects << " objects)\n";
  }
}

void PrintDemoStart(std::ostream& out, const std::string& sample) {
  out << "Walkthrough on a copy of the sample stream (" << InlineText(sample) << ")\n";
}

// Needs an outcome with both an edit and a hook report, as it reads them without a test; a step
// must therefore set a slot that has a hook.
void PrintDemoStep(std::ostream& out, int number, const DemoStepText& step, const EditOutcome& outcome) {
  const HookReport& report = *outcome.report;
  out << "\n" << number << ". " << step.title << ": " << step.slot << " = " << step.value << "\n";
  // Shows the number that was stored, taken from the edited slot without its units, and not the
  // step's own wording of the value.
  out << "   You type " << QuoteText(SplitValue(outcome.edit->after->value).value) << " into " << step.slot
      << "; the host calls " << report.hook << ".\n";
  for (const ShownBox& box : report.boxes) {
    // Prints the box into a string first and copies it line by line, so that the wording of the
    // live view is reused with three blanks in front.
    std::ostringstream shown;
    PrintBoxShown(shown, box);
    PrintBoxAnswer(shown, box);
    std::istringstream lines(shown.str());
    for (std::string line; std::getline(lines, line);) out << "   " << line << "\n";
  }
  out << "   " << report.hook << " returned " << report.result << ".\n";
  // Puts the person's edit ahead of the hook's changes in a single table. A slot that the hook
  // changed again after the edit therefore has two lines, in the order in which it happened.
  std::vector<SlotChange> all = {*outcome.edit};
  all.insert(all.end(), report.changes.begin(), report.changes.end());
  PrintCompactChanges(out, all);
  out << "   " << step.note << "\n";
  if (report.traced) PrintTrace(out, report, "   ");
}

// Takes only the title from the step; the slot and its values are already in "edit".
nlohmann::json DemoStepJson(const DemoStepText& step, const EditOutcome& outcome) {
  nlohmann::json j = EditReportJson(outcome);
  j["step"] = step.title;
  return j;
}

// keptAt is null when there is no kept copy to name, and the last line is then left out.
void PrintDemoEnd(std::ostream& out, const StreamRecord& final, const std::string* keptAt) {
  out << "\nThe stream at the end:\n";
  PrintStreamTable(out, final);
  if (keptAt) out << "\nThe copy is kept at " << InlineText(*keptAt) << "\n";
}

// Takes steps by value so that a caller can move a long array in. "file" appears only with a kept
// copy, so its absence tells a program that there is no path to open.
nlohmann::json DemoJson(nlohmann::json steps, const StreamRecord& final, const std::string* keptAt) {
  nlohmann::json j = {{"command", "demo"}, {"steps", std::move(steps)}, {"final", StreamJson(final)}};
  if (keptAt) PutPath(j, "file", *keptAt);
  return j;
}

}  // namespace tolvik_host
