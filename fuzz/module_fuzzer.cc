// The whole module: a stream decoded from the input, mostly from the slot
// names, value forms and markers that the hooks know, handed to one hook with
// a chosen slot name, report core and answer to its question. Whatever the
// stream, the hook answers 0 or 1 and the three lists keep their lengths.
// PFCUpdate reads a store built once, at start, in a temporary directory
// from the shipped sources and one odd object.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <type_traits>
#include <vector>

#include "fuzz_check.h"
#include "host/afx.h"
#include "host/report_core.h"
#include "host/update_hook.h"
#include "hostsdk/defprop.h"
#include "hostsdk/install_settings.h"
#include "hostsdk/message_boxes.h"
#include "hostsdk/stream.h"
#include "tolvik/hook_table.h"

// The hooks are linked in: each entry of the hook table, declared as the host
// calls it.
#define TOLVIK_FUZZ_DECLARE(name, slot) extern "C" std::remove_pointer_t<UpdateHook> name;
// The table macro applies its argument to each entry, giving one function declaration per hook;
// remove_pointer_t turns the pointer type UpdateHook into the function type that a declaration
// needs.
TOLVIK_HOOK_TABLE(TOLVIK_FUZZ_DECLARE)
#undef TOLVIK_FUZZ_DECLARE

namespace {

#define TOLVIK_FUZZ_HOOK(name, slot) name,
// Built from the same table as the declarations, so an input's hook number is a position in that
// table: moving or inserting an entry changes which hook a saved input reaches.
const UpdateHook kHooks[] = {TOLVIK_HOOK_TABLE(TOLVIK_FUZZ_HOOK)};
#undef TOLVIK_FUZZ_HOOK

const char* const kNames[] = {"BASE STREAM",
                              "DESCRIPTION",
                              "PRIMARY FLUID COMPONENT",
                              "TEMPERATURE",
                              "PRESSURE",
                              "TOTAL MASS FLOW",
                              "LIQUID MASS FLOW",
                              "VAPOR MASS FLOW",
                              "SOLID MASS FLOW",
                              "MOLECULAR WEIGHT",
                              "SOLID MASS DENSITY",
                              "LIQUID MASS DENSITY",
                              "VAPOR MASS DENSITY",
                              "LIQUID CONDUCTIVITY",
                              "LIQUID VISCOSITY",
                              "LIQUID SPECIFIC HEAT CAPACITY",
                              "SURFACE TENSION",
                              "VAPOR CONDUCTIVITY",
                              "VAPOR VISCOSITY",
                              "VAPOR SPECIFIC HEAT CAPACITY"};
// A line feed parts a value from its units. 1e309 lies beyond the range of a double, while
// 1.7976931348623157e308 is the largest finite one, so scaling it up at all overflows. ODD matches
// the object in kOddSource.
const char* const kValues[] = {"",        "\nlb/h",  "12.5\nlb/h", "25\nC",   "-3\nkg/h",      "4",
                               "WATER",   "NITROGEN", "SODIUM CHLORIDE", "WATER  \n", "\n",  "nan\nF",
                               "1e309",   "1.7976931348623157e308\nlb/h", "x\ny\nz", "S-100", "$S-1",
                               "@S-2",    "\nBtu/(lb*F)", "0.000001\nkg/s", "ODD"};
// Besides plain forms, these hold a name without a value, an escaped semicolon (%3B) inside a
// value, and a percent sign followed by no hex digits.
const char* const kFacets[] = {"",          "Loc=2006", "Loc=2001",        "Loc=2005", "Loc=2006.5",
                               "Loc=nan",   "Loc=x",    "Lock=1;Loc=2006", "Loc",      "a=1;Loc=2006;b=%3B",
                               "Loc=%ZZ"};

// Added to the shipped sources: fractions and values that no real component
// has.
const char* kOddSource = R"(
[ODD - Default]
VAPOR FRACTION = nan
SOLID FRACTION = 1e309
TEMPERATURE = 1e308 C
PRESSURE = -0 furlongs
LIQUID MASS FLOW = 5
)";

// Set anew for each input before its hook runs; the message box handler, installed once, reads it
// at the time of the call.
thread_local int gAnswer = IDNO;

