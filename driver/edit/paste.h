// A block of cells copied from a spreadsheet, pasted into consecutive slots
// of a stream: one or two columns (values, or values and units), as a
// spreadsheet puts them on the clipboard (tab-separated text, a cell that
// holds a tab, a line feed or a double quote quoted with double quotes; an
// empty units cell keeps the slot's units).
// Each row is one edit through the one edit path (edit_path.h), in order:
// checked as typed input, the slot's hook called with its questions, saved
// and recorded; the first refusal stops the paste, saying which row and slot,
// and the rows before it stay saved. Stateless; thread-compatible.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "edit/edit_path.h"
#include "edit/status.h"

namespace tolvik_host {

struct PastedRow {
  std::string value;
  std::optional<std::string> units;
};

// The rows of text; refused (invalid input) when a row has more than two
// cells, when the block is empty, or when a quoted cell does not end.
Status ParsePastedCells(const std::string& text, std::vector<PastedRow>& rows);

struct PasteOutcome {
  std::vector<std::string> slots;     // the slots pasted into, in order
  std::vector<EditOutcome> edits;     // one for each row done, the refused one last
  std::optional<size_t> stoppedAt;    // the row (from 0) that was refused
};

// Pastes rows into firstSlot and the slots that follow it. request names
// the file (path, folder, shownAs) and the version for the first edit; its
// entry and raw are set for each row.
Status RunPaste(const EditContext& context, const EditRequest& request, const std::string& firstSlot,
                const std::vector<PastedRow>& rows, PasteOutcome& outcome);

}  // namespace tolvik_host
