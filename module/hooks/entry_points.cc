// The module's nine exported update hooks. The host resolves them by name and
// calls the one that belongs to the slot the user changed.
#include "consistency/base_stream.h"
#include "consistency/mass_balance.h"
#include "defaults/pfc_update.h"
#include "hooks/hook_signature.h"

TOLVIK_HOOK BaseStreamUpdate(CStrList* slotNames, CStrList* slotValues, CStrList* slotFacets,
                             const char* slotName, CGReportCore* reportCore) {
  return tolvik::UpdateBaseStream(slotNames, slotValues, slotName);
}

TOLVIK_HOOK DescriptUpdate(CStrList*, CStrList*, CStrList*, const char*, CGReportCore*) { return 0; }

TOLVIK_HOOK PFCUpdate(CStrList* slotNames, CStrList* slotValues, CStrList* slotFacets,
                      const char* slotName, CGReportCore* reportCore) {
  return tolvik::UpdatePrimaryFluidComponent({slotNames, slotValues, slotFacets}, slotName, reportCore);
}

TOLVIK_HOOK TempUpdate(CStrList*, CStrList*, CStrList*, const char*, CGReportCore*) { return 0; }

TOLVIK_HOOK PresUpdate(CStrList*, CStrList*, CStrList*, const char*, CGReportCore*) { return 0; }

TOLVIK_HOOK TotMassFlowUpdate(CStrList* slotNames, CStrList* slotValues, CStrList* slotFacets,
                              const char* slotName, CGReportCore* reportCore) {
  return tolvik::CheckTotalMassFlow(slotNames, slotValues);
}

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
