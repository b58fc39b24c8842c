#include "pfc_floor.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "bench_stream.h"
#include "hostsdk/defprop_schema.h"

namespace tolvik_bench {

namespace {

namespace schema = hostsdk::defprop;

// One slot of one object; the floor asks for each slot along the chain.
constexpr const char* kSelectSlot = "SELECT value FROM slots WHERE object_id = ?1 AND name = ?2";

// The reads of the liquid case, in PFCUpdate's order; the fractions carry no
// conversion. A phase mass flow is also converted for "TOTAL MASS FLOW".
constexpr const char* kReads[] = {"VAPOR FRACTION",
                                  "SOLID FRACTION",
                                  "TEMPERATURE",
                                  "PRESSURE",
                                  "LIQUID MASS DENSITY",
                                  "LIQUID MASS FLOW",
                                  "LIQUID CONDUCTIVITY",
                                  "LIQUID VISCOSITY",
                                  "LIQUID SPECIFIC HEAT CAPACITY",
                                  "SURFACE TENSION"};
constexpr size_t kReadCount = std::size(kReads);
constexpr size_t kFractions = 2;

const char* StreamUnits(const char* slot) {
  for (size_t i = 0; i < kNamedSlotCount; ++i) {
    if (std::strcmp(kNamedSlots[i].name, slot) == 0) return kNamedSlots[i].units;
  }
  return "";
}

// Target units of each read (null for the fractions), and of the second
// write of the phase mass flow.
struct Targets {
  const char* units[kReadCount] = {};
  const char* total = StreamUnits("TOTAL MASS FLOW");
  Targets() {
    for (size_t i = kFractions; i < kReadCount; ++i) units[i] = StreamUnits(kReads[i]);
  }
};
const Targets& TargetUnits() {
  static const Targets targets;
  return targets;
}
bool IsMassFlow(size_t read) { return read == 5; }

struct Statements {
  sqlite3_stmt* byName = nullptr;
  sqlite3_stmt* parent = nullptr;
  sqlite3_stmt* slot = nullptr;
};

// The object's chain, nearest first, as the store walks it.
bool ReadChain(const Statements& s, const std::string& name, sqlite3_int64* chain, int* depth) {
  *depth = 0;
  bool ok = sqlite3_bind_text(s.byName, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC) == SQLITE_OK;
  bool hasParent = false;
  sqlite3_int64 parent = 0;
  if (ok && sqlite3_step(s.byName) == SQLITE_ROW) {
    chain[(*depth)++] = sqlite3_column_int64(s.byName, 0);
    hasParent = sqlite3_column_type(s.byName, 1) != SQLITE_NULL;
    parent = sqlite3_column_int64(s.byName, 1);
  } else {
    ok = false;
  }
  sqlite3_reset(s.byName);
  while (ok && hasParent && *depth < schema::kMaxDepth) {
    if (sqlite3_bind_int64(s.parent, 1, parent) != SQLITE_OK) ok = false;
    const int rc = ok ? sqlite3_step(s.parent) : SQLITE_ERROR;
    if (rc == SQLITE_ROW) {
      chain[(*depth)++] = parent;
      hasParent = sqlite3_column_type(s.parent, 0) != SQLITE_NULL;
      parent = sqlite3_column_int64(s.parent, 0);
    } else {
      ok = rc == SQLITE_DONE;
      hasParent = false;
    }
    sqlite3_reset(s.parent);
  }
  return ok;
}

// The nearest value of slot along the chain, as a number and its units text.
// False when no object of the chain has it or it is not a number.
bool ReadNumber(const Statements& s, const sqlite3_int64* chain, int depth, const char* slot, double* number,
                std::string* units) {
  bool found = false;
  for (int i = 0; i < depth && !found; ++i) {
    if (sqlite3_bind_int64(s.slot, 1, chain[i]) != SQLITE_OK ||
        sqlite3_bind_text(s.slot, 2, slot, -1, SQLITE_STATIC) != SQLITE_OK) {
      sqlite3_reset(s.slot);
      return false;
    }
    if (sqlite3_step(s.slot) == SQLITE_ROW) {
      found = true;
      const char* text = reinterpret_cast<const char*>(sqlite3_column_text(s.slot, 0));
      char* end = nullptr;
      *number = text ? std::strtod(text, &end) : 0;
      found = text && end != text;
      units->clear();
      if (found && *end == '\n') units->assign(end + 1);
    }
    sqlite3_reset(s.slot);
  }
  return found;
}

void ConvertNaive(ut_system* system, const std::string& from, const char* to, double value, FloorResult* result) {
  ut_unit* source = ut_parse(system, from.c_str(), UT_ASCII);
  ut_unit* target = ut_parse(system, to, UT_ASCII);
  cv_converter* converter = source && target ? ut_get_converter(source, target) : nullptr;
  if (converter) {
    result->sum += cv_convert_double(converter, value);
    ++result->converted;
    cv_free(converter);
  }
  ut_free(target);
  ut_free(source);
}

ut_unit* Parse(ut_system* system, const char* text) { return ut_parse(system, text, UT_ASCII); }

bool MapSymbol(ut_system* system, const char* symbol, ut_unit* unit) {
  ut_unmap_symbol_to_unit(system, symbol, UT_ASCII);
  const bool ok = unit && ut_map_symbol_to_unit(symbol, UT_ASCII, unit) == UT_SUCCESS;
  ut_free(unit);
  return ok;
}

ut_system* LoadUnitSystem() {
  ut_set_error_message_handler(ut_ignore);
  ut_system* system = ut_read_xml(nullptr);
  if (!system) return nullptr;
  // Definitions are parsed before any symbol is remapped.
  ut_unit* celsius = Parse(system, "degC");
  ut_unit* fahrenheit = Parse(system, "degF");
  ut_unit* psi = Parse(system, "psi");
  ut_unit* centipoise = Parse(system, "0.001 Pa*s");
  ut_unit* dyne = Parse(system, "1e-5 N");
  ut_unit* pascal = Parse(system, "Pa");
  cv_converter* psiToPa = psi && pascal ? ut_get_converter(psi, pascal) : nullptr;
  ut_unit* gauge = psiToPa ? ut_offset(psi, 101325.0 / cv_convert_double(psiToPa, 1.0)) : nullptr;
  if (psiToPa) cv_free(psiToPa);
  ut_free(pascal);
  ut_unit* psia = psi ? ut_clone(psi) : nullptr;
  ut_free(psi);
  const bool ok = MapSymbol(system, "C", celsius) & MapSymbol(system, "F", fahrenheit) &
                  MapSymbol(system, "psia", psia) & MapSymbol(system, "psig", gauge) &
                  MapSymbol(system, "cP", centipoise) & MapSymbol(system, "dyn", dyne);
  if (!ok) {
    ut_free_system(system);
    return nullptr;
  }
  return system;
}

}  // namespace

ut_system* FloorUnitSystem() {
  static ut_system* const system = LoadUnitSystem();
  return system;
}

bool NaiveFloor(const std::string& storePath, const std::string& objectName, FloorResult* result) {
  *result = {};
  ut_system* units = FloorUnitSystem();
  sqlite3* db = nullptr;
  Statements s;
  bool ok = units && sqlite3_open_v2(storePath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db, schema::kSelectObjectByName, -1, &s.byName, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db, schema::kSelectParent, -1, &s.parent, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db, kSelectSlot, -1, &s.slot, nullptr) == SQLITE_OK;
  sqlite3_int64 chain[schema::kMaxDepth];
  int depth = 0;
  ok = ok && ReadChain(s, objectName, chain, &depth);
  const Targets& targets = TargetUnits();
  std::string from;
  for (size_t i = 0; ok && i < kReadCount; ++i) {
    double number = 0;
    if (!ReadNumber(s, chain, depth, kReads[i], &number, &from)) continue;
    ++result->read;
    if (i < kFractions) continue;
    ConvertNaive(units, from, targets.units[i], number, result);
    if (IsMassFlow(i)) ConvertNaive(units, from, targets.total, number, result);
  }
  sqlite3_finalize(s.slot);
  sqlite3_finalize(s.parent);
  sqlite3_finalize(s.byName);
  sqlite3_close(db);
  return ok;
}

WarmFloor::~WarmFloor() {
  for (auto& entry : converters_) {
    if (entry.second) cv_free(entry.second);
  }
  for (sqlite3_stmt* stmt : {begin_, commit_, byName_, parent_, slot_}) sqlite3_finalize(stmt);
  sqlite3_close(db_);
}

bool WarmFloor::Open(const std::string& storePath) {
  return FloorUnitSystem() && sqlite3_open_v2(storePath.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
         sqlite3_prepare_v3(db_, "BEGIN", -1, SQLITE_PREPARE_PERSISTENT, &begin_, nullptr) == SQLITE_OK &&
         sqlite3_prepare_v3(db_, "COMMIT", -1, SQLITE_PREPARE_PERSISTENT, &commit_, nullptr) == SQLITE_OK &&
         sqlite3_prepare_v3(db_, schema::kSelectObjectByName, -1, SQLITE_PREPARE_PERSISTENT, &byName_, nullptr) ==
             SQLITE_OK &&
         sqlite3_prepare_v3(db_, schema::kSelectParent, -1, SQLITE_PREPARE_PERSISTENT, &parent_, nullptr) ==
             SQLITE_OK &&
         sqlite3_prepare_v3(db_, kSelectSlot, -1, SQLITE_PREPARE_PERSISTENT, &slot_, nullptr) == SQLITE_OK;
}

cv_converter* WarmFloor::Converter(const char* from, const char* to) {
  key_.assign(from);
  key_ += '\x1f';
  key_ += to;
  auto hit = converters_.find(key_);
  if (hit != converters_.end()) return hit->second;
  ut_system* system = FloorUnitSystem();
  ut_unit* source = ut_parse(system, from, UT_ASCII);
  ut_unit* target = ut_parse(system, to, UT_ASCII);
  cv_converter* converter = source && target ? ut_get_converter(source, target) : nullptr;
  ut_free(target);
  ut_free(source);
  converters_.emplace(key_, converter);
  return converter;
}

bool WarmFloor::Run(const std::string& objectName, FloorResult* result) {
  *result = {};
  if (!db_ || sqlite3_step(begin_) != SQLITE_DONE) {
    if (begin_) sqlite3_reset(begin_);
    return false;
  }
  sqlite3_reset(begin_);
  const Statements s{byName_, parent_, slot_};
  sqlite3_int64 chain[schema::kMaxDepth];
  int depth = 0;
  const bool ok = ReadChain(s, objectName, chain, &depth);
  const Targets& targets = TargetUnits();
  for (size_t i = 0; ok && i < kReadCount; ++i) {
    double number = 0;
    if (!ReadNumber(s, chain, depth, kReads[i], &number, &units_)) continue;
    ++result->read;
    if (i < kFractions) continue;
    for (const char* to : {targets.units[i], IsMassFlow(i) ? targets.total : nullptr}) {
      if (!to) continue;
      if (cv_converter* converter = Converter(units_.c_str(), to)) {
        result->sum += cv_convert_double(converter, number);
        ++result->converted;
      }
    }
  }
  const bool committed = sqlite3_step(commit_) == SQLITE_DONE;
  sqlite3_reset(commit_);
  return ok && committed;
}

}  // namespace tolvik_bench
