/*
 * Turns clipboard text into rows, then writes those rows into neighbouring slots through RunEdit.
 * ParsePastedCells works on the text alone and touches no stream. RunPaste reads the stream once,
 * without a lock, to find the starting slot and the names after it, and then makes a separate edit
 * by name for each row. A refusal at a later row undoes none of the saves before it.
 */
#include "edit/paste.h"

#include "edit/stream_file.h"
#include "edit/suggest.h"
#include "hostsdk/text_quote.h"

namespace tolvik_host {
namespace {

// At most this many rows in one paste: more than a stream's slots.
constexpr size_t kMaxRows = 100000;

std::string RowName(size_t row) { return "row " + std::to_string(row + 1); }

}  // namespace

// Splits the text character by character into a table of cells, then checks the table's shape and
// converts it. rows is complete only on Ok: a refusal for too many cells leaves the rows converted
// before it in place.
Status ParsePastedCells(const std::string& text, std::vector<PastedRow>& rows) {
  rows.clear();
  // Starts with one open row, so table.back() is valid from the first character on.
  std::vector<std::vector<std::string>> table(1);
  std::string cell;
  // cellStarted tells a quote that opens a cell from one inside its text, and lets an empty quoted
  // cell at the end of the text still count as a cell.
  bool quoted = false, cellStarted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // A doubled quote stands for one: "5"" pipe" in quotes gives 5" pipe.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        cell += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        cell += c;
      }
      continue;
    }
    // A quote after other text is kept as a character, so an unquoted 5" stays 5".
    if (c == '"' && !cellStarted) {
      quoted = cellStarted = true;
    } else if (c == '\t') {
      table.back().push_back(std::move(cell));
      cell.clear();
      cellStarted = false;
    } else if (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
      if (c == '\r') ++i;
      table.back().push_back(std::move(cell));
      cell.clear();
      cellStarted = false;
      table.emplace_back();
    } else {
      cell += c;
      cellStarted = true;
    }
  }
  if (quoted) return Status::InvalidInput("the pasted cells end inside a quoted cell (a \" without its end)");
  // Closes a last cell that no line feed ended. A row that already has cells gets one more even if
  // nothing follows its tab, so "7\t" gives two cells, the second empty.
  if (cellStarted || !table.back().empty()) table.back().push_back(std::move(cell));
  // The line feed after the last row, as spreadsheets copy it.
  if (table.back().empty()) table.pop_back();
  // Only empty text gets here; a lone line feed gives one row with an empty value.
  if (table.empty()) return Status::InvalidInput("nothing was pasted");
  if (table.size() > kMaxRows)
    return Status::InvalidInput("more than " + std::to_string(kMaxRows) + " rows were pasted");
  for (size_t r = 0; r < table.size(); ++r) {
    const std::vector<std::string>& row = table[r];
    if (row.size() > 2)
      return Status::InvalidInput(RowName(r) + " has " + std::to_string(row.size()) +
                                  " cells; paste one column of values, or two of values and units");
    PastedRow pasted;
    // Each row left in the table has at least one cell: a line feed pushes one before it opens the
    // next row, and an empty last row was dropped.
    pasted.value = row[0];
    // An empty units cell gives no units: the slot keeps its own.
    if (row.size() == 2 && !row[1].empty()) pasted.units = row[1];
    rows.push_back(std::move(pasted));
  }
  return Status::Ok();
}

Status RunPaste(const EditContext& context, const EditRequest& request, const std::string& firstSlot,
                const std::vector<PastedRow>& rows, PasteOutcome& outcome) {
  outcome = PasteOutcome();
  const std::string& shown = request.folder && !request.shownAs.empty() ? request.shownAs : request.path;
  // The slots that follow firstSlot, from the stream as it is now; each
  // edit then checks its own slot under the lock.
  StreamRecord record;
  Status s;
  if (request.folder) {
    os::InputFile input;
    os::FileInfo info;
    if ((s = OpenStreamFileIn(*request.folder, request.path, shown, input, info)).ok())
      s = ReadStreamFile(input, info, shown, record);
  } else {
    s = LoadStreamFile(request.path, record);
  }
  if (!s.ok()) return s;
  // The slot count stands for "not found"; the first slot of that name wins.
  size_t first = record.slots.size();
  for (size_t i = 0; i < record.slots.size() && first == record.slots.size(); ++i)
    if (record.slots[i].name == firstSlot) first = i;
  if (first == record.slots.size()) {
    std::vector<std::string> names;
    for (const SlotRecord& slot : record.slots) names.push_back(slot.name);
    return Status::InvalidInput(shown + ": no slot " + hostsdk::QuoteText(firstSlot) +
                                " to paste into; closest: " + ClosestNames(firstSlot, names, 3)[0]);
  }
  // first is below the slot count here, so the subtraction cannot wrap. With 10 slots and first 8,
  // two rows fit and a third refuses the whole paste before any edit.
  if (rows.size() > record.slots.size() - first)
    return Status::InvalidInput(shown + ": " + std::to_string(rows.size()) + " rows were pasted, but only " +
                                std::to_string(record.slots.size() - first) + " slots begin at " +
                                hostsdk::QuoteText(firstSlot) + "; nothing was changed");
  // The targets are fixed by name before the first edit, and all of them are listed even when the
  // paste stops early.
  for (size_t r = 0; r < rows.size(); ++r) outcome.slots.push_back(record.slots[first + r].name);

  for (size_t r = 0; r < rows.size(); ++r) {
    EditRequest edit = request;
    edit.entry = EditRequest::SlotEntry{outcome.slots[r], rows[r].value, rows[r].units};
    // The caller's version describes the stream before the paste, so it can only be asked of row
    // 0.
    if (r > 0) edit.version.clear();
    // Added before the edit runs, so that a refused row leaves its outcome as the last one.
    outcome.edits.emplace_back();
    s = RunEdit(context, edit, outcome.edits.back());
    if (!s.ok()) {
      // Counted from 0, while the message counts from 1: stoppedAt 2 reads "row 3", with 2 rows
      // saved before it.
      outcome.stoppedAt = r;
      const std::string where = RowName(r) + " of " + std::to_string(rows.size()) + " (slot " +
                                hostsdk::QuoteText(outcome.slots[r]) + ")";
      return Status::Error(s.code(), "the paste stopped at " + where + ": " + s.message() +
                                         (r == 0 ? "; nothing was pasted"
                                                 : "; the " + std::to_string(r) + " rows before it were saved"));
    }
  }
  return Status::Ok();
}

}  // namespace tolvik_host
