/*
 * Runs PFCUpdate's stream changes with defaults read straight from SQLite and converted by
 * udunits2. Both floors pass a DefaultsSource to LeastWorkPfcUpdate, which calls back into it:
 * Open walks the component's parents into an array of object ids, Read asks for a slot along that
 * array, and Convert turns the number into the slot's units. Open must therefore succeed before
 * Read has anything to search. The two sources differ only in Convert, which makes a converter per
 * call or takes it from WarmFloor's map. Statements are borrowed from the floor that prepared
 * them, and are reset after use so that the next lookup can bind them again.
 */
#include "pfc_floor.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "floor_units.h"
#include "hostsdk/defprop_schema.h"
#include "hostsdk/slot_kinds.h"
#include "least_work_floors.h"
#include "text_formats.h"

namespace tolvik_bench {

namespace {

namespace schema = hostsdk::defprop;

// One slot of one object; the floors ask for each slot along the chain.
constexpr const char* kSelectSlot = "SELECT value FROM slots WHERE object_id = ?1 AND name = ?2";
constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";
constexpr std::string_view kSetSuffix = " - Default";

struct Statements {
  sqlite3_stmt* byName = nullptr;
  sqlite3_stmt* parent = nullptr;
  sqlite3_stmt* slot = nullptr;
};

// The object's chain, nearest first, as the store walks it: cut at the
// deepest level, at a missing parent and where it would come back to an
// object already in it. False when there is no such object.
bool ReadChain(const Statements& s, const std::string& name, sqlite3_int64* chain, int* depth) {
  *depth = 0;
  // SQLITE_STATIC makes SQLite keep the pointer instead of copying, so name must stay unchanged
  // until the statement is reset; the caller passes a member string for this.
  bool ok = sqlite3_bind_text(s.byName, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC) == SQLITE_OK;
  bool hasParent = false;
  sqlite3_int64 parent = 0;
  if (ok && sqlite3_step(s.byName) == SQLITE_ROW) {
    chain[(*depth)++] = sqlite3_column_int64(s.byName, 0);
    hasParent = sqlite3_column_type(s.byName, 1) != SQLITE_NULL;
    // A NULL parent also reads as 0 here, so hasParent, not the number, tells whether there is
    // one.
    parent = sqlite3_column_int64(s.byName, 1);
  } else {
    ok = false;
  }
  sqlite3_reset(s.byName);
  // The depth test also keeps writes inside the caller's array of kMaxDepth ids. With objects 5 ->
  // 8 -> 5 the chain becomes {5, 8}; parent 5 is then found in it and the walk ends, still
  // successful.
  while (ok && hasParent && *depth < schema::kMaxDepth && std::find(chain, chain + *depth, parent) == chain + *depth) {
    if (sqlite3_bind_int64(s.parent, 1, parent) != SQLITE_OK) ok = false;
    const int rc = ok ? sqlite3_step(s.parent) : SQLITE_ERROR;
    if (rc == SQLITE_ROW) {
      chain[(*depth)++] = parent;
      hasParent = sqlite3_column_type(s.parent, 0) != SQLITE_NULL;
      parent = sqlite3_column_int64(s.parent, 0);
    } else {
      // No row means the parent id has no object, which ends the chain normally; any other code is
      // an error and fails the whole read.
      ok = rc == SQLITE_DONE;
      hasParent = false;
    }
    sqlite3_reset(s.parent);
  }
  return ok;
}

// Returns a view into text's own storage, empty when all is white space. For " lb/h " first is 1
// and the last kept index is 4, so 4 characters remain.
std::string_view TrimSpace(std::string_view text) {
  const size_t first = text.find_first_not_of(kWhiteSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kWhiteSpace) - first + 1);
}

// The static keeps whatever the first load returned, a null included, so a load is not repeated;
// MakeConversion skips a null system.
ut_system* ReducedUnits() {
  static ut_system* const system = LoadFloorUnits(TOLVIK_REDUCED_UNITS_XML);
  return system;
}
ut_system* FullUnits() {
  static ut_system* const system = LoadFloorUnits(nullptr);
  return system;
}

// The conversion of a pair of trimmed, non-blank texts: identical offered
// units as they stand; else both parsed in the reduced database, or in the
// full one when it lacks either.
WarmFloor::Conversion MakeConversion(std::string_view from, std::string_view to) {
  WarmFloor::Conversion conversion;
  if (from == to && hostsdk::IsOfferedUnits(from)) {
    conversion.converts = true;
    return conversion;
  }
  // ut_parse needs a terminated string, which a trimmed view does not guarantee.
  const std::string fromText(from), toText(to);
  for (ut_system* system : {ReducedUnits(), FullUnits()}) {
    if (system == nullptr) continue;
    ut_unit* source = ut_parse(system, fromText.c_str(), UT_UTF8);
    ut_unit* target = ut_parse(system, toText.c_str(), UT_UTF8);
    const bool parsed = source && target;
    cv_converter* converter = parsed ? ut_get_converter(source, target) : nullptr;
    // The converter does not depend on the units it was made from, so both can go at once; ut_free
    // accepts null.
    ut_free(target);
    ut_free(source);
    if (!parsed) continue;
    // Once one database parses both texts its answer is final: units of different dimensions, such
    // as kg and m, give no converter, and the full database is not asked.
    conversion.converts = converter != nullptr;
    // Equal texts that are not offered units are parsed only to learn that they are valid.
    // Dropping the converter makes Apply return the value untouched, without rounding.
    if (converter != nullptr && from == to) {
      cv_free(converter);
    } else if (converter != nullptr) {
      conversion.converter = converter;
      // The converter's value at 0 is its constant term: 32 for degrees Celsius to Fahrenheit, 0
      // for a pure scale. RoundAsHost needs it with each result.
      conversion.offset = cv_convert_double(converter, 0.0);
    }
    return conversion;
  }
  return conversion;
}

// Use converted only when this returns true: a result that is not finite is written before it is
// refused.
bool Apply(const WarmFloor::Conversion& conversion, double value, double& converted) {
  if (!conversion.converts) return false;
  converted = conversion.converter
                  ? RoundAsHost(cv_convert_double(conversion.converter, value), conversion.offset)
                  : value;
  return std::isfinite(converted);
}

// A component's defaults read from the store through statements s.
class StoreDefaults : public DefaultsSource {
 public:
  explicit StoreDefaults(const Statements& s) : s_(s) {}

