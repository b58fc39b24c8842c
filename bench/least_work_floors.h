// Least-work floors for the hooks that work on the slots: the same changes to
// a stream that each hook makes, through the same platform list API
// (host/dllist.h) with the least work it allows, not with the hooks' own
// sequence of calls. They show what the design costs; the floors of
// hook_floors.h, which copy the hooks' calls, show what the module's own code
// adds to those calls.
//
// What the floors do that the hooks may not (the hooks' calls are fixed, and
// their order shows in `--trace`):
//   - read by index wherever the API offers it: the clearing walk reads a
//     slot's name, blob and value at its position and writes its blob there,
//     and every named slot is looked up once per call; value writes stay by
//     name (list2_add_slot_value, list2_modify_slot_value), the only writes
//     that keep a slot's units and honour its "Lock" facet;
//   - use the lists' texts where they lie until the lists change, instead of
//     copying each one at once;
//   - skip a call whose answer is already known: the marker of an empty blob
//     (which holds no facets) and of a slot whose value could not block the
//     defaults, the units service's open and close (conversions work in
//     either state), the trim of the formatter's text (which has no white
//     space); each marker is made once per call, not once per slot.
// Texts selects how a value text and a facet blob are read and a marker
// written: kInPlace reads the host's fixed formats where the texts lie
// (text_formats.h), the least work of all; kPlatformClasses goes through the
// platform's classes (CzevSlot, CzevGUILib, CzevFacet) and their copies, as
// the hooks must. Slot names are unique in every stream the host holds (a
// stream file that repeats one is refused), so the slot at position i is the
// one that a lookup of its name finds. Everything here is for one thread at
// a time.
#pragma once

#include <string_view>

#include "hook_floors.h"
#include "host/dllist.h"
#include "host/report_core.h"

namespace tolvik_bench {

// Where a least-work PFCUpdate floor takes a component's defaults from and
// how it converts them.
class DefaultsSource {
 public:
  virtual ~DefaultsSource() = default;
  // Opens the default property set of component; false when there is none
  // (the hook returns 0, the stream unchanged).
  virtual bool Open(std::string_view component) = 0;
  // The open set's property as a number and its units text ("" without
  // units), inheritance applied; false when the set has none or it is no
  // number. units stays valid until the next call.
  virtual bool Read(const char* name, double& value, const char*& units) = 0;
  // value converted from units `from` into the slot's units `to` (not blank)
  // exactly as the host's units service converts it; false when it cannot
  // (the slot is then left alone).
  virtual bool Convert(const char* from, const char* to, double value, double& converted) = 0;
};

// Defaults held in memory (hook_floors.h), converted by the host's units
// service (units_adjust) with no open or close around it.
class MemoryDefaults : public DefaultsSource {
 public:
  explicit MemoryDefaults(const MemorySets& sets) : sets_(sets) {}
  bool Open(std::string_view component) override;
  bool Read(const char* name, double& value, const char*& units) override;
  bool Convert(const char* from, const char* to, double value, double& converted) override;

 private:
  const MemorySets& sets_;
  const MemorySet* open_ = nullptr;
};

enum class Texts { kInPlace, kPlatformClasses };

// PFCUpdate's changes with the least work, its defaults from source.
int LeastWorkPfcUpdate(Texts texts, CStrList* slotNames, CStrList* slotValues, CStrList* slotFacets,
                       const char* slotName, CGReportCore* reportCore, DefaultsSource& source);

// The phase-flow hooks' changes, and TotMassFlowUpdate's (none: it warns).
int LeastWorkRecomputeTotal(Texts texts, CStrList* slotNames, CStrList* slotValues, CStrList* slotFacets);
int LeastWorkCheckTotal(Texts texts, CStrList* slotNames, CStrList* slotValues);

}  // namespace tolvik_bench
