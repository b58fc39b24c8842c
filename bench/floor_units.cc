/*
 * Loads a udunits2 unit system and maps the process and gauge spellings into it. The new units are
 * all built first, so no definition is read through a spelling already replaced.
 */
#include "floor_units.h"

#include <udunits2.h>

#include <utility>
#include <vector>

#include "hostsdk/process_spellings.h"

namespace tolvik_bench {

ut_system* LoadFloorUnits(const char* xmlPath) {
  ut_set_error_message_handler(ut_ignore);
  ut_system* system = ut_read_xml(xmlPath);
  if (system == nullptr) return nullptr;
  // Definitions are parsed before any symbol is mapped.
  std::vector<std::pair<const char*, ut_unit*>> units;
  for (const hostsdk::ProcessSpelling& spelling : hostsdk::kProcessSpellings) {
    units.emplace_back(spelling.symbol, ut_parse(system, spelling.definition, UT_ASCII));
  }
  // Gauge pressures: x psig is x + 1 atm, in psi.
  ut_unit* pascal = ut_parse(system, hostsdk::kGaugeReference, UT_ASCII);
  for (const hostsdk::GaugeSpelling& gauge : hostsdk::kGaugeSpellings) {
    ut_unit* unit = ut_parse(system, gauge.absolute, UT_ASCII);
    cv_converter* toPascal = ut_get_converter(unit, pascal);
    // With 101325 Pa to the atmosphere and about 6894.76 Pa to the psi, the offset is about
    // 14.696, so 0 psig converts to 14.696 psi.
    units.emplace_back(gauge.symbol, ut_offset(unit, hostsdk::kAtmosphereInPascals / cv_convert_double(toPascal, 1.0)));
    cv_free(toPascal);
    ut_free(unit);
  }
  ut_free(pascal);
  for (auto& [symbol, unit] : units) {
    // udunits2 refuses to map a symbol that already stands for a different unit, so the old
    // reading goes first.
    ut_unmap_symbol_to_unit(system, symbol, UT_ASCII);
    ut_unmap_name_to_unit(system, symbol, UT_ASCII);
    ut_map_symbol_to_unit(symbol, UT_ASCII, unit);
    ut_free(unit);
  }
  return system;
}

}  // namespace tolvik_bench
