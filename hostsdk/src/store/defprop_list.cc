// Lister of a default property store's objects with their phase cases.
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "defprop_schema.h"
#include "defprop_text.h"
#include "hostsdk/defprop.h"
#include "object_store_open.h"

namespace hostsdk {

namespace {

constexpr long long kListBaseSteps = 1'000'000;
constexpr long long kListStepsPerPage = 20'000;

struct Row {
  std::string name;
  std::optional<sqlite3_int64> parent;
  std::map<std::string, std::string> slots;
};

// The slot's value text, own or nearest ancestor's, walking as the object
// store does (at most kMaxDepth objects, never round a cycle).
const std::string* Resolve(const std::map<sqlite3_int64, Row>& rows, sqlite3_int64 id, const std::string& slot) {
  std::set<sqlite3_int64> seen;
  for (int depth = 1; depth <= defprop::kMaxDepth; ++depth) {
    auto row = rows.find(id);
    if (row == rows.end() || !seen.insert(id).second) return nullptr;
    auto value = row->second.slots.find(slot);
    if (value != row->second.slots.end()) return &value->second;
    if (!row->second.parent) return nullptr;
    id = *row->second.parent;
  }
  return nullptr;
}

std::optional<double> Fraction(const std::map<sqlite3_int64, Row>& rows, sqlite3_int64 id, const char* slot) {
  const std::string* text = Resolve(rows, id, slot);
  return text ? defprop::ValueTextNumber(*text) : std::nullopt;
}

}  // namespace

const char* PhaseCaseName(PhaseCase phase) {
  switch (phase) {
    case PhaseCase::kSolid: return "solid";
    case PhaseCase::kLiquid: return "liquid";
    case PhaseCase::kVapor: return "vapor";
    case PhaseCase::kUnknown: break;
  }
  return "unknown";
}

DefPropStatus ListDefPropObjects(const std::string& storePath, std::vector<DefPropEntry>* entries) {
  sqlite3* db = defprop::OpenStoreReadOnly(storePath);
  if (!db) return {false, storePath + ": not a readable default property store"};

  // Each query reads a table once: a few thousand steps a page at most.
  const long long querySteps = kListBaseSteps + kListStepsPerPage * defprop::QueryInt(db, "PRAGMA page_count", 0);
  defprop::SetQuerySteps(querySteps);
  std::map<sqlite3_int64, Row> rows;
  bool ok = true;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT id, name, parent_id FROM objects", -1, &stmt, nullptr) == SQLITE_OK) {
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      Row& row = rows[sqlite3_column_int64(stmt, 0)];
      row.name = defprop::ColumnText(stmt, 1);
      if (sqlite3_column_type(stmt, 2) != SQLITE_NULL) row.parent = sqlite3_column_int64(stmt, 2);
    }
    ok = rc == SQLITE_DONE;
  } else {
    ok = false;
  }
  sqlite3_finalize(stmt);
  stmt = nullptr;
  defprop::SetQuerySteps(querySteps);
  if (ok && sqlite3_prepare_v2(db,
                               "SELECT object_id, name, value FROM slots WHERE name IN"
                               " ('VAPOR FRACTION', 'SOLID FRACTION', 'TEMPERATURE', 'PRESSURE', 'SOURCE')",
                               -1, &stmt, nullptr) == SQLITE_OK) {
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      auto row = rows.find(sqlite3_column_int64(stmt, 0));
      if (row != rows.end()) row->second.slots[defprop::ColumnText(stmt, 1)] = defprop::ColumnText(stmt, 2);
    }
    ok = rc == SQLITE_DONE;
  } else {
    ok = false;
  }
  sqlite3_finalize(stmt);
  sqlite3_close_v2(db);
  if (!ok) return {false, storePath + ": cannot be read"};

  std::vector<DefPropEntry> result;
  for (const auto& [id, row] : rows) {
    std::optional<double> vapor = Fraction(rows, id, "VAPOR FRACTION");
    std::optional<double> solid = Fraction(rows, id, "SOLID FRACTION");
    PhaseCase phase = PhaseCase::kUnknown;
    if (vapor && solid) phase = *solid == 1.0 ? PhaseCase::kSolid : *vapor == 0.0 ? PhaseCase::kLiquid : PhaseCase::kVapor;
    const std::string* temperature = Resolve(rows, id, "TEMPERATURE");
    const std::string* pressure = Resolve(rows, id, "PRESSURE");
    const std::string* source = Resolve(rows, id, "SOURCE");
    result.push_back({row.name, phase, temperature ? *temperature : "", pressure ? *pressure : "",
                      source ? *source : ""});
  }
  std::sort(result.begin(), result.end(), [](const DefPropEntry& a, const DefPropEntry& b) { return a.name < b.name; });
  if (entries) *entries = std::move(result);
  return {};
}

}  // namespace hostsdk
