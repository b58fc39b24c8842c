/*
 * Renders history entries, undo results, conflicts, new streams, provenance and CSV exports, as
 * text on the caller's stream or as values returned. The listing and the undo message share one
 * wording of an entry, made by What, and the history, undo and provenance answers embed the JSON
 * that HistoryEntryJson gives. Slot changes in text go through PrintChanges, as those of a hook
 * do. StreamsCsv stands apart from these: it works on whole stream records and passes its text
 * through CsvCell.
 */
#include "view/stream_ops_view.h"

#include <map>
#include <regex>
#include <sstream>

#include "edit/loc_codes.h"
#include "hostsdk/text_quote.h"
#include "hostsdk/value_text.h"
#include "view/box_text.h"
#include "view/outcome_json.h"
#include "view/text_view.h"

namespace tolvik_host {
namespace {

using nlohmann::json;
using hostsdk::QuoteText;

// Joins the parts the entry has, in a fixed order: a convert with a slot and units reads as
// convert, the quoted slot, "into" and the quoted units. The value is told only for set and the
// hook only for call.
std::string What(const HistoryEntry& entry) {
  std::string what = entry.command;
  if (entry.slot) what += " " + QuoteText(*entry.slot);
  if (entry.command == "set" && entry.value) what += " " + QuoteText(*entry.value);
  if (entry.units) what += std::string(entry.command == "convert" ? " into " : " ") + QuoteText(*entry.units);
  if (entry.hook && entry.command == "call") what += " " + entry.hook->name;
  if (!entry.undoes.empty()) what += " of entry " + entry.undoes;
  if (!entry.from.empty()) what += " from " + InlineText(entry.from);
  return what;
}

// A number as the host reads one: a decimal with a point, an exponent.
bool IsNumber(const std::string& text) {
  // Compiled once, on first use. The match must cover the whole text, so -.5 and 1e5 are numbers
  // while 1+1 and "5 kg" are not.
  static const std::regex kNumber(R"([+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?)");
  return std::regex_match(text, kNumber);
}

std::string CsvCell(const std::string& text) {
  std::string cell = text;
  // Comes before the test for quoting, so that the apostrophe ends up inside the quotes. The cell
  // -5.2 stays as it is, while -5 kg becomes '-5 kg.
  if (!cell.empty() && std::string("=+-@\t\r").find(cell[0]) != std::string::npos && !IsNumber(cell))
    cell.insert(0, "'");
  if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
  std::string quoted = "\"";
  for (char c : cell) {
    // A double quote inside a quoted cell is doubled, so a"b is written "a""b".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

// Parses the line that HistoryLine writes instead of building the object a second time, so the two
// forms can't drift apart. A line that isn't JSON would make parse throw.
json HistoryEntryJson(const HistoryEntry& entry) {
  // The form of the history file's line.
  return json::parse(HistoryLine(entry));
}

json HistoryJson(const std::string& file, const std::vector<HistoryEntry>& entries) {
  // Made an array from the start, so that no entries give [] and not null.
  json list = json::array();
  for (const HistoryEntry& entry : entries) list.push_back(HistoryEntryJson(entry));
  json j = {{"history", std::move(list)}, {"cap_bytes", kMaxHistoryBytes}};
  PutPath(j, "file", file);
  return j;
}

void PrintHistory(std::ostream& out, const std::string& file, const std::vector<HistoryEntry>& entries) {
  out << InlineText(file) << ": " << entries.size() << (entries.size() == 1 ? " entry" : " entries")
      << (entries.empty() ? "\n" : ", oldest first\n");
  for (const HistoryEntry& entry : entries) {
    out << "\n" << entry.time << "  " << entry.id << "  " << InlineText(entry.origin) << ", "
        << InlineText(entry.user) << ": " << What(entry) << "\n";
    if (entry.hook) {
      out << "  hook " << entry.hook->name << " (slotName " << QuoteText(entry.hook->slotName) << ") returned "
          << entry.hook->result << "\n";
      for (const HistoryBox& box : entry.hook->boxes)
        out << "  message box: " << QuoteText(box.text) << "\n    answer: " << AnswerName(box.answer) << " ("
            << box.answeredBy << ")\n";
    }
    // An entry that names a source but holds no slots ends here; PrintChanges would otherwise add
    // "no slot changed" to it.
    if (entry.slots.empty() && !entry.from.empty()) continue;
    // PrintChanges takes no indent, so its text is caught in a buffer and written again line by
    // line, two blanks further in.
    std::ostringstream changes;
    PrintChanges(changes, entry.slots);
    std::istringstream lines(changes.str());
    for (std::string line; std::getline(lines, line);) out << "  " << line << "\n";
    // The shift by 20 turns the limit from bytes into whole MiB.
    if (entry.slotsLeftOut)
      out << "  and " << entry.slotsLeftOut << (entry.slotsLeftOut == 1 ? " slot" : " slots")
          << " more, left out of the entry (it keeps " << (kMaxEntryBytes >> 20) << " MiB of slots)\n";
  }
}

// The first line identifies the entry that was undone, the last one the history entry that the
// outcome itself carries.
void PrintUndone(std::ostream& out, const UndoOutcome& outcome) {
  out << "undid the " << What(outcome.undone) << " of " << outcome.undone.time << " (entry " << outcome.undone.id
      << ")\n";
  PrintChanges(out, outcome.slots);
  out << "saved " << InlineText(outcome.file) << " (history entry " << outcome.historyEntry << ")\n";
}

json UndoJson(const UndoOutcome& outcome) {
  json j = {{"command", "undo"},
            {"undone", HistoryEntryJson(outcome.undone)},
            {"slots", ChangesJson(outcome.slots)},
            {"saved", outcome.saved},
            {"durable", outcome.durable},
            {"version", outcome.version},
            {"history_entry", outcome.historyEntry}};
  PutPath(j, "file", outcome.file);
  return j;
}

// A side without a slot is given as null and not left out, so every conflict has the same four
// members.
json ConflictsJson(const std::vector<SlotConflict>& conflicts) {
  json list = json::array();
  for (const SlotConflict& c : conflicts)
    list.push_back({{"index", c.index}, {"name", c.name}, {"expected", c.expected ? SlotJson(*c.expected) : json(nullptr)},
                    {"now", c.now ? SlotJson(*c.now) : json(nullptr)}});
  return list;
}

// Any command other than rename and new is worded as a copy.
void PrintCreated(std::ostream& out, const std::string& command, const CreatedStream& outcome) {
  if (command == "rename")
    out << "renamed " << InlineText(outcome.from) << " to " << InlineText(outcome.file);
  else
    out << (command == "new" ? "made " : "copied ") << InlineText(outcome.file) << " from " << InlineText(outcome.from);
  out << " (" << outcome.slots
      << (outcome.slots == 1 ? " slot" : " slots") << "; history entry " << outcome.historyEntry << ")\n";
}

json CreatedJson(const std::string& command, const CreatedStream& outcome) {
  json j = {{"command", command}, {"slots", outcome.slots}, {"version", outcome.version},
            {"history_entry", outcome.historyEntry}};
  PutPath(j, "file", outcome.file);
  PutPath(j, "from", outcome.from);
  return j;
}

json ProvenanceJson(const std::string& file, const std::vector<SlotProvenance>& slots) {
  json list = json::array();
  for (const SlotProvenance& p : slots) {
    json j = {{"slot", p.slot}, {"kind", p.kind}};
    // marker and entry are present for every slot, null when there is none; the members further
    // down appear only when their text is not empty.
    j["marker"] = p.marker ? json(*p.marker) : json(nullptr);
    j["entry"] = p.entry ? HistoryEntryJson(*p.entry) : json(nullptr);
    // Drops the entry's own slot list, which would otherwise be repeated under each slot that
    // refers to the entry.
    if (p.entry) j["entry"].erase("slots");
    if (!p.hook.empty()) j["hook"] = p.hook;
    if (!p.from.empty()) j["from"] = p.from;
    if (!p.component.empty()) j["component"] = p.component;
    if (!p.set.empty()) {
      j["set"] = p.set;
      j["store_has_set"] = p.storeHasSet;
      j["source"] = p.source ? json(*p.source) : json(nullptr);
    }
    // These four members come together, so a null conversion or store_gives_figure beside a holder
    // means that there is none to tell.
    if (!p.holder.empty()) {
      j["holder"] = p.holder;
      j["figure"] = p.figure;
      j["conversion"] = p.conversion ? json{{"from", p.conversion->first}, {"to", p.conversion->second}} : json(nullptr);
      j["store_gives_figure"] = p.storeGivesFigure ? json(*p.storeGivesFigure) : json(nullptr);
    }
    list.push_back(std::move(j));
  }
  json j = {{"slots", std::move(list)}};
  PutPath(j, "file", file);
  return j;
}

// Indexes each stream's slots by name, fixes the order of the rows, then looks every name up in
// every stream. Streams holding A, B and B, C give the rows A, B, C, with the first stream's cells
// empty in row C.
std::string StreamsCsv(const std::vector<ExportedStream>& streams) {
  std::vector<std::string> order;
  // The pointers refer into the caller's streams, which must stay unchanged during the call.
  std::vector<std::map<std::string, const SlotRecord*>> bySlot(streams.size());
  std::map<std::string, bool> seen;
  for (size_t i = 0; i < streams.size(); ++i)
    for (const SlotRecord& slot : streams[i].record.slots) {
      // emplace keeps the first of two slots with the same name in one stream; a later one gets no
      // cells.
      bySlot[i].emplace(slot.name, &slot);
      if (seen.emplace(slot.name, true).second) order.push_back(slot.name);
    }
  std::string csv = "slot";
  for (const ExportedStream& s : streams)
    for (const char* column : {" value", " units", " marker"}) csv += "," + CsvCell(s.label + column);
  csv += "\r\n";
  for (const std::string& name : order) {
    csv += CsvCell(name);
    for (size_t i = 0; i < streams.size(); ++i) {
      auto it = bySlot[i].find(name);
      if (it == bySlot[i].end()) {
        // One comma for each of the value, units and marker cells, so that the streams after this
        // one stay in their columns.
        csv += ",,,";
        continue;
      }
      const hostsdk::ValueTextParts parts = hostsdk::SplitValueText(it->second->value);
      csv += "," + CsvCell(std::string(parts.value)) + "," + CsvCell(std::string(parts.units)) + "," +
             CsvCell(DescribeLoc(ReadLoc(it->second->facets)));
    }
    csv += "\r\n";
  }
  return csv;
}

}  // namespace tolvik_host
