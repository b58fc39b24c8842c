/*
 * Turns units texts into converters through udunits2. Load reads a database, wraps the resulting
 * ut_system in a Udunits2System and hands it out only once the process spellings are mapped onto
 * it. After that, MakeConverter parses both texts against the extended system and asks udunits2
 * for the converter that joins them. The parser's state is global, so the caller has to serialise
 * loading and converter making.
 */
#include "units_system.h"

#include <vector>

#include "hostsdk/process_spellings.h"

namespace hostsdk {
namespace {

struct UnitDeleter {
  void operator()(ut_unit* unit) const { ut_free(unit); }
};
using UnitPtr = std::unique_ptr<ut_unit, UnitDeleter>;

struct ConverterDeleter {
  void operator()(cv_converter* converter) const { cv_free(converter); }
};
using ConverterPtr = std::unique_ptr<cv_converter, ConverterDeleter>;

// The unit system on udunits2. Owns its ut_system and frees it on
// destruction.
class Udunits2System final : public UnitSystem {
 public:
  explicit Udunits2System(ut_system* system) : system_(system) {}
  ~Udunits2System() override;
  // A copy would free the same ut_system a second time, so copying is ruled out.
  Udunits2System(const Udunits2System&) = delete;
  Udunits2System& operator=(const Udunits2System&) = delete;

  // Adds the process spellings; false with a reason when it cannot.
  bool AddSpellings(std::string* reason);
  Outcome MakeConverter(std::string_view from, std::string_view to, cv_converter** converter,
                        std::string* reason) const override;

 private:
  bool MapSymbol(const char* symbol, ut_unit* unit, std::string* reason);

  ut_system* system_;
};

// Parses a trimmed units text; udunits2 needs a zero-terminated string.
UnitPtr Parse(const ut_system* system, std::string_view text, UnitSystem::Outcome* failure, std::string* reason) {
  const std::string copy(text);
  UnitPtr unit(ut_parse(system, copy.c_str(), UT_UTF8));
  if (!unit) {
    // The status is global and the next udunits2 call may overwrite it, so it is read straight
    // after the parse. The distinction matters to the units service: kUnknown from the reduced
    // database sends it on to the full one, while kUnreadable ends the attempt. Failures other
    // than a syntax error count as unknown.
    const bool syntax = ut_get_status() == UT_SYNTAX;
    *failure = syntax ? UnitSystem::Outcome::kUnreadable : UnitSystem::Outcome::kUnknown;
    const std::string shown = copy.size() > 80 ? copy.substr(0, 80) + "..." : copy;
    *reason = (syntax ? "unreadable units \"" : "unknown units \"") + shown + "\"";
  }
  return unit;
}

UnitPtr Parse(const ut_system* system, std::string_view text, std::string* reason) {
  UnitSystem::Outcome failure;
  return Parse(system, text, &failure, reason);
}

}  // namespace

std::unique_ptr<UnitSystem> UnitSystem::Load(const char* path, std::string* reason) {
  ut_set_error_message_handler(ut_ignore);
  ut_system* system = ut_read_xml(path);
  if (system == nullptr) {
    *reason = "unit database not readable";
    return nullptr;
  }
  // The wrapper owns the system from here, so the early return below frees it together with any
  // spellings already mapped.
  auto units = std::make_unique<Udunits2System>(system);
  if (!units->AddSpellings(reason)) return nullptr;
  return units;
}

Udunits2System::~Udunits2System() { ut_free_system(system_); }

bool Udunits2System::MapSymbol(const char* symbol, ut_unit* unit, std::string* reason) {
  // Replace whatever udunits2 reads the text as, symbol or name.
  ut_unmap_symbol_to_unit(system_, symbol, UT_ASCII);
  ut_unmap_name_to_unit(system_, symbol, UT_ASCII);
  // Mapping fails when the symbol still stands for a different unit, which is why both unmappings
  // come first. Their results are not looked at; only this one decides.
  if (ut_map_symbol_to_unit(symbol, UT_ASCII, unit) != UT_SUCCESS) {
    *reason = std::string("cannot define units \"") + symbol + "\"";
    return false;
  }
  return true;
}

bool Udunits2System::AddSpellings(std::string* reason) {
  // Every definition is parsed before any symbol is mapped, so that definitions are read with the
  // database's own meanings and the order of the table does not matter. Mapping inside this loop
  // could let one spelling change what a later definition means.
  std::vector<UnitPtr> spellings;
  for (const ProcessSpelling& spelling : kProcessSpellings) {
    spellings.push_back(Parse(system_, spelling.definition, reason));
    if (!spellings.back()) return false;
  }
  // Gauge pressures are offset units: x psig is x + 1 atm, in psi.
  UnitPtr pascal = Parse(system_, kGaugeReference, reason);
  if (!pascal) return false;
  std::vector<UnitPtr> gauges;
  for (const GaugeSpelling& gauge : kGaugeSpellings) {
    UnitPtr absolute = Parse(system_, gauge.absolute, reason);
    if (!absolute) return false;
    ConverterPtr toPascal(ut_get_converter(absolute.get(), pascal.get()));
    if (!toPascal) {
      *reason = "cannot define process units";
      return false;
    }
    // Converting 1.0 gives the pascals in one absolute unit, and the division gives one atmosphere
    // in that unit. For psi this is about 101325 / 6894.76 = 14.696, so 0 psig reads as 14.696
    // psi.
    gauges.emplace_back(ut_offset(absolute.get(), kAtmosphereInPascals / cv_convert_double(toPascal.get(), 1.0)));
    if (!gauges.back()) {
      *reason = "cannot define process units";
      return false;
    }
  }

  for (size_t i = 0; i < spellings.size(); ++i) {
    if (!MapSymbol(kProcessSpellings[i].symbol, spellings[i].get(), reason)) return false;
  }
  for (size_t i = 0; i < gauges.size(); ++i) {
    if (!MapSymbol(kGaugeSpellings[i].symbol, gauges[i].get(), reason)) return false;
  }
  return true;
}

UnitSystem::Outcome Udunits2System::MakeConverter(std::string_view from, std::string_view to,
                                                  cv_converter** converter, std::string* reason) const {
  *converter = nullptr;
  Outcome failure = Outcome::kUnknown;
  UnitPtr source = Parse(system_, from, &failure, reason);
  if (!source) return failure;
  UnitPtr target = Parse(system_, to, &failure, reason);
  // The source is parsed first, so when both texts are bad the reason names the source.
  if (!target) return failure;
  *converter = ut_get_converter(source.get(), target.get());
  if (*converter == nullptr) {
    *reason = CannotConvertReason(from, to);
    return Outcome::kIncompatible;
  }
  return Outcome::kConverter;
}

}  // namespace hostsdk
