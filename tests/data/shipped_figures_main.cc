// shipped-figures STORE: prints every default property set of the store at
// STORE (a DefProp file) as the module reads it, each figure resolved with
// inheritance and converted to SI units, one tab-separated line per figure:
//   component  phase  property  value  si-units
// with the molecular weight of the property library as "MOLECULAR WEIGHT" in
// g/mol. The reference check of the shipped data reads this output, so that
// what it checks is what ships. Exit status 1 when the store cannot be read
// or a figure cannot be converted.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "host/physprop.h"
#include "host/units.h"
#include "host/zev_object.h"
#include "host/zev_slot.h"
#include "hostsdk/defprop.h"

namespace {

struct Property {
  const char* name;
  const char* si;
};
constexpr Property kProperties[] = {
    {"TEMPERATURE", "K"},
    {"PRESSURE", "Pa"},
    {"SOLID MASS DENSITY", "kg/m3"},
    {"LIQUID MASS DENSITY", "kg/m3"},
    {"VAPOR MASS DENSITY", "kg/m3"},
    {"LIQUID VISCOSITY", "Pa*s"},
    {"VAPOR VISCOSITY", "Pa*s"},
    {"LIQUID CONDUCTIVITY", "W/(m*K)"},
    {"VAPOR CONDUCTIVITY", "W/(m*K)"},
    {"LIQUID SPECIFIC HEAT CAPACITY", "J/(kg*K)"},
    {"VAPOR SPECIFIC HEAT CAPACITY", "J/(kg*K)"},
    {"SURFACE TENSION", "N/m"},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: shipped-figures STORE\n");
    return 2;
  }
  const std::string store = argv[1];
  std::vector<hostsdk::DefPropEntry> entries;
  hostsdk::Status status = hostsdk::ListDefPropObjects(store, &entries);
  if (!status.ok()) {
    std::fprintf(stderr, "shipped-figures: %s\n", status.message().c_str());
    return 1;
  }
  units_open();
  int failures = 0;
  for (const hostsdk::DefPropEntry& e : entries) {
    if (e.component.empty()) continue;  // a shared parent
    const std::string& component = e.component;
    const char* phase = hostsdk::PhaseCaseName(e.phase);
    std::printf("%s\t%s\tMOLECULAR WEIGHT\t%.10g\tg/mol\n", component.c_str(), phase, lib_mw(component.c_str()));
    CzevSysGenericObject object(1, store.c_str(), e.name.c_str(), 0, nullptr);
    if (!object.IsValid()) {
      std::fprintf(stderr, "shipped-figures: %s cannot be opened\n", e.name.c_str());
      ++failures;
      continue;
    }
    for (const Property& p : kProperties) {
      CzevSlot slot;
      if (!object.GetValueWithInheritance(p.name, slot, nullptr) || !slot.IsNumber()) continue;
      const double number = slot.Number();
      double converted = NAN;
      char text[128] = {};
      const std::string units = slot.HasUnits() ? slot.Units().Text() : "";
      units_adjust(units.c_str(), p.si, &number, &converted, text, "", "b");
      if (!std::isfinite(converted)) {
        std::fprintf(stderr, "shipped-figures: %s %s: \"%s\" does not convert to %s\n", e.name.c_str(), p.name,
                     units.c_str(), p.si);
        ++failures;
        continue;
      }
      std::printf("%s\t%s\t%s\t%.10g\t%s\n", component.c_str(), phase, p.name, converted, p.si);
    }
  }
  return failures == 0 ? 0 : 1;
}
