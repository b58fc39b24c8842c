// Lister of a default property store's objects, with the phase case of each
// as the object store resolves it.
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "host/zev_slot.h"
#include "hostsdk/defprop.h"
#include "hostsdk/defprop_schema.h"
#include "hostsdk/store_names.h"
#include "object_store_open.h"

namespace hostsdk {

namespace {

constexpr std::string_view kSetSuffix = kDefaultSetSuffix;

// The slots that a listing shows of each object, resolved with inheritance.
enum Listed { kVaporFraction, kSolidFraction, kTemperature, kPressure, kSource, kListedCount };
constexpr const char* kListedNames[kListedCount] = {"VAPOR FRACTION", "SOLID FRACTION", "TEMPERATURE", "PRESSURE",
                                                    "SOURCE"};
#define TOLVIK_LISTED_SLOTS "('VAPOR FRACTION', 'SOLID FRACTION', 'TEMPERATURE', 'PRESSURE', 'SOURCE')"
// Every object in name order, with a row for each listed slot of its own
// (one row with NULLs when it has none): the object name index walked, and
// each object's slots read in one range of their key (the unary + keeps the
// name test off the key: one search an object, not one a listed name, which
// takes twice the time).
constexpr const char* kSelectListing =
    "SELECT o.id, o.name, o.parent_id, s.name, s.value FROM objects AS o LEFT JOIN slots AS s "
    "ON s.object_id = o.id AND +s.name IN " TOLVIK_LISTED_SLOTS " ORDER BY o.name";
constexpr const char* kSelectListedSlots =
    "SELECT name, value FROM slots WHERE object_id = ?1 AND name IN " TOLVIK_LISTED_SLOTS;
#undef TOLVIK_LISTED_SLOTS
constexpr const char* kSelectNames = "SELECT name FROM objects";

// Resolved ancestors kept at most, then forgotten: the memory of a listing
// stays bounded whatever the store holds.
constexpr size_t kMaxResolved = 4096;

int ListedIndex(const unsigned char* slotName) {
  if (!slotName) return -1;
  for (int i = 0; i < kListedCount; ++i) {
    if (std::strcmp(reinterpret_cast<const char*>(slotName), kListedNames[i]) == 0) return i;
  }
  return -1;
}

// The listed slots of one object: the value text of each that the object
// or one of its ancestors holds, the nearest first.
struct ListedValues {
  std::string text[kListedCount];
  bool held[kListedCount] = {};

  bool Complete() const { return std::all_of(std::begin(held), std::end(held), [](bool h) { return h; }); }
  // Takes every slot that this one lacks from further.
  void Inherit(const ListedValues& further) {
    for (int i = 0; i < kListedCount; ++i) {
      if (!held[i] && further.held[i]) {
        text[i] = further.text[i];
        held[i] = true;
      }
    }
  }
  void Clear() {
    for (int i = 0; i < kListedCount; ++i) {
      text[i].clear();
      held[i] = false;
    }
  }
};

class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { ok_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) == SQLITE_OK; }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool ok() const { return ok_; }
  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  bool ok_ = false;
};

// The listed values that an object's ancestors give it, as the object store
// resolves a chain (nearest first, at most defprop::kMaxDepth objects, cut at
// a missing parent; an object met again adds nothing new), each ancestor's
// remembered by its id and the depth left.
class Ancestors {
 public:
  explicit Ancestors(sqlite3* db) : parent_(db, defprop::kSelectParent), slots_(db, kSelectListedSlots) {}
  bool ok() const { return parent_.ok() && slots_.ok() && !failed_; }

  // Adds to values what object id and up to depth - 1 of its ancestors hold.
  void Resolve(sqlite3_int64 id, int depth, ListedValues& values) {
    if (depth <= 0 || values.Complete()) return;
    const auto key = std::make_pair(id, depth);
    auto found = resolved_.find(key);
    if (found == resolved_.end()) {
      ListedValues own;
      std::optional<sqlite3_int64> parent;
      if (!Read(id, own, parent)) return;  // no such object: the chain ends before it
      if (parent) Resolve(*parent, depth - 1, own);
      if (resolved_.size() >= kMaxResolved) resolved_.clear();
      found = resolved_.emplace(key, std::move(own)).first;
    }
    values.Inherit(found->second);
  }

