// Lister of a default property store's objects, with the phase case of each
// as the object store resolves it.
#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <string>

#include "host/zev_slot.h"
#include "hostsdk/defprop.h"
#include "hostsdk/store_names.h"
#include "object_store_cache.h"
#include "object_store_open.h"

namespace hostsdk {

namespace {

constexpr long long kListBaseSteps = 1'000'000;
constexpr long long kListStepsPerPage = 20'000;
constexpr std::string_view kSetSuffix = kDefaultSetSuffix;

// The names of all objects of the store; false when it cannot be read.
bool ObjectNames(const std::string& storePath, std::vector<std::string>* names) {
  sqlite3* db = defprop::OpenStoreReadOnly(storePath);
  if (!db) return false;
  sqlite3_stmt* stmt = nullptr;
  // The names are one read of a table: a few thousand steps a page at most.
  defprop::SetQuerySteps(kListBaseSteps + kListStepsPerPage * defprop::QueryInt(db, "PRAGMA page_count", 0));
  bool ok = sqlite3_prepare_v2(db, "SELECT name FROM objects", -1, &stmt, nullptr) == SQLITE_OK;
  if (ok) {
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) names->push_back(defprop::ColumnText(stmt, 0));
    ok = rc == SQLITE_DONE;
  }
  sqlite3_finalize(stmt);
  sqlite3_close_v2(db);
  return ok;
}

// The slot's number as a hook reads it, when the object resolves the slot to
// one.
std::optional<double> SlotNumber(const defprop::ResolvedObject& object, const char* slotName) {
  const defprop::ResolvedObject::Slot* slot = object.Find(slotName);
  if (!slot) return std::nullopt;
  const CzevSlot value(slot->value.c_str(), ZEV_SLOT_DEFAULT);
  return value.IsNumber() ? std::optional<double>(value.Number()) : std::nullopt;
}

// The slot's value text as the object resolves it; empty when it has none.
std::string SlotText(const defprop::ResolvedObject& object, const char* slotName) {
  const defprop::ResolvedObject::Slot* slot = object.Find(slotName);
  return slot ? slot->value : std::string();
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

PhaseCase PhaseCaseOfFractions(std::optional<double> vaporFraction, std::optional<double> solidFraction) {
  if (!vaporFraction || !solidFraction) return PhaseCase::kUnknown;
  if (*solidFraction == 1.0) return PhaseCase::kSolid;
  return *vaporFraction == 0.0 ? PhaseCase::kLiquid : PhaseCase::kVapor;
}

std::string DefaultSetName(std::string_view component) {
  std::string name(component);
  name += kSetSuffix;
  return name;
}

std::string ComponentOfSet(std::string_view objectName) {
  if (objectName.size() <= kSetSuffix.size() || !objectName.ends_with(kSetSuffix)) return {};
  return std::string(objectName.substr(0, objectName.size() - kSetSuffix.size()));
}

Status ListDefPropObjects(const std::string& storePath, std::vector<DefPropEntry>* entries) {
  std::vector<std::string> names;
  if (!ObjectNames(storePath, &names)) return Status::InvalidInput(storePath + ": not a readable default property store");

  std::vector<DefPropEntry> result;
  result.reserve(names.size());
  for (std::string& name : names) {
    const std::shared_ptr<const defprop::ResolvedObject> object = defprop::LoadObject(storePath, name);
    if (!object) return Status::InvalidInput(storePath + ": cannot be read");
    const PhaseCase phase =
        PhaseCaseOfFractions(SlotNumber(*object, "VAPOR FRACTION"), SlotNumber(*object, "SOLID FRACTION"));
    std::string component = ComponentOfSet(name);
    result.push_back({std::move(name), std::move(component), phase, SlotText(*object, "TEMPERATURE"),
                      SlotText(*object, "PRESSURE"), SlotText(*object, "SOURCE")});
  }
  std::sort(result.begin(), result.end(), [](const DefPropEntry& a, const DefPropEntry& b) { return a.name < b.name; });
  if (entries) *entries = std::move(result);
  return {};
}

}  // namespace hostsdk
