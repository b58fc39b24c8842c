// What tolvik-host and the datasheet's API show of a stream's history and of
// the operations on whole streams (edit/stream_ops.h): the history as text
// and as JSON (each entry as the history file holds it), an undo and its
// refusal's conflicts, a stream made, copied or renamed, and the CSV export
// of one stream or of several side by side. Stateless functions; thread-safe.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "edit/history.h"
#include "edit/provenance.h"
#include "edit/stream_ops.h"
#include "edit/stream_record.h"

namespace tolvik_host {

void PrintHistory(std::ostream& out, const std::string& file, const std::vector<HistoryEntry>& entries);
nlohmann::json HistoryEntryJson(const HistoryEntry& entry);
nlohmann::json HistoryJson(const std::string& file, const std::vector<HistoryEntry>& entries);

void PrintUndone(std::ostream& out, const UndoOutcome& outcome);
nlohmann::json UndoJson(const UndoOutcome& outcome);
// An undo refused for slots that changed since: each slot, what it holds
// and what the entry left in it.
nlohmann::json ConflictsJson(const std::vector<SlotConflict>& conflicts);

void PrintCreated(std::ostream& out, const std::string& command, const CreatedStream& outcome);
nlohmann::json CreatedJson(const std::string& command, const CreatedStream& outcome);

// Each slot's provenance: {slot, kind, marker, entry (its time, origin,
// user, command, ...), hook, component, set, source, store_has_set}, the
// members that say nothing left out.
nlohmann::json ProvenanceJson(const std::string& file, const std::vector<SlotProvenance>& slots);

// A stream to export, with the name its columns take (the stream's name, or
// its file's when it has none).
struct ExportedStream {
  std::string label;
  StreamRecord record;
};
// RFC 4180 CSV in UTF-8, lines ending CR LF: a header row ("slot", then
// "LABEL value", "LABEL units", "LABEL marker" for each stream), then one row
// a slot (the slots of every stream in the order they first come; a stream
// without the slot leaves its cells empty). A cell is quoted when it holds a
// comma, a double quote, a CR or a LF; a text cell that begins with =, +, -,
// @, a tab or a CR and is not a number gets a leading ' so that a
// spreadsheet takes it for text, not a formula.
std::string StreamsCsv(const std::vector<ExportedStream>& streams);

}  // namespace tolvik_host
