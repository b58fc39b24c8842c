// The module's nine exported update hooks. The host resolves them by name and
// calls the one that belongs to the slot the user changed.
#include <type_traits>

#include "consistency/base_stream.h"
#include "consistency/mass_balance.h"
#include "defaults/pfc_update.h"
#include "host/update_hook.h"
#include "tolvik/hook_table.h"

// The three lists share one type, so a wrong order in the braces would still compile; keep names,
// values, facets, as SlotLists declares them. The lists stay the caller's, and a null one is
// passed on for the worker to check.
TOLVIK_HOOK BaseStreamUpdate(CStrList* slotNames, CStrList* slotValues, CStrList* slotFacets,
                             const char* slotName, CGReportCore* reportCore) {
  return tolvik::UpdateBaseStream({slotNames, slotValues, slotFacets}, slotName);
}

// Returns 0 and touches no list. The entry point must still exist, because the hook table has a
// row for it.
TOLVIK_HOOK DescriptUpdate(CStrList*, CStrList*, CStrList*, const char*, CGReportCore*) { return 0; }

// Unlike the other hooks, this one hands reportCore on to its worker. The result is 1 when a phase
// case was carried through, else 0.
TOLVIK_HOOK PFCUpdate(CStrList* slotNames, CStrList* slotValues, CStrList* slotFacets,
                      const char* slotName, CGReportCore* reportCore) {
  return tolvik::UpdatePrimaryFluidComponent({slotNames, slotValues, slotFacets}, slotName, reportCore);
}

TOLVIK_HOOK TempUpdate(CStrList*, CStrList*, CStrList*, const char*, CGReportCore*) { return 0; }

TOLVIK_HOOK PresUpdate(CStrList*, CStrList*, CStrList*, const char*, CGReportCore*) { return 0; }

// An edit of the total goes to a check, while an edit of a phase flow recomputes the total.
TOLVIK_HOOK TotMassFlowUpdate(CStrList* slotNames, CStrList* slotValues, CStrList* slotFacets,
                              const char* slotName, CGReportCore* reportCore) {
  return tolvik::CheckTotalMassFlow({slotNames, slotValues, slotFacets});
}

// The liquid, vapor and solid hooks share one worker, which is not told which of them changed.
TOLVIK_HOOK LiqMassFlowUpdate(CStrList* slotNames, CStrList* slotValues, CStrList* slotFacets,
                              const char* slotName, CGReportCore* reportCore) {
  return tolvik::RecomputeTotalMassFlow({slotNames, slotValues, slotFacets});
}

TOLVIK_HOOK VapMassFlowUpdate(CStrList* slotNames, CStrList* slotValues, CStrList* slotFacets,
                              const char* slotName, CGReportCore* reportCore) {
  return tolvik::RecomputeTotalMassFlow({slotNames, slotValues, slotFacets});
}

TOLVIK_HOOK SolMassFlowUpdate(CStrList* slotNames, CStrList* slotValues, CStrList* slotFacets,
                              const char* slotName, CGReportCore* reportCore) {
  return tolvik::RecomputeTotalMassFlow({slotNames, slotValues, slotFacets});
}

// Every hook of the table is defined here, as the host calls it.
#define TOLVIK_CHECK_HOOK(name, slot) \
  static_assert(std::is_same_v<decltype(&name), UpdateHook>, #name " is not an update hook");
// Expands to one assertion per table row, so a row without an entry point, or with another
// signature, stops the build.
TOLVIK_HOOK_TABLE(TOLVIK_CHECK_HOOK)
#undef TOLVIK_CHECK_HOOK