  bool Open(std::string_view component) override {
    name_.assign(component).append(kSetSuffix);
    return ReadChain(s_, name_, chain_, &depth_);
  }

  // The nearest object's value of name, when it is a number.
  bool Read(const char* name, double& value, const char*& units) override {
    // The chain runs from nearest to farthest, so the first object with a row for name decides. If
    // that row is no number the answer is false, and the parents are not tried.
    for (int i = 0; i < depth_; ++i) {
      if (sqlite3_bind_int64(s_.slot, 1, chain_[i]) != SQLITE_OK ||
          sqlite3_bind_text(s_.slot, 2, name, -1, SQLITE_STATIC) != SQLITE_OK) {
        sqlite3_reset(s_.slot);
        return false;
      }
      if (sqlite3_step(s_.slot) != SQLITE_ROW) {
        sqlite3_reset(s_.slot);
        continue;
      }
      const ValueRead read = ReadValue(reinterpret_cast<const char*>(sqlite3_column_text(s_.slot, 0)));
      if (read.IsNumber()) {
        value = read.number;
        // The units are copied before the reset below, because SQLite's column text is no longer
        // valid after it.
        units_.assign(read.HasUnits() ? read.units : std::string_view());
        units = units_.c_str();
      }
      sqlite3_reset(s_.slot);
      return read.IsNumber();
    }
    return false;
  }

 private:
  const Statements& s_;
  std::string name_;
  sqlite3_int64 chain_[schema::kMaxDepth] = {};
  int depth_ = 0;
  std::string units_;
};

// Each conversion parsed and made afresh.
class NaiveDefaults : public StoreDefaults {
 public:
  using StoreDefaults::StoreDefaults;
  bool Convert(const char* from, const char* to, double value, double& converted) override {
    const std::string_view source = TrimSpace(from);
    // Blank source units mean the number is taken as already being in the slot's units, with no
    // rounding.
    if (source.empty()) {
      converted = value;
      return true;
    }
    WarmFloor::Conversion conversion = MakeConversion(source, TrimSpace(to));
    const bool ok = Apply(conversion, value, converted);
    if (conversion.converter) cv_free(conversion.converter);
    return ok;
  }
};

// Conversions cached by pair.
class WarmDefaults : public StoreDefaults {
 public:
  WarmDefaults(const Statements& s, std::unordered_map<std::string, WarmFloor::Conversion>& conversions)
      : StoreDefaults(s), conversions_(conversions) {}
  bool Convert(const char* from, const char* to, double value, double& converted) override {
    const std::string_view source = TrimSpace(from);
    if (source.empty()) {
      converted = value;
      return true;
    }
    const std::string_view target = TrimSpace(to);
    // The zero byte keeps pairs apart: without it "a" with "bc" and "ab" with "c" would share a
    // key. Trimming first lets texts that differ only in outer white space share an entry.
    key_.assign(source).append(1, '\0').append(target);
    auto found = conversions_.find(key_);
    // Pairs that do not convert are stored too, so their texts are not parsed again. The map owns
    // the converter until WarmFloor is destroyed, so it is not freed here.
    if (found == conversions_.end()) found = conversions_.emplace(key_, MakeConversion(source, target)).first;
    return Apply(found->second, value, converted);
  }