 private:
  // The object's own listed values and its parent; false when it does not
  // exist (or the read failed, which ok() then tells).
  bool Read(sqlite3_int64 id, ListedValues& own, std::optional<sqlite3_int64>& parent) {
    sqlite3_stmt* stmt = parent_.get();
    sqlite3_bind_int64(stmt, 1, id);
    int rc = sqlite3_step(stmt);
    const bool exists = rc == SQLITE_ROW;
    if (exists && sqlite3_column_type(stmt, 0) != SQLITE_NULL) parent = sqlite3_column_int64(stmt, 0);
    failed_ |= rc != SQLITE_ROW && rc != SQLITE_DONE;
    sqlite3_reset(stmt);
    if (!exists) return false;
    stmt = slots_.get();
    sqlite3_bind_int64(stmt, 1, id);
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      const int i = ListedIndex(sqlite3_column_text(stmt, 0));
      if (i < 0) continue;
      own.text[i] = defprop::ColumnText(stmt, 1);
      own.held[i] = true;
    }
    failed_ |= rc != SQLITE_DONE;
    sqlite3_reset(stmt);
    return true;
  }

  Statement parent_;
  Statement slots_;
  std::map<std::pair<sqlite3_int64, int>, ListedValues> resolved_;
  bool failed_ = false;
};

// The slot's number as a hook reads it, when the value text is one.
std::optional<double> NumberOf(const ListedValues& values, Listed slot) {
  if (!values.held[slot]) return std::nullopt;
  const CzevSlot value(values.text[slot].c_str(), ZEV_SLOT_DEFAULT);
  return value.IsNumber() ? std::optional<double>(value.Number()) : std::nullopt;
}

// The store at storePath opened for a listing, in one read transaction.
class Listing {
 public:
  explicit Listing(const std::string& storePath) : db_(defprop::OpenStoreReadOnly(storePath)) {
    ok_ = db_ && sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  ~Listing() {
    if (ok_) sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db_);
  }
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;
  bool ok() const { return ok_; }
  sqlite3* db() const { return db_; }

 private:
  sqlite3* db_;
  bool ok_ = false;
};

Status NotReadable(const std::string& storePath) {
  return Status::InvalidInput(storePath + ": not a readable default property store");
}
Status CannotBeRead(const std::string& storePath) { return Status::InvalidInput(storePath + ": cannot be read"); }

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

Status VisitDefPropObjects(const std::string& storePath, const std::function<bool(const DefPropEntry&)>& visit) {
  Listing listing(storePath);
  if (!listing.ok()) return NotReadable(storePath);
  Statement rows(listing.db(), kSelectListing);
  Ancestors ancestors(listing.db());
  if (!rows.ok() || !ancestors.ok()) return NotReadable(storePath);

  // Each object's rows follow one another; it is resolved and shown when the
  // next object's first row comes, or the last row has been read.
  DefPropEntry entry;
  ListedValues values;
  std::optional<sqlite3_int64> id;
  std::optional<sqlite3_int64> parent;
  auto show = [&]() {
    if (parent) ancestors.Resolve(*parent, defprop::kMaxDepth - 1, values);
    entry.component = ComponentOfSet(entry.name);
    entry.phase = PhaseCaseOfFractions(NumberOf(values, kVaporFraction), NumberOf(values, kSolidFraction));
    // The values are read afresh for the next object.
    entry.temperature = std::move(values.text[kTemperature]);
    entry.pressure = std::move(values.text[kPressure]);
    entry.source = std::move(values.text[kSource]);
    return visit(entry);
  };
  defprop::SetQuerySteps(defprop::kObjectReadSteps);
  sqlite3_stmt* stmt = rows.get();
  int rc;
  bool going = true;
  while (going && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    const sqlite3_int64 rowId = sqlite3_column_int64(stmt, 0);
    if (id != rowId) {
      if (id) {
        going = show();
        // Every object, its ancestors included, gets the steps of one object's read.
        defprop::SetQuerySteps(defprop::kObjectReadSteps);
        if (!going) break;
      }
      id = rowId;
      entry.name = defprop::ColumnText(stmt, 1);
      parent.reset();
      if (sqlite3_column_type(stmt, 2) != SQLITE_NULL) parent = sqlite3_column_int64(stmt, 2);
      values.Clear();
    }
    const int slot = ListedIndex(sqlite3_column_text(stmt, 3));
    if (slot >= 0 && !values.held[slot]) {
      values.text[slot] = defprop::ColumnText(stmt, 4);
      values.held[slot] = true;
    }
  }
  if (going && rc != SQLITE_DONE) return CannotBeRead(storePath);
  if (going && id && !show()) going = false;
  if (!ancestors.ok()) return CannotBeRead(storePath);
  return {};
}

