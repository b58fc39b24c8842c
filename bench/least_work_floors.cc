#include "least_work_floors.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "host/afx.h"
#include "host/compiler_util.h"
#include "host/install_registry.h"
#include "host/physprop.h"
#include "host/units.h"
#include "host/zev_facet.h"
#include "host/zev_slot.h"
#include "host/zev_string.h"
#include "hook_rules.h"
#include "text_formats.h"
#include "tolvik/store_conventions.h"

namespace tolvik_bench {

namespace {

using tolvik::kLocFacet;

constexpr const char* kTotal = "TOTAL MASS FLOW";
constexpr const char* kMolecularWeight = "MOLECULAR WEIGHT";
constexpr unsigned kPathCapacity = 512;

// The three markers the hooks write.
enum Code { kComputed, kCleared, kDefaulted, kCodes };
constexpr double kCodeNumbers[kCodes] = {tolvik::LOC_COMPUTED, tolvik::LOC_CLEARED, tolvik::LOC_DEFAULTED};

// Value texts and facet blobs read where they lie (text_formats.h). The value
// read last answers until the next Read; a marked blob until the next Marked.
class InPlaceTexts {
 public:
  void Read(const char* text) {
    text_ = text;
    value_ = ReadValue(text);
  }
  bool IsNumber() const { return value_.IsNumber(); }
  bool HasUnits() const { return value_.HasUnits(); }
  double Number() const { return value_.number; }
  std::string_view Units() const { return value_.units; }
  // The units a value carries for a conversion: a text's whole text, a
  // list's element 1, else none.
  const char* Target() const {
    using Kind = ValueRead::Kind;
    return value_.kind == Kind::kText ? text_ : value_.kind == Kind::kList ? value_.rawUnits : "";
  }

  MarkerRead Marker(const char* blob) const { return ReadMarker(blob); }
  // A whole code is a valid facet.
  bool MarkerValid(Code) const { return true; }
  // blob with the marker code, or null when the blob refuses it.
  const char* Marked(const char* blob, Code code) {
    static constexpr std::string_view kEntries[kCodes] = {"Loc=2001", "Loc=2005", "Loc=2006"};
    return WriteMarker(blob, kEntries[code], marked_) ? marked_.c_str() : nullptr;
  }

 private:
  const char* text_ = "";
  ValueRead value_;
  std::string marked_;
};

// The same through the platform's classes, each object made once per call
// and reused: CzevSlot copies the value text it parses, the facet-blob read
// takes its blob by value, the marker write edits a CzevString copy of it.
class PlatformTexts {
 public:
  void Read(const char* text) { slot_.SetValue(text, ZEV_SLOT_DEFAULT); }
  bool IsNumber() const { return slot_.IsNumber(); }
  bool HasUnits() const { return slot_.HasUnits(); }
  double Number() const { return slot_.Number(); }
  std::string_view Units() {
    units_ = slot_.Units();
    return units_.Text();
  }
  // A list's element 1 answers as its units do (the service reads both
  // trimmed alike).
  const char* Target() {
    if (slot_.IsText()) {
      target_ = slot_.Text();
    } else if (slot_.IsList()) {
      target_ = slot_.Units();
    } else {
      target_.Empty();
    }
    return target_.Text();
  }

  MarkerRead Marker(const char* blob) {
    MarkerRead read;
    read.present = CzevGUILib::GetValueFromFacetBlob(kLocFacet, CzevString(blob), read_) != 0;
    if (read.present) {
      read.isNumber = read_.IsNumber() != 0;
      read.valid = read_.IsValid() != 0;
      read.number = read_.Number();
    }
    return read;
  }
  bool MarkerValid(Code code) { return Facet(code).IsValid() != 0; }
  const char* Marked(const char* blob, Code code) {
    blob_ = blob;
    return CzevGUILib::AddValueToFacetBlob(kLocFacet, blob_, Facet(code)) ? blob_.Text() : nullptr;
  }

 private:
  // The facet of a code, set at its first use.
  CzevFacet& Facet(Code code) {
    if (!markerSet_[code]) {
      markers_[code].SetValue(kCodeNumbers[code], nullptr);
      markerSet_[code] = true;
    }
    return markers_[code];
  }

