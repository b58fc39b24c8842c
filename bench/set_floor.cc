// The floor of `tolvik-host set STREAM "PRIMARY FLUID COMPONENT" NAME`: a
// program that does the same job with the same libraries and nothing else.
// It parses the stream file with nlohmann-json, stores the edit and marks it
// the user's, opens the default property store read-only with SQLite and
// reads the component's set with inheritance, clears the defaulted slots,
// writes the molecular weight and the phase's properties converted into each
// slot's units (identical units as they stand, others with udunits2 on the
// host's reduced database, read at the first conversion; rounded to 12
// significant digits of the conversion's terms, as the host's units service
// rounds), marks them, dumps the stream and saves it with a synced
// temporary file renamed into place. It prints nothing.
//
//   bench_set_floor STORE STREAM COMPONENT
//   bench_set_floor_factors STORE STREAM COMPONENT
//
// The second, this file built with TOLVIK_FLOOR_FACTORS, does the job with
// the least work: no units database and not even udunits2 or the host's
// library loaded, but factors and offsets compiled in for the units of the
// shipped parents' states and the sample stream, and the molecular weights
// of WATER and NITROGEN (a text or component beyond them fails the run).
//
// The stream it saves must equal tolvik-host's byte for byte; the process
// benchmark (process_bench.py) checks that before it times either.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "floor_units.h"
#include "hostsdk/defprop_schema.h"
#ifndef TOLVIK_FLOOR_FACTORS
#include <udunits2.h>

#include "host/physprop.h"
#endif

namespace {

struct Slot {
  std::string name;
  std::string value;
  uint64_t tag = 0;
  std::string facets;
};

// The value text's parts: V before the line feed, U after it.
struct Parts {
  std::string_view value;
  std::string_view units;
  bool hasLineFeed = false;
};

Parts Split(std::string_view text) {
  const size_t lf = text.find('\n');
  if (lf == std::string_view::npos) return {text, {}, false};
  return {text.substr(0, lf), text.substr(lf + 1), true};
}

std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1);
}

std::optional<double> Number(std::string_view text) {
  text = Trim(text);
  double number = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(number)) {
    return std::nullopt;
  }
  return number;
}

bool HasUnits(std::string_view text) {
  const Parts parts = Split(text);
  return parts.hasLineFeed && !Trim(parts.units).empty();
}

bool IsNumberWithUnits(std::string_view text) { return Number(Split(text).value) && HasUnits(text); }

// The "Loc" entry of a facet blob, as the number it holds.
std::optional<double> Marker(const std::string& blob) {
  size_t begin = 0;
  while (begin < blob.size()) {
    size_t end = blob.find(';', begin);
    if (end == std::string::npos) end = blob.size();
    if (blob.compare(begin, 4, "Loc=") == 0) return Number(std::string_view(blob).substr(begin + 4, end - begin - 4));
    begin = end + 1;
  }
  return std::nullopt;
}

void SetMarker(std::string& blob, int code) {
  const std::string entry = "Loc=" + std::to_string(code);
  size_t begin = 0;
  while (begin < blob.size()) {
    size_t end = blob.find(';', begin);
    if (end == std::string::npos) end = blob.size();
    if (blob.compare(begin, 4, "Loc=") == 0) {
      blob.replace(begin, end - begin, entry);
      return;
    }
    begin = end + 1;
  }
  blob += blob.empty() ? entry : ";" + entry;
}

// A number written into a slot keeps the units that the slot's value has.
void WriteNumber(Slot& slot, const std::string& number) {
  const Parts parts = Split(slot.value);
  slot.value = HasUnits(slot.value) ? number + "\n" + std::string(parts.units) : number;
}

