#include "consistency/base_stream.h"

#include <cstdint>

#include "host/afx.h"
#include "host/zev_string.h"
#include "slots/stream_slots.h"

namespace tolvik {

namespace {

// A value that already carries a reference prefix ("$" or "@") is stored as
// it stands, so that repeated edits do not pile up "$$".
bool HasReferencePrefix(const CzevString& value) { return value[0] == '$' || value[0] == '@'; }

}  // namespace

int UpdateBaseStream(const SlotLists& lists, const char* slotName) {
  CStrList* slotNames = lists.names;
  CStrList* slotValues = lists.values;
  // Without the stream there is nothing to confirm: no question is asked.
  if (!slotNames || !slotValues || !slotName) return 0;
  if (AfxMessageBox(kBaseStreamQuestion, MB_YESNO, 0) != IDYES) return 0;

  uint64_t tag = 0;
  CzevString value(list2_get_slot_value(slotNames, slotValues, slotName, &tag));
  CzevString stored;
  if (HasReferencePrefix(value)) {
    stored = value;
  } else {
    stored = "$";
    stored += value.Text();
  }
  if (list2_add_slot_value(slotNames, slotValues, slotName, stored.Text(), kHookValueTag)) return 1;
  AfxMessageBox(kBaseStreamWriteFailed, MB_OK, 0);
  return 0;
}

}  // namespace tolvik