  CzevSlot slot_;
  CzevString units_;
  CzevString target_;
  CzevFacet read_;
  CzevFacet markers_[kCodes];
  bool markerSet_[kCodes] = {};
  CzevString blob_;
};


// Writes the marker into the blob of the slot at index; an empty blob is
// left alone when skipEmptyBlob.
template <class T>
void Mark(T& texts, CStrList* facets, uint32_t index, Code code, bool skipEmptyBlob = false) {
  const char* blob = facets->GetTextAt(index);
  if (skipEmptyBlob && *blob == '\0') return;
  if (const char* marked = texts.Marked(blob, code)) facets->SetAt(index, marked, 0);
}

// True when the slot at index holds a number with units under a numeric
// marker other than 2006: the marker is read only for such a value.
template <class T>
bool BlocksDefaults(T& texts, const CStrList* values, const CStrList* facets, uint32_t index) {
  texts.Read(values->GetTextAt(index));
  if (!texts.IsNumber() || !texts.HasUnits()) return false;
  const char* blob = facets->GetTextAt(index);
  if (*blob == '\0') return false;
  const MarkerRead marker = texts.Marker(blob);
  return marker.present && marker.isNumber && marker.number != static_cast<double>(tolvik::LOC_DEFAULTED);
}

// Every slot marked 2006 (truncated) emptied down to its units, with its own
// tag, and marked 2005.
template <class T>
void ClearDefaulted(T& texts, CStrList* names, CStrList* values, CStrList* facets) {
  const bool markable = texts.MarkerValid(kCleared);
  std::string cleared;
  const uint32_t count = names->GetLength();
  for (uint32_t i = 0; i < count; ++i) {
    const char* name = names->GetTextAt(i);
    if (*name == '\0') continue;
    const char* blob = facets->GetTextAt(i);
    if (*blob == '\0') continue;  // the empty blob holds no facets
    const MarkerRead marker = texts.Marker(blob);
    if (!marker.present || !marker.valid || !marker.isNumber ||
        std::trunc(marker.number) != static_cast<double>(tolvik::LOC_DEFAULTED)) {
      continue;
    }
    uint64_t tag = 0;
    texts.Read(values->GetTextAt(i, &tag));
    cleared.assign(1, '\n');
    if (texts.HasUnits()) cleared.append(texts.Units());
    list2_modify_slot_value(names, values, name, cleared.c_str(), tag);
    // The blob has not changed: only the value list was written.
    if (markable) {
      if (const char* marked = texts.Marked(blob, kCleared)) facets->SetAt(i, marked, 0);
    }
  }
}

// One default into the slot at index, called name, converted into its units
// and marked 2006, unless the slot holds a number with units.
template <class T>
void WriteDefault(T& texts, CStrList* names, CStrList* values, CStrList* facets, uint32_t index, const char* name,
                  double value, const char* units, DefaultsSource& source) {
  texts.Read(values->GetTextAt(index));
  if (texts.IsNumber() && texts.HasUnits()) return;
  const char* target = texts.Target();
  if (!IsBlankText(target) && !source.Convert(units, target, value, value)) return;
  char number[256];
  compiler_float_to_string(value, number);
  if (!list2_add_slot_value(names, values, name, number, 0)) return;
  Mark(texts, facets, index, kDefaulted);
}

// A mass flow as the hooks count it: a number, 0 below 0 or when there is none.
template <class T>
double MassFlow(T& texts, const char* text) {
  texts.Read(text);
  if (!texts.IsNumber()) return 0;
  return texts.Number() < 0 ? 0 : texts.Number();
}

struct Flows {
  bool hasTotal;
  uint32_t totalIndex;
  double total;
  double phases;
};

template <class T>
Flows ReadFlows(T& texts, CStrList* names, CStrList* values) {
  Flows flows{};
  flows.hasTotal = names->GetIndex(kTotal, flows.totalIndex) != 0;
  flows.total = flows.hasTotal ? MassFlow(texts, values->GetTextAt(flows.totalIndex)) : 0;
  uint64_t tag = 0;
  const double liquid = MassFlow(texts, list2_get_slot_value(names, values, "LIQUID MASS FLOW", &tag));
  const double vapor = MassFlow(texts, list2_get_slot_value(names, values, "VAPOR MASS FLOW", &tag));
  const double solid = MassFlow(texts, list2_get_slot_value(names, values, "SOLID MASS FLOW", &tag));
  flows.phases = (liquid + vapor) + solid;
  return flows;
}

template <class T>
int PfcUpdate(CStrList* names, CStrList* values, CStrList* facets, const char* slotName, CGReportCore* reportCore,
              DefaultsSource& source) {
  T texts;
  uint32_t temperature = 0;
  uint32_t pressure = 0;
  const bool hasTemperature = names->GetIndex("TEMPERATURE", temperature) != 0;
  const bool hasPressure = names->GetIndex("PRESSURE", pressure) != 0;
  if ((hasTemperature && BlocksDefaults(texts, values, facets, temperature)) ||
      (hasPressure && BlocksDefaults(texts, values, facets, pressure))) {
    return 0;
  }
  char path[kPathCapacity];
  if (!TevRegGetInstallDir(tolvik::kSystemCacheDirKey, path, kPathCapacity) ||
      std::strlen(path) + std::strlen(tolvik::kDefPropPathSuffix) + 1 > kPathCapacity) {
    return 0;
  }

  // The component, less a final line feed and the white space before it.
  uint32_t pfc = 0;
  if (!names->GetIndex(slotName, pfc)) return 0;
  const char* text = values->GetTextAt(pfc);
  std::string_view component = text;
  if (component.empty()) return 0;
  std::string trimmed;  // a copy only when the text is cut short
  if (component.back() == '\n') {
    component.remove_suffix(1);
    while (!component.empty() && std::isspace(static_cast<unsigned char>(component.back())))
      component.remove_suffix(1);
    trimmed.assign(component);
    text = trimmed.c_str();
  }
  if (!reportCore->HasUserInstance() || !source.Open(component)) return 0;
  // Asked before the clearing, which may change the component's own slot.
  const double weight = lib_mw(text);

  ClearDefaulted(texts, names, values, facets);

  double vaporFraction = 0;
  double solidFraction = 0;
  const char* units = nullptr;
  if (!source.Read("VAPOR FRACTION", vaporFraction, units) || !source.Read("SOLID FRACTION", solidFraction, units))
    return 0;
  const bool solid = solidFraction == 1.0;
  const PhaseCase& phase = solid ? kSolidCase : vaporFraction == 0.0 ? kLiquidCase : kVaporCase;

  if (std::isfinite(weight)) {
    list2_add_slot_value(names, values, kMolecularWeight, FixedText(weight).text, 0);
    uint32_t index = 0;
    if (texts.MarkerValid(kComputed) && names->GetIndex(kMolecularWeight, index))
      Mark(texts, facets, index, kComputed, /*skipEmptyBlob=*/solid);
  }

  for (size_t i = 0; i < phase.count; ++i) {
    const char* property = phase.properties[i];
    double value = 0;
    if (!source.Read(property, value, units)) continue;
    // Temperature and pressure, found for the guard, are written there.
    uint32_t index = i == 0 ? temperature : pressure;
    const bool found = i == 0 ? hasTemperature : i == 1 ? hasPressure : names->GetIndex(property, index) != 0;
    if (found) WriteDefault(texts, names, values, facets, index, property, value, units, source);
    if (i == phase.massFlow && names->GetIndex(kTotal, index))
      WriteDefault(texts, names, values, facets, index, kTotal, value, units, source);
  }
  return 1;
}

template <class T>
int RecomputeTotal(CStrList* names, CStrList* values, CStrList* facets) {
  T texts;
  const Flows flows = ReadFlows(texts, names, values);
  if (SameScaled(flows.phases, flows.total)) return 0;
  if (!list2_add_slot_value(names, values, kTotal, FixedText(flows.phases).text, 2001)) {
    AfxMessageBox(kTotalWriteFailed, MB_OK, 0);
    return 0;
  }
  if (flows.hasTotal && texts.MarkerValid(kComputed)) Mark(texts, facets, flows.totalIndex, kComputed);
  return 1;
}

template <class T>
int CheckTotal(CStrList* names, CStrList* values) {
  T texts;
  const Flows flows = ReadFlows(texts, names, values);
  if (SameScaled(flows.phases, 0)) return 0;
  if (!SameScaled(flows.phases, flows.total)) AfxMessageBox(kOutOfBalance, MB_OK, 0);
  return 0;
}

}  // namespace

bool MemoryDefaults::Open(std::string_view component) {
  const auto found = sets_.find(component);
  open_ = found == sets_.end() ? nullptr : &found->second;
  return open_ != nullptr;
}

bool MemoryDefaults::Read(const char* name, double& value, const char*& units) {
  const MemorySet::Property* property = open_ ? open_->Find(name) : nullptr;
  if (!property) return false;
  value = property->value;
  units = property->units.c_str();
  return true;
}

bool MemoryDefaults::Convert(const char* from, const char* to, double value, double& converted) {
  char reason[128];
  return units_adjust(from, to, &value, &converted, reason, "", "b") && std::isfinite(converted);
}

int LeastWorkPfcUpdate(Texts texts, CStrList* names, CStrList* values, CStrList* facets, const char* slotName,
                       CGReportCore* reportCore, DefaultsSource& source) {
  return texts == Texts::kInPlace ? PfcUpdate<InPlaceTexts>(names, values, facets, slotName, reportCore, source)
                                  : PfcUpdate<PlatformTexts>(names, values, facets, slotName, reportCore, source);
}

int LeastWorkRecomputeTotal(Texts texts, CStrList* names, CStrList* values, CStrList* facets) {
  return texts == Texts::kInPlace ? RecomputeTotal<InPlaceTexts>(names, values, facets)
                                  : RecomputeTotal<PlatformTexts>(names, values, facets);
}

int LeastWorkCheckTotal(Texts texts, CStrList* names, CStrList* values) {
  return texts == Texts::kInPlace ? CheckTotal<InPlaceTexts>(names, values) : CheckTotal<PlatformTexts>(names, values);
}

}  // namespace tolvik_bench