// The set's slots with inheritance, nearest object first.
bool ReadSet(const char* storePath, const std::string& name, std::map<std::string, std::string>* values) {
  namespace schema = hostsdk::defprop;
  sqlite3* db = nullptr;
  bool ok = sqlite3_open_v2(storePath, &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK;
  sqlite3_stmt* byName = nullptr;
  sqlite3_stmt* parent = nullptr;
  sqlite3_stmt* slots = nullptr;
  ok = ok && sqlite3_prepare_v2(db, schema::kSelectObjectByName, -1, &byName, nullptr) == SQLITE_OK &&
       sqlite3_prepare_v2(db, schema::kSelectParent, -1, &parent, nullptr) == SQLITE_OK &&
       sqlite3_prepare_v2(db, schema::kSelectSlots, -1, &slots, nullptr) == SQLITE_OK;
  ok = ok && sqlite3_bind_text(byName, 1, name.c_str(), -1, SQLITE_STATIC) == SQLITE_OK &&
       sqlite3_step(byName) == SQLITE_ROW;
  if (ok) {
    sqlite3_int64 id = sqlite3_column_int64(byName, 0);
    bool hasParent = sqlite3_column_type(byName, 1) != SQLITE_NULL;
    sqlite3_int64 next = sqlite3_column_int64(byName, 1);
    for (int depth = 0; depth < schema::kMaxDepth; ++depth) {
      sqlite3_bind_int64(slots, 1, id);
      while (sqlite3_step(slots) == SQLITE_ROW) {
        values->emplace(reinterpret_cast<const char*>(sqlite3_column_text(slots, 0)),
                        reinterpret_cast<const char*>(sqlite3_column_text(slots, 1)));
      }
      sqlite3_reset(slots);
      if (!hasParent) break;
      id = next;
      sqlite3_bind_int64(parent, 1, id);
      if (sqlite3_step(parent) != SQLITE_ROW) break;
      hasParent = sqlite3_column_type(parent, 0) != SQLITE_NULL;
      next = sqlite3_column_int64(parent, 0);
      sqlite3_reset(parent);
    }
  }
  sqlite3_finalize(byName);
  sqlite3_finalize(parent);
  sqlite3_finalize(slots);
  sqlite3_close(db);
  return ok;
}

#ifdef TOLVIK_FLOOR_FACTORS
// Units as x * factor + offset in SI units, compiled in.
struct Factor {
  const char* units;
  double factor;
  double offset;
};
constexpr double kPsi = 0.45359237 * 9.80665 / (0.0254 * 0.0254);
constexpr Factor kFactors[] = {
    {"K", 1, 0},          {"C", 1, 273.15},     {"F", 5.0 / 9, 459.67 * 5 / 9}, {"R", 5.0 / 9, 0},
    {"Pa", 1, 0},         {"kPa", 1e3, 0},      {"bar", 1e5, 0},                {"atm", 101325, 0},
    {"psia", kPsi, 0},    {"psig", kPsi, 101325}, {"kg/s", 1, 0},               {"kg/h", 1 / 3600.0, 0},
    {"lb/h", 0.45359237 / 3600, 0}, {"lb/hr", 0.45359237 / 3600, 0},
};

std::optional<double> ConvertUnits(std::string_view from, std::string_view to, double value) {
  from = Trim(from);
  to = Trim(to);
  if (from == to) return value;
  const Factor *source = nullptr, *target = nullptr;
  for (const Factor& f : kFactors) {
    if (from == f.units) source = &f;
    if (to == f.units) target = &f;
  }
  if (source == nullptr || target == nullptr) {
    std::fprintf(stderr, "no factor for %.*s -> %.*s\n", static_cast<int>(from.size()), from.data(),
                 static_cast<int>(to.size()), to.data());
    std::exit(1);
  }
  const double factor = source->factor / target->factor;
  const double offset = (source->offset - target->offset) / target->factor;
  return tolvik_bench::RoundAsHost(value * factor + offset, offset);
}

double MolecularWeight(const std::string& component) {
  if (component == "WATER") return 18.015;
  if (component == "NITROGEN") return 28.014;
  std::fprintf(stderr, "no molecular weight for %s\n", component.c_str());
  std::exit(1);
}

#else
// Identical units as they stand; others through udunits2, read on first need.
std::optional<double> ConvertUnits(std::string_view from, std::string_view to, double value) {
  from = Trim(from);
  to = Trim(to);
  if (from == to) return value;
  // The host's reduced database: the units that the host's texts use.
  static ut_system* const system = tolvik_bench::LoadFloorUnits(TOLVIK_REDUCED_UNITS_XML);
  if (system == nullptr) return std::nullopt;
  ut_unit* source = ut_parse(system, std::string(Trim(from)).c_str(), UT_ASCII);
  ut_unit* target = ut_parse(system, std::string(Trim(to)).c_str(), UT_ASCII);
  cv_converter* converter = source && target ? ut_get_converter(source, target) : nullptr;
  std::optional<double> converted;
  if (converter != nullptr)
    converted = tolvik_bench::RoundAsHost(cv_convert_double(converter, value), cv_convert_double(converter, 0.0));
  cv_free(converter);
  ut_free(source);
  ut_free(target);
  return converted;
}

double MolecularWeight(const std::string& component) { return lib_mw(component.c_str()); }

#endif

std::string Shortest(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, end);
}

struct Stream {
  std::string name;
  std::vector<Slot> slots;

  Slot* Find(const char* slot) {
    for (Slot& s : slots) {
      if (s.name == slot) return &s;
    }
    return nullptr;
  }
};

// One default property into its slot, as the host's default transfer does.
void Transfer(Stream& stream, const char* property, const std::string& setValue) {
  Slot* slot = stream.Find(property);
  const Parts read = Split(setValue);
  const std::optional<double> number = Number(read.value);
  if (slot == nullptr || !number || IsNumberWithUnits(slot->value)) return;
  double value = *number;
  const Parts target = Split(slot->value);
  const std::string_view targetUnits = target.hasLineFeed ? target.units : Number(slot->value) ? "" : target.value;
  if (!Trim(targetUnits).empty()) {
    if (Trim(read.units).empty()) {
      value = *number;
    } else {
      const std::optional<double> converted = ConvertUnits(read.units, targetUnits, value);
      if (!converted) return;
      value = *converted;
    }
  }
  WriteNumber(*slot, Shortest(value));
  SetMarker(slot->facets, 2006);
}