void SetUpOnce() {
  // A writable array, because mkdtemp replaces the X characters in place.
  char pattern[] = "/tmp/tolvik-fuzz-module-XXXXXX";
  if (!mkdtemp(pattern)) std::abort();
  const std::string dir = pattern;
  std::vector<hostsdk::DefPropSource> sources;
  for (const auto& entry : std::filesystem::directory_iterator(TOLVIK_SOURCE_DIR "/data/defprop")) {
    std::ifstream in(entry.path());
    sources.push_back({entry.path().string(), std::string(std::istreambuf_iterator<char>(in), {})});
  }
  sources.push_back({"odd", kOddSource});
  const hostsdk::Status built = hostsdk::BuildDefPropStoreFromSources(sources, dir + "/DefProp");
  if (!built.ok()) {
    std::fprintf(stderr, "cannot build the store: %s\n", built.message().c_str());
    std::abort();
  }
  // The directory set is the parent of DefProp, not the store itself.
  hostsdk::SetInstallDir("SystemCacheDir", dir.c_str());
  hostsdk::SetMessageBoxHandler([](const char*, unsigned type, unsigned) { return type == MB_YESNO ? gAnswer : IDOK; });
}

// Byte values 0 to 199 pick from the table and the other 56 take up to 64 free bytes, so about 78%
// of picks are known texts. With the 20 names, 45 gives 45 % 20 = 5, TOTAL MASS FLOW.
std::string Pick(FuzzedDataProvider& in, const char* const* table, size_t count) {
  const uint8_t how = in.ConsumeIntegral<uint8_t>();
  if (how < 200) return table[how % count];
  return in.ConsumeRandomLengthString(64);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetUpOnce();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The order of the Consume calls is the input format, so changing it gives saved inputs another
  // meaning. Once the bytes run out, numbers come back as their minimum, and Pick then returns the
  // table's first entry.
  FuzzedDataProvider in(data, size);
  const size_t hook = in.ConsumeIntegralInRange<size_t>(0, std::size(kHooks) - 1);
  gAnswer = in.ConsumeBool() ? IDYES : IDNO;
  const uint8_t coreKind = in.ConsumeIntegralInRange<uint8_t>(0, 2);
  const std::string slotName = Pick(in, kNames, std::size(kNames));
  const bool nullSlotName = in.ConsumeIntegralInRange<uint8_t>(0, 15) == 0;

  // Three lists, usually of equal length.
  hostsdk::Stream stream;
  const size_t n = in.ConsumeIntegralInRange<size_t>(0, 32);
  const bool unequal = in.ConsumeIntegralInRange<uint8_t>(0, 7) == 0;
  for (size_t i = 0; i < n && in.remaining_bytes() > 0; ++i) {
    const std::string name = Pick(in, kNames, std::size(kNames));
    const std::string value = Pick(in, kValues, std::size(kValues));
    const std::string facets = Pick(in, kFacets, std::size(kFacets));
    const uint64_t tag = in.ConsumeBool() ? 0 : in.ConsumeIntegral<uint64_t>();
    // A skip leaves one list without this row's entry, so later rows no longer line up. Lengths
    // can still agree: skips 1, 2 and 3 in three rows leave two entries in each list, misaligned.
    const uint8_t skip = unequal ? in.ConsumeIntegralInRange<uint8_t>(0, 3) : 0;
    if (skip != 1) stream.names.Append(name.c_str());
    if (skip != 2) stream.values.Append(value.c_str(), tag);
    if (skip != 3) stream.facets.Append(facets.c_str());
  }
  const uint32_t lengths[3] = {stream.names.GetLength(), stream.values.GetLength(), stream.facets.GetLength()};

  // Consumed for each core kind, even when this object goes unused.
  CGReportCore withInstance(in.ConsumeIntegral<uint32_t>());
  CGReportCore withoutInstance;
  CGReportCore* core = coreKind == 0 ? &withInstance : coreKind == 1 ? &withoutInstance : nullptr;

  // The second round runs on the lists as the first left them, with the same answer and core.
  // Lengths are compared with those taken before the first round, so growth in either one shows.
  for (int round = 0; round < 2; ++round) {
    const int result =
        kHooks[hook](&stream.names, &stream.values, &stream.facets, nullSlotName ? nullptr : slotName.c_str(), core);
    FUZZ_CHECK(result == 0 || result == 1);
    FUZZ_CHECK(stream.names.GetLength() == lengths[0]);
    FUZZ_CHECK(stream.values.GetLength() == lengths[1]);
    FUZZ_CHECK(stream.facets.GetLength() == lengths[2]);
  }
  return 0;
}