 private:
  std::unordered_map<std::string, WarmFloor::Conversion>& conversions_;
  std::string key_;  // reused
};

}  // namespace

int NaiveFloor::Run(CStrList* names, CStrList* values, CStrList* facets, const char* slotName,
                    CGReportCore* reportCore) {
  sqlite3* db = nullptr;
  Statements s;
  // The chain stops at the first failure and leaves later statements null. The cleanup below still
  // runs in full, since finalising a null statement does nothing.
  const bool ok = sqlite3_open_v2(storePath_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
                  sqlite3_prepare_v2(db, schema::kSelectObjectByName, -1, &s.byName, nullptr) == SQLITE_OK &&
                  sqlite3_prepare_v2(db, schema::kSelectParent, -1, &s.parent, nullptr) == SQLITE_OK &&
                  sqlite3_prepare_v2(db, kSelectSlot, -1, &s.slot, nullptr) == SQLITE_OK;
  int result = -1;
  if (ok) {
    NaiveDefaults defaults(s);
    result = LeastWorkPfcUpdate(Texts::kInPlace, names, values, facets, slotName, reportCore, defaults);
  }
  // Statements go before the connection: sqlite3_close refuses to close while any is still open.
  sqlite3_finalize(s.slot);
  sqlite3_finalize(s.parent);
  sqlite3_finalize(s.byName);
  sqlite3_close(db);
  return result;
}

WarmFloor::WarmFloor() = default;

WarmFloor::~WarmFloor() {
  for (auto& entry : conversions_) {
    if (entry.second.converter) cv_free(entry.second.converter);
  }
  for (sqlite3_stmt* stmt : {begin_, commit_, byName_, parent_, slot_}) sqlite3_finalize(stmt);
  sqlite3_close(db_);
}

// Call once, before Run. After a failure some handles may be set; the destructor releases them.
bool WarmFloor::Open(const std::string& storePath) {
  return sqlite3_open_v2(storePath.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
         sqlite3_prepare_v3(db_, "BEGIN", -1, SQLITE_PREPARE_PERSISTENT, &begin_, nullptr) == SQLITE_OK &&
         sqlite3_prepare_v3(db_, "COMMIT", -1, SQLITE_PREPARE_PERSISTENT, &commit_, nullptr) == SQLITE_OK &&
         sqlite3_prepare_v3(db_, schema::kSelectObjectByName, -1, SQLITE_PREPARE_PERSISTENT, &byName_, nullptr) ==
             SQLITE_OK &&
         sqlite3_prepare_v3(db_, schema::kSelectParent, -1, SQLITE_PREPARE_PERSISTENT, &parent_, nullptr) ==
             SQLITE_OK &&
         sqlite3_prepare_v3(db_, kSelectSlot, -1, SQLITE_PREPARE_PERSISTENT, &slot_, nullptr) == SQLITE_OK;
}

int WarmFloor::Run(CStrList* names, CStrList* values, CStrList* facets, const char* slotName,
                   CGReportCore* reportCore) {
  // BEGIN takes no lock itself; the first read does, and the transaction then holds one state of
  // the store for all lookups of this call.
  if (!db_ || sqlite3_step(begin_) != SQLITE_DONE) {
    if (begin_) sqlite3_reset(begin_);
    return -1;
  }
  sqlite3_reset(begin_);
  const Statements s{byName_, parent_, slot_};
  WarmDefaults defaults(s, conversions_);
  const int result = LeastWorkPfcUpdate(Texts::kInPlace, names, values, facets, slotName, reportCore, defaults);
  const bool committed = sqlite3_step(commit_) == SQLITE_DONE;
  sqlite3_reset(commit_);
  // A failed commit gives -1 whatever the update returned.
  return committed ? result : -1;
}

}  // namespace tolvik_bench
