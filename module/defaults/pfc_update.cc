#include "defaults/pfc_update.h"

namespace tolvik {

int UpdatePrimaryFluidComponent(const SlotLists& lists, const char* slotName, CGReportCore* reportCore) {
  return 0;
}

}  // namespace tolvik
