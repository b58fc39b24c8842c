/*
 * Builds the streams that the benchmarks run hooks on and sets up the process those hooks run in.
 * MakeStream places the kNamedSlots entries at an even stride, takes their values from NamedValue
 * and fills the gaps with numbered filler; SampleStream reads its slots from a JSON file instead.
 * Host sets the message-box handler and the cache directory before it loads the module; callers
 * then pass a hook from it, with a stream, to CallAsHost.
 */
#include "bench_stream.h"

#include <cstdio>
#include <fstream>

#include <nlohmann/json.hpp>

#include "host/afx.h"
#include "hostsdk/call_record.h"
#include "hostsdk/install_settings.h"
#include "hostsdk/message_boxes.h"
#include "hostsdk/slot_changes.h"
#include "tolvik/store_conventions.h"

namespace tolvik_bench {

// The order here is the order in the stream: entry k lands at index k * stride in MakeStream. An
// entry with units starts there as defaulted, one without gets an empty blob.
const NamedSlot kNamedSlots[] = {
    {"BASE STREAM", ""},
    {"DESCRIPTION", ""},
    {"PRIMARY FLUID COMPONENT", ""},
    {"TEMPERATURE", "F"},
    {"PRESSURE", "psig"},
    {"TOTAL MASS FLOW", "lb/h"},
    {"LIQUID MASS FLOW", "lb/h"},
    {"VAPOR MASS FLOW", "lb/h"},
    {"SOLID MASS FLOW", "lb/h"},
    {"MOLECULAR WEIGHT", "g/mol"},
    {"SOLID MASS DENSITY", "kg/m3"},
    {"LIQUID MASS DENSITY", "lb/ft3"},
    {"VAPOR MASS DENSITY", "kg/m3"},
    {"LIQUID CONDUCTIVITY", "Btu/(hr*ft*F)"},
    {"LIQUID VISCOSITY", "cP"},
    {"LIQUID SPECIFIC HEAT CAPACITY", "Btu/(lb*F)"},
    {"SURFACE TENSION", "dyn/cm"},
    {"VAPOR CONDUCTIVITY", "W/(m*K)"},
    {"VAPOR VISCOSITY", "Pa*s"},
    {"VAPOR SPECIFIC HEAT CAPACITY", "kJ/(kg*K)"},
};
const size_t kNamedSlotCount = std::size(kNamedSlots);

namespace {

constexpr const char* kDefaulted = "Loc=2006";
constexpr const char* kComputed = "Loc=2001";

// The value of a named slot in a fresh bench stream.
std::string NamedValue(const NamedSlot& slot, const char* component) {
  const std::string name = slot.name;
  if (name == "BASE STREAM") return "S-100";
  if (name == "DESCRIPTION") return "Feed to the flash drum";
  if (name == "PRIMARY FLUID COMPONENT") return component;
  if (name == "TOTAL MASS FLOW") return "20\nlb/h";
  if (name == "LIQUID MASS FLOW") return "10\nlb/h";
  if (name == "VAPOR MASS FLOW") return "5\nlb/h";
  if (name == "SOLID MASS FLOW") return "0\nlb/h";
  // The three slots without units have returned above, so units always follow the newline:
  // TEMPERATURE gives "1.5\nF".
  return std::string("1.5\n") + slot.units;
}

}  // namespace

hostsdk::Stream MakeStream(size_t slots, const char* component) {
  if (slots < kNamedSlotCount) slots = kNamedSlotCount;
  hostsdk::Stream stream;
  // Rounded down, so the last named slot always fits: 70 slots over 20 names give a stride of 3,
  // the last name at index 57 and filler from 58 to 69.
  const size_t stride = slots / kNamedSlotCount;
  size_t named = 0;
  for (size_t i = 0; i < slots; ++i) {
    if (named < kNamedSlotCount && i == named * stride) {
      const NamedSlot& slot = kNamedSlots[named++];
      const bool hasUnits = *slot.units != '\0';
      stream.Add(slot.name, NamedValue(slot, component).c_str(), 0, hasUnits ? kDefaulted : "");
      continue;
    }
    char name[32];
    std::snprintf(name, sizeof name, "PROPERTY %06zu", i);
    // Even indices are defaulted; of the odd ones, 1, 5 and 9 are computed while 3, 7 and 11 get
    // an empty blob.
    const char* blob = i % 2 == 0 ? kDefaulted : (i % 4 == 1 ? kComputed : "");
    stream.Add(name, i % 3 == 0 ? "2.5\nkg/m3" : "0.75\nBtu/(lb*F)", i, blob);
  }
  return stream;
}

int CallAsHost(tolvik_test::Hook hook, hostsdk::Stream& stream, const char* slotName, CGReportCore* core) {
  // Both scopes must be open before the hook runs, and they last until it has returned.
  hostsdk::CallRecord record;
  const hostsdk::ScopedCallRecord recording(&record);
  hostsdk::SlotChanges changes(stream);
  const hostsdk::ScopedSlotChanges changing(&changes);
  return hook(&stream.names, &stream.values, &stream.facets, slotName, core);
}

hostsdk::Stream SampleStream() {
  hostsdk::Stream stream;
  std::ifstream in(std::string(TOLVIK_SOURCE_DIR) + "/data/streams/sample-stream.json");
  // With exceptions off, an unreadable file or malformed JSON yields a discarded value, which is
  // not an object, so the check below covers both.
  const nlohmann::json file = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
  if (!file.is_object() || !file.contains("slots") || !file["slots"].is_array()) return stream;
  for (const nlohmann::json& slot : file["slots"]) {
    if (!slot.is_object()) continue;
    stream.Add(slot.value("name", "").c_str(), slot.value("value", "").c_str(), slot.value("tag", uint64_t{0}),
               slot.value("facets", "").c_str());
  }
  return stream;
}

std::string ShippedCacheDir() { return TOLVIK_CACHE_DIR; }
std::string ShippedStorePath() { return ShippedCacheDir() + "/" + tolvik::kDefPropFileName; }

const tolvik_test::Module& Host() {
  static const tolvik_test::Module& module = [] () -> const tolvik_test::Module& {
    hostsdk::SetMessageBoxHandler(
        [](const char*, unsigned type, unsigned) { return type == MB_YESNO ? IDYES : IDOK; });
    hostsdk::SetInstallDir(tolvik::kSystemCacheDirKey, ShippedCacheDir().c_str());
    return tolvik_test::LoadModule();
  }();
  return module;
}

}  // namespace tolvik_bench