Status CountDefPropObjects(const std::string& storePath, size_t* sets, size_t* parents) {
  Listing listing(storePath);
  if (!listing.ok()) return NotReadable(storePath);
  Statement names(listing.db(), kSelectNames);
  if (!names.ok()) return NotReadable(storePath);
  size_t setCount = 0;
  size_t parentCount = 0;
  defprop::SetQuerySteps(defprop::kObjectReadSteps);
  int rc;
  while ((rc = sqlite3_step(names.get())) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(names.get(), 0);
    const std::string_view name(text ? reinterpret_cast<const char*>(text) : "",
                                static_cast<size_t>(sqlite3_column_bytes(names.get(), 0)));
    ++(name.size() > kSetSuffix.size() && name.ends_with(kSetSuffix) ? setCount : parentCount);
    if ((setCount + parentCount) % 4096 == 0) defprop::SetQuerySteps(defprop::kObjectReadSteps);
  }
  if (rc != SQLITE_DONE) return CannotBeRead(storePath);
  if (sets) *sets = setCount;
  if (parents) *parents = parentCount;
  return {};
}

Status ListDefPropObjects(const std::string& storePath, std::vector<DefPropEntry>* entries) {
  std::vector<DefPropEntry> result;
  Status s = VisitDefPropObjects(storePath, [&](const DefPropEntry& entry) {
    result.push_back(entry);
    return true;
  });
  if (!s.ok()) return s;
  if (entries) *entries = std::move(result);
  return {};
}

Status FindDefPropSlot(const std::string& storePath, const std::string& objectName, const std::string& slot,
                       DefPropFigure* figure, bool* found) {
  *found = false;
  sqlite3* db = defprop::OpenStoreReadOnly(storePath);
  if (!db) return CannotBeRead(storePath);
  struct Closer {
    sqlite3* db;
    ~Closer() { sqlite3_close_v2(db); }
  } closer{db};
  Statement byName(db, defprop::kSelectObjectByName);
  Statement byId(db, "SELECT name, parent_id FROM objects WHERE id = ?1");
  Statement value(db, "SELECT value FROM slots WHERE object_id = ?1 AND name = ?2");
  if (!byName.ok() || !byId.ok() || !value.ok()) return CannotBeRead(storePath);
  sqlite3_bind_text(byName.get(), 1, objectName.c_str(), static_cast<int>(objectName.size()), SQLITE_TRANSIENT);
  int rc = sqlite3_step(byName.get());
  if (rc == SQLITE_DONE) return {};
  if (rc != SQLITE_ROW) return CannotBeRead(storePath);
  std::optional<sqlite3_int64> id = sqlite3_column_int64(byName.get(), 0);
  std::string name = objectName;
  for (int depth = 0; id && depth < defprop::kMaxDepth; ++depth) {
    if (depth > 0) {
      sqlite3_reset(byId.get());
      sqlite3_bind_int64(byId.get(), 1, *id);
      rc = sqlite3_step(byId.get());
      if (rc == SQLITE_DONE) return {};  // a missing parent ends the chain
      if (rc != SQLITE_ROW) return CannotBeRead(storePath);
      name = defprop::ColumnText(byId.get(), 0);
    }
    sqlite3_stmt* v = value.get();
    sqlite3_reset(v);
    sqlite3_bind_int64(v, 1, *id);
    sqlite3_bind_text(v, 2, slot.c_str(), static_cast<int>(slot.size()), SQLITE_TRANSIENT);
    rc = sqlite3_step(v);
    if (rc == SQLITE_ROW) {
      figure->holder = name;
      figure->valueText = defprop::ColumnText(v, 0);
      *found = true;
      return {};
    }
    if (rc != SQLITE_DONE) return CannotBeRead(storePath);
    sqlite3_stmt* parentOf = depth == 0 ? byName.get() : byId.get();
    // The parent, column 1 of either row.
    if (sqlite3_column_type(parentOf, 1) == SQLITE_NULL)
      id.reset();
    else
      id = sqlite3_column_int64(parentOf, 1);
  }
  return {};
}

Status ListDefPropComponents(const std::string& storePath, std::vector<std::string>* components) {
  Listing listing(storePath);
  if (!listing.ok()) return NotReadable(storePath);
  Statement names(listing.db(), kSelectNames);
  if (!names.ok()) return NotReadable(storePath);
  std::vector<std::string> found;
  defprop::SetQuerySteps(defprop::kObjectReadSteps);
  int rc;
  size_t read = 0;
  while ((rc = sqlite3_step(names.get())) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(names.get(), 0);
    const std::string name(text ? reinterpret_cast<const char*>(text) : "",
                           static_cast<size_t>(sqlite3_column_bytes(names.get(), 0)));
    std::string component = ComponentOfSet(name);
    if (!component.empty()) found.push_back(std::move(component));
    if (++read % 4096 == 0) defprop::SetQuerySteps(defprop::kObjectReadSteps);
  }
  if (rc != SQLITE_DONE) return CannotBeRead(storePath);
  std::sort(found.begin(), found.end());
  if (components) *components = std::move(found);
  return {};
}

}  // namespace hostsdk
