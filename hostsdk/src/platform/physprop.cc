// Physical-property library of the stand-in host: molecular weights of the
// components of its table (hostsdk/components.h), and of any other component
// from its default property set in the user's store, which may state its
// "MOLECULAR WEIGHT" or give its "FORMULA".
#include "host/physprop.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "host/units.h"
#include "host/zev_object.h"
#include "host/zev_slot.h"
#include "hostsdk/call_record.h"
#include "hostsdk/components.h"
#include "hostsdk/store_names.h"
#include "hostsdk/trace.h"
#include "system_cache_dir.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr const char* kWeightUnits = "g/mol";

struct Weight {
  double value = kNaN;
  hostsdk::WeightSource source = hostsdk::WeightSource::kUnknown;
  std::string text;  // the set's value text that it came from
};

// A stated molecular weight in g/mol: a number with units of molar mass, or
// a bare number taken as g/mol; NaN for anything else.
double StatedWeight(const CzevSlot& slot) {
  if (!slot.IsNumber()) return kNaN;
  double value = slot.Number();
  if (slot.HasUnits()) {
    double converted = kNaN;
    char reason[128] = {};
    if (!units_adjust(slot.Units().Text(), kWeightUnits, &value, &converted, reason, "", "b")) return kNaN;
    value = converted;
  }
  return std::isfinite(value) && value > 0 ? value : kNaN;
}

// The weight that the component's set in the user's store gives: its
// "MOLECULAR WEIGHT", a stated figure, else its "FORMULA". The library's own
// reads of the store and the units service are none of the module's calls,
// so they are neither traced nor recorded.
Weight SetWeight(const char* name) {
  Weight weight;
  const std::optional<std::string> dir = hostsdk::SystemCacheDirectory();
  if (!dir) return weight;
  const hostsdk::ScopedTrace noTrace(nullptr);
  const hostsdk::ScopedCallRecord noRecord(nullptr);
  const std::string store = *dir + "/" + hostsdk::kDefPropFileName;
  const std::string setName = std::string(name) + hostsdk::kDefaultSetSuffix;
  const CzevSysGenericObject set(0, store.c_str(), setName.c_str(), 0, nullptr);
  if (!set.IsValid()) return weight;
  CzevSlot slot(nullptr, ZEV_SLOT_DEFAULT);
  if (set.GetValueWithInheritance("MOLECULAR WEIGHT", slot, nullptr)) {
    weight.text = slot.ValueText();
    weight.value = StatedWeight(slot);
    weight.source = std::isnan(weight.value) ? hostsdk::WeightSource::kMolecularWeightUnusable
                                             : hostsdk::WeightSource::kSetMolecularWeight;
    return weight;
  }
  slot.Clear();
  if (set.GetValueWithInheritance("FORMULA", slot, nullptr)) {
    weight.text = slot.ValueText();
    weight.value = hostsdk::FormulaWeight(weight.text.c_str());
    weight.source =
        std::isnan(weight.value) ? hostsdk::WeightSource::kFormulaUnreadable : hostsdk::WeightSource::kSetFormula;
  }
  return weight;
}

}  // namespace

extern "C" double lib_mw(const char* name) {
  Weight weight;
  weight.value = hostsdk::ComponentWeight(name);
  if (!std::isnan(weight.value)) {
    weight.source = hostsdk::WeightSource::kTable;
  } else if (name) {
    weight = SetWeight(name);
  }
  if (hostsdk::CallRecord* record = hostsdk::CurrentCallRecord()) {
    record->Add(hostsdk::RecordedOp::kMolecularWeight, static_cast<int>(weight.source), name ? name : "", {},
                weight.text, weight.value);
  }
  if (hostsdk::TraceRecorder* trace = hostsdk::CurrentTrace()) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6g", weight.value);
    trace->Add("lib_mw", "name=" + hostsdk::TraceQuote(name) + " -> " + text);
  }
  return weight.value;
}