bool Save(const std::string& path, const std::string& text) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
  std::string temp = dir + "/.floor.tmp-XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = fchmod(fd, 0644) == 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
            fsync(fd) == 0;
  ok = close(fd) == 0 && ok && rename(temp.c_str(), path.c_str()) == 0;
  const int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s STORE STREAM COMPONENT\n", argv[0]);
    return 2;
  }
  const std::string streamPath = argv[2];
  const std::string component = argv[3];
  std::ifstream in(streamPath, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const nlohmann::json doc = nlohmann::json::parse(text.str(), nullptr, false);
  if (doc.is_discarded()) return 1;
  Stream stream;
  stream.name = doc.at("stream").get<std::string>();
  for (const auto& item : doc.at("slots")) {
    stream.slots.push_back({item.at("name").get<std::string>(), item.at("value").get<std::string>(),
                            item.at("tag").get<uint64_t>(), item.at("facets").get<std::string>()});
  }

  // The edit: the component, kept units and all, marked the user's.
  Slot* pfc = stream.Find("PRIMARY FLUID COMPONENT");
  if (pfc == nullptr) return 1;
  pfc->value = HasUnits(pfc->value) ? component + "\n" + std::string(Split(pfc->value).units) : component;
  pfc->tag = 0;
  SetMarker(pfc->facets, 2000);

  bool blocked = false;
  for (const char* guarded : {"TEMPERATURE", "PRESSURE"}) {
    const Slot* slot = stream.Find(guarded);
    const std::optional<double> marker = slot ? Marker(slot->facets) : std::nullopt;
    blocked |= slot && IsNumberWithUnits(slot->value) && marker && *marker != 2006;
  }
  std::map<std::string, std::string> set;
  if (!blocked && ReadSet(argv[1], component + " - Default", &set)) {
    for (Slot& slot : stream.slots) {
      const std::optional<double> marker = Marker(slot.facets);
      if (!marker || std::trunc(*marker) != 2006) continue;
      slot.value = "\n" + (HasUnits(slot.value) ? std::string(Split(slot.value).units) : std::string());
      SetMarker(slot.facets, 2005);
    }
    const std::optional<double> vapor = Number(Split(set["VAPOR FRACTION"]).value);
    const std::optional<double> solid = Number(Split(set["SOLID FRACTION"]).value);
    if (vapor && solid) {
      static const std::vector<const char*> kSolid = {"TEMPERATURE", "PRESSURE", "SOLID MASS FLOW",
                                                      "SOLID MASS DENSITY"};
      static const std::vector<const char*> kLiquid = {
          "TEMPERATURE",         "PRESSURE",         "LIQUID MASS DENSITY",           "LIQUID MASS FLOW",
          "LIQUID CONDUCTIVITY", "LIQUID VISCOSITY", "LIQUID SPECIFIC HEAT CAPACITY", "SURFACE TENSION"};
      static const std::vector<const char*> kVapor = {
          "TEMPERATURE",     "PRESSURE",        "VAPOR MASS DENSITY",          "VAPOR MASS FLOW",
          "VAPOR CONDUCTIVITY", "VAPOR VISCOSITY", "VAPOR SPECIFIC HEAT CAPACITY"};
      const bool isSolid = *solid == 1.0;
      const auto& properties = isSolid ? kSolid : *vapor == 0.0 ? kLiquid : kVapor;
      const double mw = MolecularWeight(component);
      Slot* mwSlot = stream.Find("MOLECULAR WEIGHT");
      if (std::isfinite(mw) && mwSlot) {
        char fixed[64];
        std::snprintf(fixed, sizeof fixed, "%f", mw);
        WriteNumber(*mwSlot, fixed);
        if (!(isSolid && mwSlot->facets.empty())) SetMarker(mwSlot->facets, 2001);
      }
      for (const char* property : properties) {
        auto value = set.find(property);
        if (value == set.end()) continue;
        Transfer(stream, property, value->second);
        if (std::strstr(property, "MASS FLOW")) Transfer(stream, "TOTAL MASS FLOW", value->second);
      }
    }
  }

  nlohmann::ordered_json slots = nlohmann::ordered_json::array();
  for (const Slot& slot : stream.slots) {
    slots.push_back(nlohmann::ordered_json{
        {"name", slot.name}, {"value", slot.value}, {"tag", slot.tag}, {"facets", slot.facets}});
  }
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["stream"] = stream.name;
  out["slots"] = std::move(slots);
  return Save(streamPath, out.dump(2) + "\n") ? 0 : 1;
}
