/*
 * Formats stream tables, slot changes, message boxes, hook reports, builder findings and the
 * walkthrough as lines of text. Small helpers turn a slot into escaped text, and the tables and
 * change lists are put together from them. TextEditView writes an edit's progress piece by piece
 * as its methods are called, while PrintDemoStep tells a whole step afterwards from a finished
 * EditOutcome. Both rely on the same printers for changes, traces and notes, so a change to one of
 * those shows in both.
 */
#include "view/text_view.h"

#include <algorithm>
#include <sstream>

#include "edit/loc_codes.h"
#include "hostsdk/defprop.h"
#include "hostsdk/slot_kinds.h"
#include "hostsdk/value_text.h"
#include "tolvik/store_conventions.h"
#include "view/box_text.h"

namespace tolvik_host {
namespace {

using hostsdk::QuoteForm;
using hostsdk::QuoteText;

// A table cell: every byte shows, without quotes around it.
std::string Cell(std::string_view text) { return QuoteText(text, QuoteForm::kBare); }


// Gives the stored value unsplit along with the tag and facets, so that a change in the tag or
// facets alone can be seen between before and after.
std::string SlotState(const SlotRecord& slot) {
  return "value " + QuoteText(slot.value) + ", tag " + std::to_string(slot.tag) + ", facets " +
         QuoteText(slot.facets);
}


// The recorded host calls, numbered, each line after indent.
void PrintTrace(std::ostream& out, const HookReport& report, const std::string& indent) {
  out << indent << "trace (" << report.trace.size()
      << (report.trace.size() == 1 ? " host call):\n" : " host calls):\n");
  // The index starts at 0 and the printed numbers at 1. The blank after the operation is dropped
  // when it has no detail.
  for (size_t i = 0; i < report.trace.size(); ++i)
    out << indent << "  " << (i + 1) << ". " << report.trace[i].op << (report.trace[i].detail.empty() ? "" : " ")
        << InlineText(report.trace[i].detail) << "\n";
}

// A value as the walkthrough's table shows it: "(none)" for no value, units
// after a blank, control characters escaped.
std::string Shown(const SlotRecord& slot) {
  const hostsdk::ValueTextParts v = hostsdk::SplitValueText(slot.value);
  std::string value = v.value.empty() ? "(none)" : std::string(v.value);
  // Units are shown even without a value: an empty value in kg reads "(none) kg".
  if (!v.units.empty()) value += " " + std::string(v.units);
  return Cell(value);
}

// Every change must have both its before and its after, which are dereferenced without a test.
// PrintChanges is the form for changes that may lack one side.
void PrintCompactChanges(std::ostream& out, const std::vector<SlotChange>& changes) {
  if (changes.empty()) {
    out << "    nothing changed\n";
    return;
  }
  // The widths start at the lengths of the headings SLOT, BEFORE and AFTER and then grow to the
  // longest cell. They are taken from the escaped text, as that is what gets printed.
  size_t wName = 4, wBefore = 6, wAfter = 5;
  for (const SlotChange& c : changes) {
    wName = std::max(wName, Cell(c.after->name).size());
    wBefore = std::max(wBefore, Shown(*c.before).size());
    wAfter = std::max(wAfter, Shown(*c.after).size());
  }
  // w must be at least the size of s, or the unsigned subtraction wraps round; the widths above
  // ensure it. SLOT in a column of width 6 is followed by four blanks.
  auto pad = [](const std::string& s, size_t w) { return s + std::string(w - s.size() + 2, ' '); };
  out << "    " << pad("SLOT", wName) << pad("BEFORE", wBefore) << pad("AFTER", wAfter) << "TAG   LOCATION\n";
  for (const SlotChange& c : changes) {
    // The tag column is six characters wide, like its heading with the blanks after it: tag 2 is
    // followed by five blanks, and a tag of six or more characters by one.
    std::string tag = std::to_string(c.after->tag);
    out << "    " << pad(Cell(c.after->name), wName) << pad(Shown(*c.before), wBefore)
        << pad(Shown(*c.after), wAfter) << tag << std::string(tag.size() < 6 ? 6 - tag.size() : 1, ' ')
        << Cell(DescribeLoc(ReadLoc(c.after->facets))) << "\n";
  }
}


// Rows of cells as aligned columns: every column but the last padded to its
// widest cell and two blanks, trailing blanks dropped.
void PrintColumns(std::ostream& out, const std::vector<std::vector<std::string>>& rows) {
  std::vector<size_t> width;
  for (const auto& row : rows) {
    // Rows may differ in length: the list of widths grows to the longest row, and a new column
    // starts at 0.
    width.resize(std::max(width.size(), row.size()), 0);
    for (size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
  }
  for (const auto& row : rows) {
    std::string line;
    for (size_t c = 0; c < row.size(); ++c) {
      line += row[c];
      if (c + 1 < row.size()) line += std::string(width[c] - row[c].size() + 2, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << "\n";
  }
}

}  // namespace

void PrintChanges(std::ostream& out, const std::vector<SlotChange>& changes) {
  if (changes.empty()) {
    out << "no slot changed\n";
    return;
  }
  out << changes.size() << (changes.size() == 1 ? " slot changed:\n" : " slots changed:\n");
  for (const SlotChange& change : changes) {
    // The name comes from whichever side exists, so at least one of the two must be set.
    const SlotRecord& any = change.after ? *change.after : *change.before;
    out << "  " << Cell(any.name) << "\n";
    out << "    before: " << (change.before ? SlotState(*change.before) : "(no slot)") << "\n";
    out << "    after:  " << (change.after ? SlotState(*change.after) : "(no slot)") << "\n";
  }
}

void PrintNotes(std::ostream& out, const std::vector<Note>& notes, const std::string& label, const std::string& indent) {
  for (const Note& note : notes) out << indent << label << InlineText(note.text) << "\n";
}

void PrintStatus(std::ostream& out, const StreamStatus& status) { PrintNotes(out, status.lines, "status: ", ""); }

void PrintStreamTable(std::ostream& out, const StreamRecord& record) {
  // The headings go in as the first row, so that they count towards the column widths. A stream
  // without slots prints them alone.
  std::vector<std::vector<std::string>> rows = {{"SLOT", "VALUE", "UNITS", "TAG", "LOCATION"}};
  for (const SlotRecord& slot : record.slots) {
    const hostsdk::ValueTextParts shown = hostsdk::SplitValueText(slot.value);
    rows.push_back({Cell(slot.name), Cell(shown.value), Cell(shown.units), std::to_string(slot.tag),
                    Cell(DescribeLoc(ReadLoc(slot.facets)))});
  }
  out << "stream " << Cell(record.stream) << " (" << record.slots.size()
      << (record.slots.size() == 1 ? " slot)\n" : " slots)\n");
  PrintColumns(out, rows);
}

void PrintBoxShown(std::ostream& out, const ShownBox& box) {
  std::string buttons;
  // The slash goes before each button but the first, so Yes and No would show as [Yes/No].
  for (const std::string& b : Buttons(box.type)) buttons += (buttons.empty() ? "" : "/") + b;
  // Flushed because an answer may be awaited next, and the question could otherwise still sit in
  // the buffer.
  out << "message box [" << buttons << "]: " << QuoteText(box.text) << "\n" << std::flush;
}

void PrintBoxAnswer(std::ostream& out, const ShownBox& box) {
  out << "  answer: " << AnswerName(box.answer) << " (" << AnswerSourceText(box.source) << ")\n";
}

void PrintError(std::ostream& err, const std::string& message) {
  err << "tolvik-host: " << InlineText(message) << "\n";
}

// The edit must have both sides set, as neither is tested.
void TextEditView::Edited(const SlotChange& edit) {
  out_ << "edit " << Cell(edit.after->name) << " (user-entered, " << tolvik::kLocFacet << "=" << tolvik::LOC_USER
       << ")\n";
  out_ << "    before: " << SlotState(*edit.before) << "\n";
  out_ << "    after:  " << SlotState(*edit.after) << "\n";
}

void TextEditView::Converted(const UnitsConversion& conversion) {
  // The heading speaks of the other mass flows by the slot's dimension alone; the table below it
  // lists the slots that did change.
  const bool massFlows = hostsdk::SlotDimension(conversion.slot) == hostsdk::Dimension::kMassFlow;
  out_ << "convert " << QuoteText(conversion.slot) << (massFlows ? " and the other mass flows" : "") << " into "
       << QuoteText(conversion.units) << " (the quantity is kept: no hook is called, value tags and markers stay)\n";
  if (conversion.slots.empty())
    out_ << "    nothing changed: already in those units\n";
  else
    PrintCompactChanges(out_, conversion.slots);
}

// Flushed before the hook runs, so that this line is already out while the hook works, or if it
// never returns.
void TextEditView::HookStarting(const std::string& hook, const std::string& slotName) {
  out_ << "hook " << hook << " (slotName " << QuoteText(slotName) << ")\n" << std::flush;
}

// Boxes that came up were printed when they were shown, so only their absence is told here.
void TextEditView::HookReturned(const HookReport& report) {
  if (report.boxes.empty()) out_ << "no message box\n";
  out_ << "result " << report.result << "\n";
  PrintChanges(out_, report.changes);
  if (report.traced) PrintTrace(out_, report, "");
  PrintNotes(out_, report.notes, "note: ", "");
}

void TextEditView::NoHook(const std::string& slot) {
  out_ << "slot " << QuoteText(slot) << " has no hook; the value is stored only\n";
}

std::string ShellWord(const std::string& text) {
  static constexpr std::string_view kPlain =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._/+-=:%,@^";
  // An empty text must not pass here: without quotes it would vanish from the command line and
  // shift the words after it. It comes out as a pair of double quotes.
  if (!text.empty() && text.find_first_not_of(kPlain) == std::string::npos) return text;
  // These five characters can keep a special meaning within double quotes, the ! through history
  // expansion in interactive shells, so a text holding one goes on to single quotes.
  if (text.find_first_of("\"$`\\!") == std::string::npos) return "\"" + text + "\"";
  std::string quoted = "'";
  // Nothing can be escaped within single quotes, so a single quote closes them, adds \' and opens
  // them again: a$'b becomes 'a$'\''b'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Each part is quoted by itself, so a blank in one can't split it: path "a b", slot F, value 10
// and units kg/hr give tolvik-host set "a b" F 10 kg/hr.
std::string MeantCommandText(const std::string& path, const std::string& slot, const MeantEntry& meant) {
  return "tolvik-host set " + ShellWord(path) + " " + ShellWord(slot) + " " + ShellWord(meant.value) + " " +
         ShellWord(meant.units);
}

void PrintSaved(std::ostream& out, const EditOutcome& outcome) {
  out << "saved " << InlineText(outcome.file);
  if (outcome.movedTo)
    out << " into its folder, which was moved during the edit: the file is now " << InlineText(*outcome.movedTo);
  out << "\n";
}

void PrintStoreBuilt(std::ostream& out, const std::string& store, size_t objects, size_t warnings) {
  out << "built " << InlineText(store) << " (" << objects << " objects";
  if (warnings > 0) out << ", " << warnings << (warnings == 1 ? " warning" : " warnings");
  out << ")\n";
}

void PrintFindings(std::ostream& out, const std::vector<hostsdk::DefPropFinding>& findings, FindingForm form) {
  for (const hostsdk::DefPropFinding& f : findings) {
    const std::string at = f.source + ":" + std::to_string(f.line) + ": ";
    // kFinding escapes its text here, while the other two leave that to PrintError, which also
    // adds the program's name.
    switch (form) {
      case FindingForm::kFinding: out << InlineText(at + f.message) << "\n"; break;
      case FindingForm::kError: PrintError(out, at + f.message); break;
      case FindingForm::kWarning: PrintError(out, at + "warning: " + f.message); break;
    }
  }
}

void PrintFindingsSummary(std::ostream& out, size_t sources, size_t findings) {
  out << (findings == 0 ? std::string("no") : std::to_string(findings)) << (findings == 1 ? " finding" : " findings")
      << " in " << sources << (sources == 1 ? " source file" : " source files") << "\n";
}

// Has no line feed at the end, as it is returned as a message and not printed here.
std::string FindingsRefusal(const std::vector<hostsdk::DefPropFinding>& findings) {
  return std::to_string(findings.size()) + (findings.size() == 1 ? " finding" : " findings") +
         " (--strict): nothing was built";
}

void PrintDemoStart(std::ostream& out, const std::string& sample) {
  out << "Walkthrough on a copy of the sample stream (" << InlineText(sample) << ")\n";
}

// The outcome must hold both a report and an edit with its after side; they are dereferenced
// without a test.
void PrintDemoStep(std::ostream& out, int number, const DemoStepText& step, const EditOutcome& outcome) {
  const HookReport& report = *outcome.report;
  out << "\n" << number << ". " << step.title << ": " << step.slot << " = " << step.value << "\n";
  // Shows the value part of what the edit stored, without units, whereas the title line gives
  // step.value as it stands.
  out << "   You type " << QuoteText(hostsdk::SplitValueText(outcome.edit->after->value).value) << " into "
      << step.slot << "; the host calls " << report.hook << ".\n";
  for (const ShownBox& box : report.boxes) {
    // The box printers take no indent, so their lines are caught and written again three blanks
    // in.
    std::ostringstream shown;
    PrintBoxShown(shown, box);
    PrintBoxAnswer(shown, box);
    std::istringstream lines(shown.str());
    for (std::string line; std::getline(lines, line);) out << "   " << line << "\n";
  }
  out << "   " << report.hook << " returned " << report.result << ".\n";
  // The person's edit goes ahead of the hook's changes, so that one table shows the cause and then
  // its effects. A slot in both gets two rows.
  std::vector<SlotChange> all = {*outcome.edit};
  all.insert(all.end(), report.changes.begin(), report.changes.end());
  PrintCompactChanges(out, all);
  out << "   " << step.note << "\n";
  PrintNotes(out, report.notes, "note: ", "   ");
  if (report.traced) PrintTrace(out, report, "   ");
}

// keptAt may be null, and then nothing is said of a kept copy.
void PrintDemoEnd(std::ostream& out, const StreamRecord& final, const std::string* keptAt) {
  out << "\nThe stream at the end:\n";
  PrintStreamTable(out, final);
  if (keptAt) out << "\nThe copy is kept at " << InlineText(*keptAt) << "\n";
}

}  // namespace tolvik_host
