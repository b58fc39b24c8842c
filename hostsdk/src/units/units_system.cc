#include "units_system.h"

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

// The unit system on udunits2. Owns its ut_system and frees it on
// destruction.
class Udunits2System final : public UnitSystem {
 public:
  explicit Udunits2System(ut_system* system) : system_(system) {}
  ~Udunits2System() override;
  Udunits2System(const Udunits2System&) = delete;
  Udunits2System& operator=(const Udunits2System&) = delete;

  // Adds the process spellings; false with a reason when it cannot.
  bool AddSpellings(std::string* reason);
  cv_converter* MakeConverter(std::string_view from, std::string_view to, std::string* reason) const override;

 private:
  bool MapSymbol(const char* symbol, ut_unit* unit, std::string* reason);

  ut_system* system_;
};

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
UnitPtr Parse(const ut_system* system, std::string_view text, std::string* reason) {
  const std::string copy(text);
  UnitPtr unit(ut_parse(system, copy.c_str(), UT_UTF8));
  if (!unit) {
    const std::string shown = copy.size() > 80 ? copy.substr(0, 80) + "..." : copy;
    *reason = (ut_get_status() == UT_SYNTAX ? "unreadable units \"" : "unknown units \"") + shown + "\"";
  }
  return unit;
}

}  // namespace

std::unique_ptr<UnitSystem> UnitSystem::Load(std::string* reason) {
  ut_set_error_message_handler(ut_ignore);
  ut_system* system = ut_read_xml(nullptr);
  if (system == nullptr) {
    *reason = "unit database not readable";
    return nullptr;
  }
  auto units = std::make_unique<Udunits2System>(system);
  if (!units->AddSpellings(reason)) return nullptr;
  return units;
}

Udunits2System::~Udunits2System() { ut_free_system(system_); }

bool Udunits2System::MapSymbol(const char* symbol, ut_unit* unit, std::string* reason) {
  // Replace whatever udunits2 reads the text as, symbol or name.
  ut_unmap_symbol_to_unit(system_, symbol, UT_ASCII);
  ut_unmap_name_to_unit(system_, symbol, UT_ASCII);
  if (ut_map_symbol_to_unit(symbol, UT_ASCII, unit) != UT_SUCCESS) {
    *reason = std::string("cannot define units \"") + symbol + "\"";
    return false;
  }
  return true;
}

bool Udunits2System::AddSpellings(std::string* reason) {
  std::unique_ptr<UnitPtr[]> units(new UnitPtr[std::size(kSpellings)]);
  for (size_t i = 0; i < std::size(kSpellings); ++i) {
    units[i] = Parse(system_, kSpellings[i].definition, reason);
    if (!units[i]) return false;
  }
  UnitPtr joule = Parse(system_, "J", reason);
  UnitPtr pascal = Parse(system_, "Pa", reason);
  UnitPtr psi = Parse(system_, "psi", reason);
  UnitPtr bar = Parse(system_, "bar", reason);
  if (!joule || !pascal || !psi || !bar) return false;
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
  if (!btu || !psig || !barg) {
    *reason = "cannot define process units";
    return false;
  }

  for (size_t i = 0; i < std::size(kSpellings); ++i) {
    if (!MapSymbol(kSpellings[i].symbol, units[i].get(), reason)) return false;
  }
  return MapSymbol("Btu", btu.get(), reason) && MapSymbol("BTU", btu.get(), reason) &&
         MapSymbol("psig", psig.get(), reason) && MapSymbol("barg", barg.get(), reason);
}

cv_converter* Udunits2System::MakeConverter(std::string_view from, std::string_view to,
                                            std::string* reason) const {
  WaitWhileUnitsParsesHeld();
  from = Trim(from, kWhiteSpace);
  to = Trim(to, kWhiteSpace);
  if (to.empty()) {
    *reason = "no target units";
    return nullptr;
  }
  UnitPtr source = Parse(system_, from, reason);
  if (!source) return nullptr;
  UnitPtr target = Parse(system_, to, reason);
  if (!target) return nullptr;
  cv_converter* converter = ut_get_converter(source.get(), target.get());
  if (converter == nullptr) *reason = CannotConvertReason(from, to);
  return converter;
}

}  // namespace hostsdk
