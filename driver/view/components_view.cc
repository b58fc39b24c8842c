#include "view/components_view.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <nlohmann/json.hpp>

#include "hostsdk/text_quote.h"
#include "view/outcome_json.h"
#include "view/text_view.h"

namespace tolvik_host {

namespace {

using nlohmann::json;

// Held back in memory up to this many bytes, then written out in pieces of
// about this size; read back in pieces of it.
constexpr size_t kHeldInMemory = size_t{1} << 20;

constexpr const char* kTitles[] = {"NAME", "PHASE", "TEMPERATURE", "PRESSURE", "SOURCE"};
constexpr size_t kColumns = std::size(kTitles);

void PutLength(std::string& out, size_t length) {
  const auto n = static_cast<uint32_t>(length);
  out.append(reinterpret_cast<const char*>(&n), sizeof n);
}

size_t TakeLength(std::string_view& in) {
  uint32_t n = 0;
  std::memcpy(&n, in.data(), sizeof n);
  in.remove_prefix(sizeof n);
  return n;
}

// Printable ASCII without quote or backslash: a text that every form of
// the listing shows as it is.
bool IsPlain(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; });
}

// A table cell: every byte shows, without quotes around it.
std::string Cell(std::string_view text) {
  return IsPlain(text) ? std::string(text) : hostsdk::QuoteText(text, hostsdk::QuoteForm::kBare);
}

// A text as a JSON string exactly as the document's dump writes it
// (nlohmann-json, UTF-8 kept, bytes that are no UTF-8 replaced): a plain
// text as it is, anything else through the library itself.
void PutJsonString(std::string& out, std::string_view text) {
  if (IsPlain(text)) {
    out += '"';
    out.append(text);
    out += '"';
  } else {
    out += json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
  }
}

// A table row as its cells, each with its length but the last.
void PutCells(std::string& out, const std::string* cells) {
  out.clear();
  for (size_t c = 0; c < kColumns; ++c) {
    if (c + 1 < kColumns) PutLength(out, cells[c].size());
    out += cells[c];
  }
}

}  // namespace

Status ComponentsListing::HeldRecords::Add(std::string_view record) {
  PutLength(pending_, record.size());
  pending_.append(record);
  if (pending_.size() < kHeldInMemory || noFile_) return Status::Ok();
  if (!file_.open()) {
    // Without a scratch file the listing is held in memory, as it fits.
    noFile_ = !file_.Open().ok();
    if (noFile_) return Status::Ok();
  }
  Status s = file_.Write(pending_);
  pending_.clear();
  return s.ok() ? s : s.Prefixed("cannot hold the listing in a scratch file: ");
}

template <class Visit>
Status ComponentsListing::HeldRecords::ForEach(Visit visit) {
  std::string buffer;  // the records read and not yet visited, a piece at a time
  auto visitWhole = [&](std::string& held) {
    std::string_view in = held;
    while (in.size() >= sizeof(uint32_t)) {
      std::string_view next = in;
      const size_t length = TakeLength(next);
      if (next.size() < length) break;
      visit(next.substr(0, length));
      in = next.substr(length);
    }
    held.erase(0, held.size() - in.size());
  };
  if (file_.open()) {
    Status s = file_.Rewind();
    std::string piece(kHeldInMemory, '\0');
    for (size_t read = 0; s.ok();) {
      s = file_.Read(piece.data(), piece.size(), read);
      if (!s.ok() || read == 0) break;
      buffer.append(piece, 0, read);
      visitWhole(buffer);
    }
    if (!s.ok()) return s.Prefixed("cannot read the listing back from its scratch file: ");
  }
  buffer += pending_;
  visitWhole(buffer);
  return Status::Ok();
}

Status ComponentsListing::Add(const hostsdk::DefPropEntry& object) {
  if (object.component.empty()) {
    ++parents_;
    return Status::Ok();
  }
  ++sets_;
  if (form_ == Form::kTable) {
    const std::string cells[kColumns] = {Cell(object.name), hostsdk::PhaseCaseName(object.phase),
                                         Cell(ValueWithUnits(object.temperature)),
                                         Cell(ValueWithUnits(object.pressure)), Cell(object.source)};
    for (size_t c = 0; c + 1 < kColumns; ++c) widths_[c] = std::max(widths_[c], cells[c].size());
    PutCells(row_, cells);
    return rows_.Add(row_);
  }
  // The JSON element is formed when printed: its fields are held as read.
  const std::string fields[] = {object.name, object.temperature, object.pressure, object.source};
  row_.assign(1, static_cast<char>(object.phase));
  for (const std::string& field : fields) {
    PutLength(row_, field.size());
    row_ += field;
  }
  return rows_.Add(row_);
}

// One element of the document's "sets", its keys in order, as deep as it lies
// there, from its held fields.
void ComponentsListing::PrintJsonElement(std::ostream& out, std::string_view record) {
  const auto phase = static_cast<hostsdk::PhaseCase>(record.front());
  record.remove_prefix(1);
  std::string_view fields[4];
  for (std::string_view& field : fields) {
    const size_t length = TakeLength(record);
    field = record.substr(0, length);
    record.remove_prefix(length);
  }
  const std::string name(fields[0]);
  row_.assign("    {\n      \"component\": ");
  PutJsonString(row_, hostsdk::ComponentOfSet(name));
  row_ += ",\n      \"name\": ";
  PutJsonString(row_, name);
  row_ += ",\n      \"phase\": ";
  PutJsonString(row_, hostsdk::PhaseCaseName(phase));
  row_ += ",\n      \"pressure\": ";
  PutJsonString(row_, ValueWithUnits(std::string(fields[2])));
  row_ += ",\n      \"source\": ";
  PutJsonString(row_, fields[3]);
  row_ += ",\n      \"temperature\": ";
  PutJsonString(row_, ValueWithUnits(std::string(fields[1])));
  row_ += "\n    }";
  out << row_;
}

// Every column but the last padded to its widest cell and two blanks,
// trailing blanks dropped.
void ComponentsListing::PrintTableRow(std::ostream& out, std::string_view record) const {
  std::string line;
  for (size_t c = 0; c < kColumns; ++c) {
    const size_t length = c + 1 < kColumns ? TakeLength(record) : record.size();
    line.append(record.substr(0, length));
    record.remove_prefix(length);
    if (c + 1 < kColumns) line.append(widths_[c] - length + 2, ' ');
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  out << line << "\n";
}

Status ComponentsListing::Print(std::ostream& out, const std::string& store) {
  if (form_ == Form::kTable) {
    out << "store " << InlineText(store) << " (default property sets: " << sets_ << ", shared parents: " << parents_
        << ")\n";
    const std::string titles[kColumns] = {kTitles[0], kTitles[1], kTitles[2], kTitles[3], kTitles[4]};
    PutCells(row_, titles);
    PrintTableRow(out, row_);
    return rows_.ForEach([&](std::string_view record) { PrintTableRow(out, record); });
  }
  out << "{\n  \"parents\": " << parents_ << ",\n  \"sets\": " << (sets_ == 0 ? "[]" : "[\n");
  bool first = true;
  Status s = rows_.ForEach([&](std::string_view record) {
    if (!first) out << ",\n";
    first = false;
    PrintJsonElement(out, record);
  });
  if (!s.ok()) return s;
  if (sets_ != 0) out << "\n  ]";
  json tail;
  PutPath(tail, "store", store);
  for (const auto& [key, value] : tail.items())
    out << ",\n  " << json(key).dump() << ": " << value.dump(-1, ' ', false, json::error_handler_t::replace);
  out << "\n}\n";
  return Status::Ok();
}

}  // namespace tolvik_host
