// The default property source parser. Any text is either refused with a
// message naming its line, or parsed into objects whose names, slots and
// parents hold together, and its content checks name a line of the source
// for every finding. A small accepted source is also built into a store
// and read back through the object library: every object opens and every
// slot reads as its parsed value text, the object's own or its parent's.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "host/zev_object.h"
#include "hostsdk/defprop.h"

namespace {

std::string StorePath() {
  static const std::string path = [] {
    char pattern[] = "/tmp/tolvik-fuzz-defprop-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    return std::string(pattern) + "/DefProp";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<hostsdk::DefPropObject> objects;
  const hostsdk::Status status = hostsdk::ParseDefPropSources({{"fuzz", text}}, &objects);
  if (!status.ok()) {
    FUZZ_CHECK(!status.message().empty());
    FUZZ_CHECK(status.message().rfind("fuzz:", 0) == 0);
    return 0;
  }
  FUZZ_CHECK(status.message().empty());

  std::map<std::string, const hostsdk::DefPropObject*> byName;
  for (const auto& object : objects) {
    FUZZ_CHECK(!object.name.empty());
    FUZZ_CHECK(byName.emplace(object.name, &object).second);
    std::set<std::string> slotNames;
    for (const auto& [name, value] : object.slots) {
      FUZZ_CHECK(!name.empty() && !value.empty());
      FUZZ_CHECK(slotNames.insert(name).second);
    }
  }
  for (const auto& object : objects) {
    if (!object.parent.empty()) FUZZ_CHECK(byName.count(object.parent) == 1);
    // No cycle: the chain ends within the number of objects.
    const hostsdk::DefPropObject* at = &object;
    for (size_t steps = 0; !at->parent.empty(); ++steps) {
      FUZZ_CHECK(steps <= objects.size());
      at = byName[at->parent];
    }
  }

  std::vector<hostsdk::DefPropFinding> findings;
  FUZZ_CHECK(hostsdk::CheckDefPropSources({{"fuzz", text}}, &findings).ok());
  const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
  for (const hostsdk::DefPropFinding& finding : findings) {
    FUZZ_CHECK(finding.source == "fuzz");
    FUZZ_CHECK(finding.line >= 1 && finding.line <= lines);
    FUZZ_CHECK(!finding.message.empty());
  }

  if (objects.empty() || objects.size() > 8 || text.size() > 4096 || text.find('\0') != std::string::npos) return 0;
  const hostsdk::Status built = hostsdk::BuildDefPropStoreFromText(text, StorePath());
  FUZZ_CHECK(built.ok());
  for (const auto& object : objects) {
    const CzevSysGenericObject opened(1, StorePath().c_str(), object.name.c_str(), 0, nullptr);
    FUZZ_CHECK(opened.IsValid());
    // Each slot resolves to the value of the nearest object in the chain
    // that has it (at most 32 deep).
    std::map<std::string, std::string> expected;
    const hostsdk::DefPropObject* at = &object;
    for (int depth = 1; at && depth <= 32; ++depth) {
      for (const auto& [name, value] : at->slots) expected.emplace(name, value);
      at = at->parent.empty() ? nullptr : byName[at->parent];
    }
    for (const auto& [name, value] : expected) {
      CzevSlot slot(nullptr, ZEV_SLOT_DEFAULT);
      FUZZ_CHECK(opened.GetValueWithInheritance(name.c_str(), slot, nullptr));
      FUZZ_CHECK(std::string(slot.ValueText()) == value);
    }
  }
  return 0;
}
