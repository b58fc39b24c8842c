#include "units_system.h"

#include <utility>

#include "hostsdk/fault_injection.h"
#include "values/value_text.h"

namespace hostsdk {
namespace {

// The International Table Btu, in joules (exact). Several Btu definitions
// exist; process datasheets mean this one.
constexpr double kBtuInJoules = 1055.05585262;
// One standard atmosphere in pascals (exact): the reference of gauge pressures.
constexpr double kAtmosphereInPascals = 101325.0;

struct UnitDeleter {
  void operator()(ut_unit* unit) const { ut_free(unit); }
};
using UnitPtr = std::unique_ptr<ut_unit, UnitDeleter>;

// Spellings defined through a udunits2 expression. All definitions are read
// before any spelling is mapped, so each means what udunits2 says. "K",
// "degC", "degF" and "degR" are udunits2's own and already right.
struct Spelling {
  const char* symbol;
  const char* definition;
};
constexpr Spelling kSpellings[] = {
    // Temperatures, never coulomb, farad or roentgen. R is degree Rankine.
    {"C", "degC"},
    {"F", "degF"},
    {"R", "degR"},
    {"psia", "psi"},
    {"cP", "0.001 Pa*s"},
    {"cp", "0.001 Pa*s"},
    {"cSt", "1e-6 m2/s"},
    {"dyn", "1e-5 N"},
    {"kmol", "1000 mol"},
    {"lbmol", "453.59237 mol"},
    {"hr", "3600 s"},
};


// Parses a trimmed units text; udunits2 needs a zero-terminated string.
// *status says why when there is no unit.
UnitPtr Parse(const ut_system* system, std::string_view text, Status* status) {
  const std::string copy(text);
  UnitPtr unit(ut_parse(system, copy.c_str(), UT_UTF8));
  if (!unit) {
    const std::string shown = copy.size() > 80 ? copy.substr(0, 80) + "..." : copy;
    *status = Status::Error((ut_get_status() == UT_SYNTAX ? "unreadable units \"" : "unknown units \"") + shown +
                            "\"");
  }
  return unit;
}

}  // namespace

Status UnitSystem::Load(std::unique_ptr<UnitSystem>* system) {
  system->reset();
  ut_set_error_message_handler(ut_ignore);
  ut_system* read = ut_read_xml(nullptr);
  if (read == nullptr) return Status::Error("unit database not readable");
  std::unique_ptr<UnitSystem> units(new UnitSystem(read));
  Status status = units->AddSpellings();
  if (status.ok()) *system = std::move(units);
  return status;
}

UnitSystem::~UnitSystem() { ut_free_system(system_); }

Status UnitSystem::MapSymbol(const char* symbol, ut_unit* unit) {
  // Replace whatever udunits2 reads the text as, symbol or name.
  ut_unmap_symbol_to_unit(system_, symbol, UT_ASCII);
  ut_unmap_name_to_unit(system_, symbol, UT_ASCII);
  if (ut_map_symbol_to_unit(symbol, UT_ASCII, unit) != UT_SUCCESS)
    return Status::Error(std::string("cannot define units \"") + symbol + "\"");
  return Status::Ok();
}

Status UnitSystem::AddSpellings() {
  Status status;
  std::unique_ptr<UnitPtr[]> units(new UnitPtr[std::size(kSpellings)]);
  for (size_t i = 0; i < std::size(kSpellings); ++i) {
    units[i] = Parse(system_, kSpellings[i].definition, &status);
    if (!units[i]) return status;
  }
  UnitPtr joule = Parse(system_, "J", &status);
  UnitPtr pascal = Parse(system_, "Pa", &status);
  UnitPtr psi = Parse(system_, "psi", &status);
  UnitPtr bar = Parse(system_, "bar", &status);
  if (!joule || !pascal || !psi || !bar) return status;
  UnitPtr btu(ut_scale(kBtuInJoules, joule.get()));

  // Gauge pressures are offset units: x psig is x + 1 atm, in psi.
  cv_converter* psi_to_pa = ut_get_converter(psi.get(), pascal.get());
  cv_converter* bar_to_pa = ut_get_converter(bar.get(), pascal.get());
  UnitPtr psig, barg;
  if (psi_to_pa != nullptr && bar_to_pa != nullptr) {
    psig.reset(ut_offset(psi.get(), kAtmosphereInPascals / cv_convert_double(psi_to_pa, 1.0)));
    barg.reset(ut_offset(bar.get(), kAtmosphereInPascals / cv_convert_double(bar_to_pa, 1.0)));
  }
  cv_free(psi_to_pa);
  cv_free(bar_to_pa);
  if (!btu || !psig || !barg) return Status::Error("cannot define process units");

  for (size_t i = 0; i < std::size(kSpellings); ++i) {
    if (!(status = MapSymbol(kSpellings[i].symbol, units[i].get())).ok()) return status;
  }
  const std::pair<const char*, ut_unit*> processUnits[] = {
      {"Btu", btu.get()}, {"BTU", btu.get()}, {"psig", psig.get()}, {"barg", barg.get()}};
  for (const auto& [symbol, unit] : processUnits) {
    if (!(status = MapSymbol(symbol, unit)).ok()) return status;
  }
  return status;
}

Status UnitSystem::MakeConverter(std::string_view from, std::string_view to, cv_converter** converter) const {
  *converter = nullptr;
  WaitWhileUnitsParsesHeld();
  from = Trim(from, kWhiteSpace);
  to = Trim(to, kWhiteSpace);
  if (to.empty()) return Status::Error("no target units");
  Status status;
  UnitPtr source = Parse(system_, from, &status);
  if (!source) return status;
  UnitPtr target = Parse(system_, to, &status);
  if (!target) return status;
  *converter = ut_get_converter(source.get(), target.get());
  if (*converter == nullptr) {
    std::string shown_from(from.substr(0, 48)), shown_to(to.substr(0, 48));
    return Status::Error("cannot convert \"" + shown_from + "\" into \"" + shown_to + "\"");
  }
  return Status::Ok();
}

}  // namespace hostsdk
